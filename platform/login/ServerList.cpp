#include "ServerList.h"

#include "platform/db/ClientAliases.h"
#include "platform/db/NetworkServices.h"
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

TServerListSources DefaultServerListSources(const QString &browseAddress, quint16 browsePort, bool freeTdsAliases)
{
    TServerListSources sources;
    sources.Network = [browseAddress, browsePort] {
        if (browseAddress.isEmpty())
            return QStringList();
        return NetworkServices().DiscoverServers(browseAddress, browsePort, 1000, 256);
    };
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
