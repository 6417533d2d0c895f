#include "ServerList.h"

#include "ServerDiscovery.h"

#include "platform/db/ClientAliases.h"
#include "platform/db/ServerName.h"

#include <algorithm>

namespace db {

namespace {

QStringList validSorted(const QStringList &names, QStringList &seen)
{
    QStringList part;
    for (const QString &name : names) {
        if (!IsServerNameText(name) || seen.contains(name, Qt::CaseInsensitive))
            continue;
        seen << name;
        part << name;
    }
    std::sort(part.begin(), part.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return part;
}

} // namespace

TServerListSources DefaultServerListSources(const QHostAddress &browseAddress, quint16 browsePort, bool freeTdsAliases)
{
    TServerListSources sources;
    sources.Network = [browseAddress, browsePort] { return DiscoverServers(browseAddress, browsePort); };
    sources.Aliases = [freeTdsAliases] { return (freeTdsAliases ? FreeTdsAliases() : QStringList()) + OdbcDataSources(); };
    return sources;
}

QStringList BuildServerList(const QStringList &network, const QStringList &aliases)
{
    QStringList seen;
    const QStringList first = validSorted(network, seen);
    return first + validSorted(aliases, seen);
}

} // namespace db
