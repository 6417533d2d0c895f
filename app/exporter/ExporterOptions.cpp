#include "ExporterOptions.h"

#include "platform/db/ServerName.h"

#include <QCommandLineParser>

namespace {

struct TOptionSet
{
    QCommandLineOption configFile{QStringLiteral("config.file"),
                                  QStringLiteral("The configuration (YAML): servers, logins, timeouts, listen address."),
                                  QStringLiteral("path")};
    QCommandLineOption listenAddress{QStringLiteral("web.listen-address"),
                                     QStringLiteral("Where to serve the metrics (default 127.0.0.1:9636); wins over the file's."),
                                     QStringLiteral("host:port")};
    QCommandLineOption server{QStringLiteral("server"),
                              QStringLiteral("Without a configuration file: the one server to read (host, host,port or host\\instance)."),
                              QStringLiteral("host,port")};
    QCommandLineOption user{QStringLiteral("user"), QStringLiteral("With --server: the SQL Server login."), QStringLiteral("login")};
    QCommandLineOption passwordFile{QStringLiteral("password-file"),
                                    QStringLiteral("With --server: the file that holds its password (mode 0600 or 0400)."),
                                    QStringLiteral("path")};
    QCommandLineOption windowsAuth{QStringLiteral("windows-auth"),
                                   QStringLiteral("With --server: log in with Kerberos (the ticket cache, or the keytab that KRB5_CLIENT_KTNAME names).")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Prints the version and ends.")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Prints this help and ends.")};
};

// The parser's usage line names the program as it was started (argv[0], often a whole path);
// Prometheus's exporters name themselves, which is also what a user types.
QString helpText(QCommandLineParser &parser)
{
    QString text = parser.helpText();
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    if (text.startsWith(QLatin1String("Usage: ")) && lineEnd > 0)
        text.replace(0, lineEnd, QStringLiteral("Usage: tarnwick-exporter [options]"));
    return text +
           QStringLiteral("\nWith --config.file, every server, its login and the bounds come from the file "
                          "(see tarnwick-exporter(1) and docs/tarnwick-exporter.example.yml).\n");
}

TExporterConfig singleServer(const QCommandLineParser &parser, const TOptionSet &o)
{
    TExporterServer server;
    server.Address = parser.value(o.server).trimmed();
    QString why;
    if (!db::ParseServerName(server.Address, &why))
        throw EUsageError(QStringLiteral("--server \"%1\" is no server name: %2").arg(server.Address, why).toStdString());
    server.Name = server.Address;
    server.WindowsAuth = parser.isSet(o.windowsAuth);
    server.User = parser.value(o.user);
    server.PasswordFile = parser.value(o.passwordFile);
    if (server.WindowsAuth && (parser.isSet(o.user) || parser.isSet(o.passwordFile)))
        throw EUsageError("--windows-auth takes no --user or --password-file");
    if (!server.WindowsAuth && (server.User.isEmpty() || server.PasswordFile.isEmpty()))
        throw EUsageError("--server needs --user and --password-file, or --windows-auth");
    TExporterConfig config;
    config.Servers.push_back(server);
    ReadPasswords(config);
    return config;
}

} // namespace

TExporterOptions ParseExporterOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("tarnwick-exporter: the blocking state of Microsoft SQL Servers, for Prometheus."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const TOptionSet o;
    parser.addOptions({o.configFile, o.listenAddress, o.server, o.user, o.passwordFile, o.windowsAuth, o.version, o.help});
    if (!parser.parse(QStringList{QStringLiteral("tarnwick-exporter")} + arguments))
        throw EUsageError(parser.errorText().toStdString());
    if (!parser.positionalArguments().isEmpty())
        throw EUsageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()).toStdString());
    TExporterOptions options;
    if (parser.isSet(o.help)) {
        options.What = TExporterOptions::ShowHelp;
        options.HelpText = helpText(parser);
        return options;
    }
    if (parser.isSet(o.version)) {
        options.What = TExporterOptions::ShowVersion;
        return options;
    }
    const bool fromFlags = parser.isSet(o.server) || parser.isSet(o.user) || parser.isSet(o.passwordFile) || parser.isSet(o.windowsAuth);
    if (parser.isSet(o.configFile) && fromFlags)
        throw EUsageError("--config.file and --server (with its --user, --password-file or --windows-auth) exclude each other");
    if (parser.isSet(o.configFile))
        options.Config = ReadExporterConfig(parser.value(o.configFile));
    else if (parser.isSet(o.server))
        options.Config = singleServer(parser, o);
    else if (fromFlags)
        throw EUsageError("--user, --password-file and --windows-auth go with --server");
    else
        throw EUsageError("nothing to read: give --config.file FILE, or --server HOST,PORT with --user and --password-file (or --windows-auth)");
    if (parser.isSet(o.listenAddress)) {
        options.Config.ListenAddress = parser.value(o.listenAddress);
        ParseListenAddress(options.Config.ListenAddress);
    }
    return options;
}
