#include "ExporterConfig.h"

#include "SecretFile.h"

#include "platform/db/ServerName.h"
#include "platform/vcl/RegularFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <yaml-cpp/yaml.h>

#include <climits>
#include <set>

namespace {

// Bigger than any configuration of a few thousand servers; a file past it is some other file.
constexpr qint64 kMostConfigBytes = 16 * 1024 * 1024;

// Where a node stands, for messages: "file:line:column".
class TPlace
{
public:
    explicit TPlace(QString fileName) : m_fileName(std::move(fileName)) {}

    [[noreturn]] void fail(const YAML::Mark &mark, const QString &why) const
    {
        QString where = m_fileName;
        if (!mark.is_null())
            where += QStringLiteral(":%1:%2").arg(mark.line + 1).arg(mark.column + 1);
        throw EConfigError((where + QStringLiteral(": ") + why).toStdString());
    }
    [[noreturn]] void fail(const YAML::Node &node, const QString &why) const { fail(node.Mark(), why); }

private:
    QString m_fileName;
};

QString keyText(const YAML::Node &key)
{
    return key.IsScalar() ? QString::fromStdString(key.Scalar()) : QStringLiteral("(not a name)");
}

// The entries of a mapping, each key once, each one of the keys allowed there.
std::vector<std::pair<QString, YAML::Node>> entriesOf(const YAML::Node &map, const QString &what,
                                                      const QSet<QString> &allowed, const TPlace &place)
{
    if (!map.IsMap())
        place.fail(map, what + QStringLiteral(" must be a mapping of keys to values"));
    std::vector<std::pair<QString, YAML::Node>> entries;
    std::set<QString> seen;
    for (const auto &entry : map) {
        const QString key = keyText(entry.first);
        if (!allowed.contains(key)) {
            QStringList known = allowed.values();
            known.sort();
            place.fail(entry.first, QStringLiteral("unknown key \"%1\" in %2 (known: %3)").arg(key, what, known.join(QStringLiteral(", "))));
        }
        if (!seen.insert(key).second)
            place.fail(entry.first, QStringLiteral("the key \"%1\" is given twice in %2").arg(key, what));
        entries.emplace_back(key, entry.second);
    }
    return entries;
}

QString textOf(const YAML::Node &node, const QString &what, const TPlace &place)
{
    if (!node.IsScalar())
        place.fail(node, what + QStringLiteral(" must be a text"));
    return QString::fromStdString(node.Scalar());
}

bool flagOf(const YAML::Node &node, const QString &what, const TPlace &place)
{
    const QString text = textOf(node, what, place);
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    place.fail(node, what + QStringLiteral(" must be true or false, not \"%1\"").arg(text));
}

int countOf(const YAML::Node &node, const QString &what, int least, int most, const TPlace &place)
{
    bool ok = false;
    const int value = textOf(node, what, place).toInt(&ok);
    if (!ok || value < least || value > most)
        place.fail(node, what + QStringLiteral(" must be a whole number from %1 to %2").arg(least).arg(most));
    return value;
}

// A duration as Prometheus writes it: "10s", "500ms", "1m30s".
int durationOf(const YAML::Node &node, const QString &what, int leastMs, int mostMs, const TPlace &place)
{
    static const QRegularExpression form(QStringLiteral("^(?:(\\d+)h)?(?:(\\d+)m(?!s))?(?:(\\d+)s)?(?:(\\d+)ms)?$"));
    const QString text = textOf(node, what, place);
    const QRegularExpressionMatch match = form.match(text);
    qint64 ms = 0;
    bool any = false;
    if (match.hasMatch()) {
        const qint64 unit[] = {3600000, 60000, 1000, 1};
        for (int i = 0; i < 4; ++i) {
            if (match.capturedLength(i + 1) == 0)
                continue;
            any = true;
            ms += match.captured(i + 1).left(9).toLongLong() * unit[i];
        }
    }
    if (!any)
        place.fail(node, what + QStringLiteral(" must be a duration such as 10s, 500ms or 1m, not \"%1\"").arg(text));
    if (ms < leastMs || ms > mostMs)
        place.fail(node, what + QStringLiteral(" must be from %1 ms to %2 ms").arg(leastMs).arg(mostMs));
    return static_cast<int>(ms);
}

db::TEncryption encryptionOf(const YAML::Node &node, const TPlace &place)
{
    const QString text = textOf(node, QStringLiteral("encryption"), place);
    if (text == QLatin1String("off"))
        return db::TEncryption::Off;
    if (text == QLatin1String("request"))
        return db::TEncryption::Request;
    if (text == QLatin1String("require"))
        return db::TEncryption::Require;
    place.fail(node, QStringLiteral("encryption must be off, request or require, not \"%1\"").arg(text));
}

bool isLabelName(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*$"));
    return form.match(name).hasMatch() && !name.startsWith(QLatin1String("__"));
}

bool hasControl(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    }
    return false;
}

