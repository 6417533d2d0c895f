#include "ConnectionEnvironment.h"

#include "platform/db/OdbcDriver.h"

TConnectionEnvironment ReadConnectionEnvironment(const QProcessEnvironment &env)
{
    TConnectionEnvironment settings;
    auto take = [&env](const char *name, QString &into) {
        const QString value = env.value(QString::fromLatin1(name));
        if (!value.isEmpty())
            into = value;
    };
    // Blanks around a server name are no part of it.
    const QString server = env.value(QStringLiteral("TARNWICK_SERVER")).trimmed();
    if (!server.isEmpty()) {
        settings.Server = server;
        settings.ServerGiven = true;
    }
    take("TARNWICK_USER", settings.Username);
    settings.UsernameGiven = !env.value(QStringLiteral("TARNWICK_USER")).isEmpty();
    take("TARNWICK_PASSWORD", settings.Password);
    take("TARNWICK_ODBC_DRIVER", settings.Driver);
    settings.Driver = db::ChooseOdbcDriver(settings.Driver, db::BuiltOdbcDriver());

    const QString address = env.value(QStringLiteral("TARNWICK_BROWSE_ADDRESS")).trimmed();
    if (!address.isEmpty())
        settings.BrowseAddress = address;
    bool ok = false;
    const uint port = env.value(QStringLiteral("TARNWICK_BROWSE_PORT")).trimmed().toUInt(&ok);
    if (ok && port > 0 && port <= 65535)
        settings.BrowsePort = static_cast<quint16>(port);
    return settings;
}
