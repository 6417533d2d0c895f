#include "ServicePrincipal.h"

#include "ServerName.h"

#if defined(Q_OS_UNIX)
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <string>

namespace db {

QString IntegratedServicePrincipal(const QString &server)
{
    const auto address = ParseServerName(server);
    if (!address)
        return {};
    int port = address->Port;
    if (port == 0 && address->Instance.isEmpty())
        port = 1433;
    if (port == 0)
        return {};
    QString host = address->Host;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
#if defined(Q_OS_UNIX)
    // The driver completes a host name without a domain from the resolver, as Kerberos names hosts
    // by their full name.
    if (!host.contains(QLatin1Char('.')) && !host.contains(QLatin1Char(':'))) {
        addrinfo hints{};
        hints.ai_flags = AI_CANONNAME;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) == 0 && found) {
            if (found->ai_canonname && std::string(found->ai_canonname).find('.') != std::string::npos)
                host = QString::fromUtf8(found->ai_canonname);
            freeaddrinfo(found);
        }
    }
#endif
    return QStringLiteral("MSSQLSvc/%1:%2").arg(host).arg(port);
}

} // namespace db
