#pragma once

#include "platform/db/NetworkServices.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class QHostAddress;

namespace db {

// What the login itself asks of a SQL Server Browser; the discovery for the server list is in
// ServerDiscovery.h. The browser's standard port, kBrowserPort, is in the interface.

// One instance as a SQL Server Browser described it ([MC-SQLR] SVR_RESP).
struct TBrowsedInstance
{
    QString ServerName;
    QString InstanceName;
    QString Version;
    int TcpPort = 0; // 0 when the instance takes no TCP connections
};

// Parses one SVR_RESP datagram: 0x05, a two-byte little-endian length, then records of
// "key;value;" pairs, each record ending with ";;". A malformed datagram gives nothing.
std::vector<TBrowsedInstance> ParseBrowserResponse(const QByteArray &datagram);

// What the SQL Server Browser at address:port says of one instance (CLNT_UCAST_INST), waiting at
// most timeoutMs: its TCP port, or 0 when no answer named one in time.
int BrowseInstancePort(const QHostAddress &address, quint16 port, const QString &instance, int timeoutMs);

// The same of the browser on host, an address or a name looked up first: -1 when the name does not
// resolve (which the driver reports in its own words), else what BrowseInstancePort says.
int NamedInstancePort(const QString &host, quint16 port, const QString &instance, int timeoutMs);

} // namespace db
