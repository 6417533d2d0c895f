#pragma once

#include <QProcessEnvironment>
#include <QStringList>

// The bounds on every wait for the server, in the manner of sqlcmd's -l and -t: seconds, 0 for no
// limit; and the bound on a cancel's answer, after which the link is taken as lost. Read once, when
// the data module is made.
struct TTimeoutSettings
{
    int LoginTimeout = 15; // TARNWICK_LOGIN_TIMEOUT; the ODBC default
    int QueryTimeout = 30; // TARNWICK_QUERY_TIMEOUT
    int CancelTimeout = 5; // TARNWICK_CANCEL_TIMEOUT: 1 to 65534 (a cancel is always bounded)
    // One line per variable whose value could not be taken, naming it and the default that holds.
    QStringList Problems;
};

TTimeoutSettings ReadTimeoutSettings(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
