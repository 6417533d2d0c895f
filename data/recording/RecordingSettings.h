#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Where the recording goes and how much of it is kept, read once at start.
struct TRecordingSettings
{
    // TARNWICK_RECORDING: a path, or "off". By default $XDG_STATE_HOME/tarnwick/recordings.sqlite
    // (~/.local/state/... where the variable is unset).
    bool enabled = true;
    QString path;
    // Whether the folder is the program's own (the default), which it makes readable by the user
    // alone; a folder the user named is left as it is.
    bool ownFolder = true;
    int retentionDays = 14;      // TARNWICK_RECORDING_DAYS
    qint64 retentionMB = 256;    // TARNWICK_RECORDING_MB
    // One line per variable whose value could not be taken, naming it and the default that holds.
    QStringList problems;
};

TRecordingSettings ReadRecordingSettings(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
