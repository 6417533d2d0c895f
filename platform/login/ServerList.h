#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace db {

// Where the login dialog's server list comes from. Each source may be replaced (tests do).
struct TServerListSources
{
    std::function<QStringList()> Network; // instances that answer the SQL Server Browser
    std::function<QStringList()> Aliases; // client aliases: freetds.conf servers and ODBC data sources
};

// The sources of this computer: discovery at address:port (an address as text; an empty one, or a
// text that is no address, discovers nothing), the ODBC data sources and, when the driver is
// FreeTDS's (which alone reads it), the servers of freetds.conf.
TServerListSources DefaultServerListSources(const QString &browseAddress, quint16 browsePort,
                                            bool freeTdsAliases = true);

// The instances found on the network, then the client aliases, each part in alphabetical order;
// a name that is not a valid server name is left out, and each name appears once.
QStringList BuildServerList(const QStringList &network, const QStringList &aliases);

} // namespace db
