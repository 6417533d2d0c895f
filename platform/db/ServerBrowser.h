#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace db {

// The SQL Server Browser's port; the driver asks it for the port of a named instance.
constexpr quint16 kBrowserPort = 1434;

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

// The name under which an answered instance goes into the server list, or an empty text when it
// cannot be listed. With the standard browser port the names are those that SQL Server's own tools
// show: SERVER\INSTANCE, or SERVER for the default instance (SERVER,port when that one does not
// listen on 1433), since the driver finds a named instance's port itself. A browser on another port
// cannot be asked by the driver, so the instance is listed as the answering address with its TCP
// port ("127.0.0.1,50123"). A name that does not pass the server-name check is left out.
QString ListedServerName(const TBrowsedInstance &instance, const QHostAddress &from, quint16 browsePort);

// Asks every SQL Server Browser at address:port (CLNT_BCAST_EX) and collects the answers for
// timeoutMs, at most maxAnswers datagrams. An unreachable network gives an empty list, not an error.
QStringList DiscoverServers(const QHostAddress &address, quint16 port, int timeoutMs = 1000, int maxAnswers = 256);

// What the SQL Server Browser at address:port says of one instance (CLNT_UCAST_INST), waiting at
// most timeoutMs: its TCP port, or 0 when no answer named one in time.
int BrowseInstancePort(const QHostAddress &address, quint16 port, const QString &instance, int timeoutMs);

} // namespace db
