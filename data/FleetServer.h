#pragma once

// A server of the fleet that the Servers page watches: named as the login dialog takes a server, with
// its authentication and an optional group. Its password is never part of it (the secret store keeps
// it, or the memory of one run).

#include <QString>

enum class TFleetAuth {
    Sql,     // SQL Server authentication: a login and its password
    Windows, // the operating system's account (Kerberos)
};

struct TFleetServer
{
    QString Name;     // as typed, without blanks around it: "host", "host,port", "host\instance"
    TFleetAuth Auth = TFleetAuth::Sql;
    QString Username; // the SQL Server login; not used with Windows authentication
    QString Group;    // empty: in no group
};

// What makes two names the same server, so that none is watched twice: the host without regard to
// case, the instance without regard to case, and the port (1433 where a default instance names none).
// Empty for a name that is no server name.
QString FleetServerKey(const QString &name);

// Checks a server before it is added or taken from the settings: the name as the login dialog checks
// it, a login that SQL Server can take, a group name of one line. Empty when it passes, else why not,
// in words for the user.
QString FleetServerProblem(const TFleetServer &server);

// The key under which the secret store keeps the server's password: the login and the server, so that
// another login of the same server never gets it.
QString FleetSecretKey(const TFleetServer &server);
