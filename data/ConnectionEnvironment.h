#pragma once

#include <QProcessEnvironment>
#include <QString>

#include "platform/db/Secret.h"

// The connection's settings that come from outside the program, in the manner of Microsoft's
// sqlcmd (SQLCMDSERVER, SQLCMDUSER, SQLCMDPASSWORD): environment variables read once, when the
// data module is made. An unset or empty variable leaves the default.
struct TConnectionEnvironment
{
    QString Server = QStringLiteral("localhost");    // TARNWICK_SERVER
    QString Username = QStringLiteral("sa");         // TARNWICK_USER
    db::TSecret Password;                            // TARNWICK_PASSWORD: never shown, logged or stored
    QString Driver;                                  // TARNWICK_ODBC_DRIVER, else the build's driver
    // TARNWICK_BROWSE_ADDRESS, as text: the address is read where discovery runs, in the network
    // module, so that reading the settings loads no network library; a text that is no address
    // discovers nothing.
    QString BrowseAddress = QStringLiteral("255.255.255.255");
    quint16 BrowsePort = 1434;                       // TARNWICK_BROWSE_PORT
    // Whether Server and Username were given from outside (and so win over what the login dialog
    // remembers) or are the defaults.
    bool ServerGiven = false;
    bool UsernameGiven = false;
};

TConnectionEnvironment ReadConnectionEnvironment(const QProcessEnvironment &env);
// The program's own environment. TARNWICK_PASSWORD is taken out of it first, into the settings'
// secret, and its characters are overwritten where the environment kept them: no other text of the
// process (nor what other programs of the user read of its environment) holds the password after.
TConnectionEnvironment ReadConnectionEnvironment();
