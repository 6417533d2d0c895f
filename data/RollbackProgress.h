#pragma once

// What the server says of a killed process's rollback (KILL n WITH STATUSONLY), read from its own
// message: completion in percent and the seconds it expects still to need.

#include <QString>

#include <optional>

// The message numbers of the report and of its refusal for a process that is not rolling back.
inline constexpr int kRollbackProgressMessage = 6109;
inline constexpr int kRollbackNotInProgressMessage = 6120;

struct TRollbackProgress
{
    int percent = -1;        // -1: the message named none
    qint64 secondsLeft = -1; // -1: the message named none
    QString serverText;      // the message as the server worded it
};

// The numbers of a report in either generation's words ("... completion: 45% Estimated time left: 12
// seconds." or "... completion: 45%. Estimated time remaining: 12 seconds."). A text that names
// neither keeps only its words.
TRollbackProgress ParseRollbackProgress(const QString &serverText);

// "Process №56 rolling back: 45%, about 12 s left"; what the server said where it gave no numbers.
QString RollbackProgressLine(qint32 spid, const TRollbackProgress &progress);
// The same without the process: "rolling back: 45%, about 12 s left".
QString RollbackProgressShort(const TRollbackProgress &progress);
