#pragma once

#include "ServerBrowser.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace db {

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

} // namespace db
