#include "ConnectionEnvironment.h"

#include "platform/db/OdbcDriver.h"

#include <cstdlib>
#include <cstring>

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
    QString password = env.value(QStringLiteral("TARNWICK_PASSWORD"));
    settings.Password = db::TSecret(password);
    db::WipeText(password);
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

namespace {

db::TSecret takeSecretVariable(const char *name)
{
    char *value = std::getenv(name);
    if (!value)
        return db::TSecret();
    QString text = QString::fromLocal8Bit(value);
    db::TSecret secret(text);
    db::WipeText(text);
    db::WipeBytes(value, std::strlen(value));
    qunsetenv(name);
    return secret;
}

} // namespace

TConnectionEnvironment ReadConnectionEnvironment()
{
    db::TSecret password = takeSecretVariable("TARNWICK_PASSWORD");
    TConnectionEnvironment settings = ReadConnectionEnvironment(QProcessEnvironment::systemEnvironment());
    settings.Password = std::move(password);
    return settings;
}
