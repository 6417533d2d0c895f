#include "FleetSettings.h"

#include <QSet>
#include <QSettings>

namespace {

const char kServersKey[] = "Fleet/Servers";
const char kIntervalKey[] = "Fleet/IntervalSeconds";
const char kNameKey[] = "name";
const char kAuthKey[] = "authentication";
const char kUserKey[] = "login";
const char kGroupKey[] = "group";
const char kSql[] = "sql";
const char kWindows[] = "windows";

// The program's own store, as the login dialog and the Blocking page keep theirs.
QSettings store()
{
    return QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick"));
}

} // namespace

int FleetIntervalSeconds(const QVariant &stored)
{
    bool ok = false;
    const int seconds = stored.toInt(&ok);
    if (!ok || seconds < kFleetMinIntervalSeconds || seconds > kFleetMaxIntervalSeconds)
        return kFleetDefaultIntervalSeconds;
    return seconds;
}

TFleetSettings LoadFleetSettings()
{
    QSettings settings = store();
    TFleetSettings loaded;
    loaded.IntervalSeconds = FleetIntervalSeconds(settings.value(QLatin1String(kIntervalKey)));
    QSet<QString> keys;
    const int count = settings.beginReadArray(QLatin1String(kServersKey));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        TFleetServer server;
        server.Name = settings.value(QLatin1String(kNameKey)).toString().trimmed();
        const QString auth = settings.value(QLatin1String(kAuthKey)).toString();
        server.Auth = auth == QLatin1String(kWindows) ? TFleetAuth::Windows : TFleetAuth::Sql;
        server.Username = settings.value(QLatin1String(kUserKey)).toString();
        server.Group = settings.value(QLatin1String(kGroupKey)).toString().trimmed();
        QString problem = FleetServerProblem(server);
        if (problem.isEmpty() && auth != QLatin1String(kWindows) && auth != QLatin1String(kSql))
            problem = QStringLiteral("The authentication is neither \"sql\" nor \"windows\".");
        const QString key = FleetServerKey(server.Name);
        if (problem.isEmpty() && keys.contains(key))
            problem = QStringLiteral("The server is listed twice.");
        if (!problem.isEmpty()) {
            loaded.Problems << QStringLiteral("Server %1 of the list: %2").arg(i + 1).arg(problem);
            continue;
        }
        keys.insert(key);
        loaded.Servers.push_back(server);
    }
    settings.endArray();
    return loaded;
}

void SaveFleetServers(const std::vector<TFleetServer> &servers)
{
    QSettings settings = store();
    settings.remove(QLatin1String(kServersKey));
    settings.beginWriteArray(QLatin1String(kServersKey), static_cast<int>(servers.size()));
    for (int i = 0; i < static_cast<int>(servers.size()); ++i) {
        const TFleetServer &server = servers[static_cast<size_t>(i)];
        settings.setArrayIndex(i);
        settings.setValue(QLatin1String(kNameKey), server.Name);
        settings.setValue(QLatin1String(kAuthKey), QLatin1String(server.Auth == TFleetAuth::Windows ? kWindows : kSql));
        settings.setValue(QLatin1String(kUserKey), server.Username);
        settings.setValue(QLatin1String(kGroupKey), server.Group);
    }
    settings.endArray();
    settings.sync();
}

void SaveFleetInterval(int seconds)
{
    QSettings settings = store();
    settings.setValue(QLatin1String(kIntervalKey), FleetIntervalSeconds(seconds));
    settings.sync();
}