void readLabels(const YAML::Node &node, TExporterServer &server, const TPlace &place)
{
    if (!node.IsMap())
        place.fail(node, QStringLiteral("labels must be a mapping of label names to values"));
    std::set<QString> seen;
    for (const auto &entry : node) {
        const QString name = keyText(entry.first);
        if (!isLabelName(name) || name == QLatin1String("server") || name == QLatin1String("status"))
            place.fail(entry.first, QStringLiteral("\"%1\" cannot be a label's name (letters, digits and _, not beginning with a digit or __; "
                                                   "not server or status, which the exporter sets)").arg(name));
        if (!seen.insert(name).second)
            place.fail(entry.first, QStringLiteral("the label \"%1\" is given twice").arg(name));
        server.Labels.emplace_back(name, textOf(entry.second, QStringLiteral("a label's value"), place));
    }
}

void readAuth(const YAML::Node &node, TExporterServer &server, const TPlace &place)
{
    const QSet<QString> keys = {QStringLiteral("user"), QStringLiteral("password_file"), QStringLiteral("windows")};
    for (const auto &[key, value] : entriesOf(node, QStringLiteral("auth"), keys, place)) {
        if (key == QLatin1String("user"))
            server.User = textOf(value, QStringLiteral("user"), place);
        else if (key == QLatin1String("password_file"))
            server.PasswordFile = textOf(value, QStringLiteral("password_file"), place);
        else
            server.WindowsAuth = flagOf(value, QStringLiteral("windows"), place);
    }
    if (server.WindowsAuth && (!server.User.isEmpty() || !server.PasswordFile.isEmpty()))
        place.fail(node, QStringLiteral("auth takes either windows: true or user and password_file, not both"));
    if (!server.WindowsAuth && (server.User.isEmpty() || server.PasswordFile.isEmpty()))
        place.fail(node, QStringLiteral("auth needs user and password_file (a SQL login), or windows: true"));
}

TExporterServer readServer(const YAML::Node &node, const TPlace &place)
{
    const QSet<QString> keys = {QStringLiteral("name"),       QStringLiteral("address"), QStringLiteral("labels"),
                                QStringLiteral("auth"),       QStringLiteral("encryption"),
                                QStringLiteral("ca_file")};
    TExporterServer server;
    bool hasAuth = false;
    for (const auto &[key, value] : entriesOf(node, QStringLiteral("a server"), keys, place)) {
        if (key == QLatin1String("name")) {
            server.Name = textOf(value, QStringLiteral("name"), place);
            if (server.Name.isEmpty() || server.Name.size() > 200 || hasControl(server.Name))
                place.fail(value, QStringLiteral("a server's name must be 1 to 200 characters, none of them a control character"));
        } else if (key == QLatin1String("address")) {
            server.Address = textOf(value, QStringLiteral("address"), place).trimmed();
            QString why;
            if (!db::ParseServerName(server.Address, &why))
                place.fail(value, QStringLiteral("the address \"%1\" is no server name: %2").arg(server.Address, why));
        } else if (key == QLatin1String("labels")) {
            readLabels(value, server, place);
        } else if (key == QLatin1String("auth")) {
            readAuth(value, server, place);
            hasAuth = true;
        } else if (key == QLatin1String("encryption")) {
            server.Encryption = encryptionOf(value, place);
        } else {
            server.CaFile = textOf(value, QStringLiteral("ca_file"), place);
        }
    }
    if (server.Address.isEmpty())
        place.fail(node, QStringLiteral("a server needs an address (host, host,port or host\\instance)"));
    if (!hasAuth)
        place.fail(node, QStringLiteral("a server needs auth: user and password_file, or windows: true"));
    if (server.Name.isEmpty())
        server.Name = server.Address;
    return server;
}

void readServers(const YAML::Node &node, TExporterConfig &config, const TPlace &place)
{
    if (!node.IsSequence() || node.size() == 0)
        place.fail(node, QStringLiteral("servers must be a list of at least one server"));
    std::set<QString> names;
    std::set<QString> addresses;
    for (const YAML::Node &entry : node) {
        TExporterServer server = readServer(entry, place);
        if (!names.insert(server.Name).second)
            place.fail(entry, QStringLiteral("the server \"%1\" is named twice").arg(server.Name));
        if (!addresses.insert(server.Address.toLower()).second)
            place.fail(entry, QStringLiteral("the address \"%1\" is given twice: each server is read once").arg(server.Address));
        config.Servers.push_back(std::move(server));
    }
}

void readWeb(const YAML::Node &node, TExporterConfig &config, const TPlace &place)
{
    const QSet<QString> keys = {QStringLiteral("listen_address"), QStringLiteral("max_concurrent_scrapes"),
                                QStringLiteral("request_timeout")};
    for (const auto &[key, value] : entriesOf(node, QStringLiteral("web"), keys, place)) {
        if (key == QLatin1String("listen_address")) {
            config.ListenAddress = textOf(value, QStringLiteral("listen_address"), place);
            try {
                ParseListenAddress(config.ListenAddress);
            } catch (const EConfigError &e) {
                place.fail(value, QString::fromStdString(e.what()));
            }
        } else if (key == QLatin1String("request_timeout")) {
            config.RequestMs = durationOf(value, key, 100, 600000, place);
        } else {
            config.MaxConcurrentScrapes = countOf(value, QStringLiteral("max_concurrent_scrapes"), 1, 256, place);
        }
    }
}

