#pragma once

#include <QDateTime>
#include <QString>

// A kill that the data module made: which session, when, and the history entry that it wrote.
struct TKillRecord
{
    QString server;       // the server as the user named it (TDM::ServerName)
    qint32 spid = 0;
    QDateTime loginTime;  // the killed session's login_time as the list showed it
    QDateTime utc;
    qint64 steadyMs = 0;  // SteadyMilliseconds() at the kill
    QString historyText;  // the kill's history entry
};

// A clock that never goes back, in milliseconds: the order of readings and kills, whatever the
// system's clock does meanwhile.
qint64 SteadyMilliseconds();
