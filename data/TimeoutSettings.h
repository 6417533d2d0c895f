#pragma once

#include <QProcessEnvironment>
#include <QStringList>

// The two bounds on every wait for the server, in the manner of sqlcmd's -l and -t: seconds, 0 for
// no limit. Read once, when the data module is made.
struct TTimeoutSettings
{
    int LoginTimeout = 15; // TARNWICK_LOGIN_TIMEOUT; the ODBC default
    int QueryTimeout = 30; // TARNWICK_QUERY_TIMEOUT
    // One line per variable whose value could not be taken, naming it and the default that holds.
    QStringList Problems;
};

TTimeoutSettings ReadTimeoutSettings(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