void readTimeouts(const YAML::Node &node, TExporterTimeouts &timeouts, const TPlace &place)
{
    const QSet<QString> keys = {QStringLiteral("login"), QStringLiteral("statement"), QStringLiteral("lock"),
                                QStringLiteral("scrape"), QStringLiteral("scrape_margin")};
    constexpr int hour = 3600000;
    for (const auto &[key, value] : entriesOf(node, QStringLiteral("timeouts"), keys, place)) {
        if (key == QLatin1String("login"))
            timeouts.LoginMs = durationOf(value, key, 1000, hour, place);
        else if (key == QLatin1String("statement"))
            timeouts.StatementMs = durationOf(value, key, 1000, hour, place);
        else if (key == QLatin1String("lock"))
            timeouts.LockMs = durationOf(value, key, 0, hour, place);
        else if (key == QLatin1String("scrape"))
            timeouts.ScrapeMs = durationOf(value, key, 100, hour, place);
        else
            timeouts.ScrapeMarginMs = durationOf(value, key, 0, 60000, place);
    }
}

void readDocument(const YAML::Node &root, TExporterConfig &config, const TPlace &place)
{
    const QSet<QString> keys = {QStringLiteral("web"), QStringLiteral("timeouts"), QStringLiteral("servers"),
                                QStringLiteral("kerberos"), QStringLiteral("odbc_driver")};
    bool hasServers = false;
    for (const auto &[key, value] : entriesOf(root, QStringLiteral("the configuration"), keys, place)) {
        if (key == QLatin1String("web")) {
            readWeb(value, config, place);
        } else if (key == QLatin1String("timeouts")) {
            readTimeouts(value, config.Timeouts, place);
        } else if (key == QLatin1String("servers")) {
            readServers(value, config, place);
            hasServers = true;
        } else if (key == QLatin1String("odbc_driver")) {
            config.Driver = textOf(value, key, place);
        } else {
            const QSet<QString> kerberosKeys = {QStringLiteral("keytab")};
            for (const auto &entry : entriesOf(value, QStringLiteral("kerberos"), kerberosKeys, place))
                config.Keytab = textOf(entry.second, QStringLiteral("keytab"), place);
        }
    }
    if (!hasServers)
        place.fail(YAML::Mark::null_mark(), QStringLiteral("the configuration names no servers (servers: a list)"));
}

} // namespace

std::pair<std::string, int> ParseListenAddress(const QString &address)
{
    static const QRegularExpression form(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+):(\\d{1,5})$"));
    const QRegularExpressionMatch match = form.match(address);
    const int port = match.hasMatch() ? match.captured(2).toInt() : -1;
    if (!match.hasMatch() || port > 65535) {
        throw EConfigError(QStringLiteral("the listen address \"%1\" is not host:port (such as 127.0.0.1:9636 or [::1]:9636)")
                               .arg(address)
                               .toStdString());
    }
    QString host = match.captured(1);
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    return {host.toStdString(), port};
}

TExporterConfig ParseExporterConfig(const std::string &text, const QString &fileName)
{
    const TPlace place(fileName);
    YAML::Node root;
    try {
        root = YAML::Load(text);
    } catch (const YAML::Exception &e) {
        place.fail(e.mark, QStringLiteral("not YAML: ") + QString::fromStdString(e.msg));
    }
    if (root.IsNull())
        place.fail(YAML::Mark::null_mark(), QStringLiteral("the configuration is empty"));
    TExporterConfig config;
    config.SourceFile = fileName;
    try {
        readDocument(root, config, place);
    } catch (const YAML::Exception &e) {
        place.fail(e.mark, QString::fromStdString(e.msg));
    }
    return config;
}

void ReadPasswords(TExporterConfig &config)
{
    if (!config.Keytab.isEmpty())
        CheckKeytabFile(config.Keytab);
    for (TExporterServer &server : config.Servers) {
        if (server.WindowsAuth)
            continue;
        try {
            server.Password = ReadPasswordFile(server.PasswordFile);
        } catch (const EConfigError &e) {
            throw EConfigError(QStringLiteral("server \"%1\": %2").arg(server.Name, QString::fromStdString(e.what())).toStdString());
        }
    }
}

TExporterConfig ReadExporterConfig(const QString &path)
{
    QFile file;
    QString why;
    if (!vcl::OpenRegularFile(file, path, &why)) {
        const QString reason = QFileInfo::exists(path) ? why : QStringLiteral("it is missing");
        throw EConfigError((path + QStringLiteral(": cannot be read: ") + reason).toStdString());
    }
    const QByteArray bytes = file.read(kMostConfigBytes + 1);
    if (bytes.size() > kMostConfigBytes)
        throw EConfigError((path + QStringLiteral(": larger than 16 MiB: not a configuration")).toStdString());
    TExporterConfig config = ParseExporterConfig(bytes.toStdString(), path);
    ReadPasswords(config);
    return config;
}
