#include "WatchingConnection.h"

#include "platform/db/MSConnection.h"

#include <QThread>

namespace {

constexpr uint kWatchingStackBytes = 1024 * 1024;

} // namespace

std::unique_ptr<db::TMSConnection> MakeWatchingConnection(const TWatchingConnectionSettings &settings)
{
    auto connection = std::make_unique<db::TMSConnection>();
    db::TMSConnection &c = *connection;
    c.SetDatabase(QStringLiteral("master"));
    c.SetApplicationName(settings.ApplicationName);
    c.SetAuthentication(settings.WindowsAuth ? db::auWindows : db::auServer);
    c.SetUsername(settings.Username);
    c.SetServer(settings.Server);
    if (!settings.Driver.isEmpty())
        c.SetDriver(settings.Driver);
    c.SetEncryption(settings.Encryption);
    c.SetCaFile(settings.CaFile);
    c.SetLoginTimeout(settings.LoginTimeoutSeconds);
    c.SetQueryTimeout(settings.QueryTimeoutSeconds);
    c.SetLoginPrompt(false);
    return connection;
}

TWatchedServer OpenWatchingSession(db::TMSConnection &connection, int lockTimeoutMs)
{
    connection.DoConnect();
    return PrepareWatchingSession(connection, lockTimeoutMs);
}

void CloseWatchingConnection(db::TMSConnection &connection)
{
    if (!connection.Connected())
        return;
    try {
        connection.Close();
    } catch (...) {
        // Nothing to be done: the next login makes a new link.
    }
}

void StartWatchingThread(const QString &name, std::function<void()> body)
{
    QThread *thread = QThread::create(std::move(body));
    thread->setObjectName(name);
    thread->setStackSize(kWatchingStackBytes);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}
