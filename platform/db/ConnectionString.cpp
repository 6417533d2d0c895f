#include "ConnectionString.h"

#include "ProtocolPin.h"
#include "CaFile.h"
#include "ServerName.h"

namespace db {

// FreeTDS asks for 4 KB packets unless told otherwise. The process list of a busy server is megabytes, and
// kill-all reads it again after every kill: in 4 KB packets the driver spends about as long waiting for
// and reassembling packets as decoding the rows. The protocol's largest size measured fastest here (8 KB
// and 16 KB lie between); the server answers with the size it grants, and the driver follows that.
const int kFreeTdsPacketSize = 32767;

namespace {

bool hasControlChar(const QString &value)
{
    for (QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

QString braced(const QString &value)
{
    return QLatin1Char('{') + value + QLatin1Char('}');
}

// A fixed part of the login (driver, database, application name): the program or the environment
// sets it, and it must not be able to change the rest of the connection string either.
void checkFixedPart(const QString &value, const QString &what, bool mayBeEmpty = false)
{
    if (value.isEmpty() && mayBeEmpty)
        return;
    if (value.isEmpty())
        throw ELoginSettingError(ELoginSettingError::fdOther, QStringLiteral("No %1 is set for the connection.").arg(what));
    if (!IsBraceSafe(value) || hasControlChar(value) || value.trimmed() != value || value.size() > 4096) {
        throw ELoginSettingError(ELoginSettingError::fdOther,
                                 QStringLiteral("The %1 \"%2\" holds characters that cannot be passed to the ODBC driver.")
                                     .arg(what, value));
    }
}

void checkCredential(QStringView value, ELoginSettingError::TField field)
{
    const QString what = field == ELoginSettingError::fdPassword ? QStringLiteral("password") : QStringLiteral("user name");
    if (value.size() > kMaxLoginTextLength) {
        throw ELoginSettingError(field, QStringLiteral("The %1 is %2 characters long; SQL Server accepts at most %3.")
                                            .arg(what)
                                            .arg(value.size())
                                            .arg(kMaxLoginTextLength));
    }
    // The driver takes its texts as C strings: a NUL character would end them early.
    if (value.contains(QChar(0)))
        throw ELoginSettingError(field, QStringLiteral("The %1 holds a NUL character, which cannot be sent.").arg(what));
}

QString freeTdsLevel(TEncryption encryption)
{
    switch (encryption) {
    case TEncryption::Off:
        return QStringLiteral("off");
    case TEncryption::Require:
        return QStringLiteral("require");
    case TEncryption::Request:
    case TEncryption::Default:
        break;
    }
    return QStringLiteral("request");
}

// The keyword that asks the driver for the level; nothing for the driver's own default.
QString encryptionKeyword(const TLoginRequest &request)
{
    if (request.Encryption == TEncryption::Default)
        return QString();
    if (request.FreeTdsDriver)
        return QStringLiteral("Encryption=%1;").arg(freeTdsLevel(request.Encryption));
    // Microsoft's drivers: Encrypt=yes checks the certificate against the system's store.
    if (request.Encryption == TEncryption::Off)
        return QStringLiteral("Encrypt=no;");
    if (request.Encryption == TEncryption::Require)
        return QStringLiteral("Encrypt=yes;");
    return QString();
}

// The server section that carries the CA file, for the server as typed.
std::vector<std::pair<QString, QString>> certificateSection(const TServerAddress &address, const QString &caFile)
{
    QString host = address.Host;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    std::vector<std::pair<QString, QString>> entries = {{QStringLiteral("host"), host}};
    if (address.Port > 0)
        entries.emplace_back(QStringLiteral("port"), QString::number(address.Port));
    if (!address.Instance.isEmpty())
        entries.emplace_back(QStringLiteral("instance"), address.Instance);
    entries.emplace_back(QStringLiteral("ca file"), caFile);
    entries.emplace_back(QStringLiteral("check certificate hostname"), QStringLiteral("yes"));
    return entries;
}

// Only where the program names the server itself: a configured data source or client alias keeps
// whatever packet size its owner gave it.
bool asksForPacketSize(const TLoginRequest &request, bool viaConfiguredName)
{
    return request.FreeTdsDriver && !viaConfiguredName;
}

} // namespace

bool IsBraceSafe(QStringView value)
{
    return !value.contains(QLatin1Char('}')) && !value.contains(QChar(0));
}

namespace {

// Where the login goes: a configured data source, a freetds.conf server section, or the server as
// typed (checked, and written back the way the driver reads it).
struct TServerRoute
{
    bool viaDataSource = false;
    bool viaFreeTdsName = false;
    QString server;
    std::optional<TServerAddress> address;
};

TServerRoute checkedRoute(const TLoginRequest &request)
{
    TServerRoute route;
    route.viaDataSource = !request.DataSource.isEmpty();
    route.viaFreeTdsName = !route.viaDataSource && !request.FreeTdsServerName.isEmpty();
    if (route.viaFreeTdsName) {
        if (!IsServerNameText(request.FreeTdsServerName)) {
            throw ELoginSettingError(ELoginSettingError::fdServer,
                                     QStringLiteral("The server name \"%1\" holds characters that a server name cannot hold.")
                                         .arg(request.FreeTdsServerName));
        }
        checkFixedPart(request.Driver, QStringLiteral("ODBC driver"));
    } else if (route.viaDataSource) {
        if (!IsServerNameText(request.DataSource)) {
            throw ELoginSettingError(ELoginSettingError::fdServer,
                                     QStringLiteral("The data source name \"%1\" holds characters that cannot be passed "
                                                    "to the ODBC driver.")
                                         .arg(request.DataSource));
        }
    } else {
        QString why;
        route.address = ParseServerName(request.Server, &why);
        if (!route.address)
            throw ELoginSettingError(ELoginSettingError::fdServer, why);
        route.server = ServerNameText(*route.address);
        checkFixedPart(request.Driver, QStringLiteral("ODBC driver"));
    }
    return route;
}

// Certificates to trust mean nothing without TLS; with it, they go into a private server section.
// True when the certificate is checked.
bool planCertificateCheck(const TLoginRequest &request, const TServerRoute &route, const QString &privateName,
                          TLoginPlan &plan)
{
    if (request.CaFile.isEmpty() || request.Encryption == TEncryption::Off)
        return false;
    if (!request.FreeTdsDriver) {
        throw ELoginSettingError(ELoginSettingError::fdOther,
                                 QStringLiteral("A CA file can be given to FreeTDS's ODBC driver only; with another "
                                                "driver, trust the server's certificate authority in the system's "
                                                "certificate store."));
    }
    if (!route.address) {
        throw ELoginSettingError(ELoginSettingError::fdServer,
                                 QStringLiteral("The CA file cannot be applied to the client alias \"%1\": set "
                                                "\"ca file\" in the alias's own configuration, or name the server "
                                                "by its host and port.")
                                     .arg(route.viaDataSource ? request.DataSource : request.FreeTdsServerName));
    }
    CheckCaFile(request.CaFile);
    plan.FreeTdsSection = privateName;
    plan.FreeTdsEntries = certificateSection(*route.address, request.CaFile);
    return true;
}

// Everything before the credentials: where, which protocol, packets, encryption, database, program.
QString connectionHead(const TLoginRequest &request, const TServerRoute &route, const TLoginPlan &plan,
                       bool checkCertificate)
{
    QString head;
    if (route.viaDataSource)
        head = QStringLiteral("DSN=%1;").arg(request.DataSource);
    else if (route.viaFreeTdsName)
        head = QStringLiteral("DRIVER=%1;SERVERNAME=%2;").arg(braced(request.Driver), braced(request.FreeTdsServerName));
    else if (checkCertificate)
        head = QStringLiteral("DRIVER=%1;SERVERNAME=%2;").arg(braced(request.Driver), braced(plan.FreeTdsSection));
    else
        head = QStringLiteral("DRIVER=%1;SERVER=%2;").arg(braced(request.Driver), braced(route.server));
    // The protocol, after whatever the data source or the freetds.conf section says, so that it wins.
    head += QStringLiteral("TDS_Version=%1;").arg(QLatin1String(kPinnedTdsVersion));
    if (asksForPacketSize(request, route.viaDataSource || route.viaFreeTdsName))
        head += QStringLiteral("PacketSize=%1;").arg(kFreeTdsPacketSize);
    head += encryptionKeyword(request);
    if (!request.Database.isEmpty())
        head += QStringLiteral("DATABASE=%1;").arg(braced(request.Database));
    if (!request.ApplicationName.isEmpty())
        head += QStringLiteral("APP=%1;").arg(braced(request.ApplicationName));
    return head;
}

// A user name or password that holds "}": SQLConnectW with a data source of the login's own (or the
// configured one), the credentials as arguments of their own.
void planDataSourceRoute(const TLoginRequest &request, const TServerRoute &route, bool checkCertificate,
                         const QString &privateName, TLoginPlan &plan)
{
    plan.Route = TLoginPlan::rtDataSource;
    plan.Username = request.Username;
    plan.Password = request.Password;
    plan.Database = request.Database;
    if (route.viaDataSource) {
        if (request.Encryption != TEncryption::Default) {
            throw ELoginSettingError(ELoginSettingError::fdOther,
                                     QStringLiteral("The encryption setting cannot be applied to the data source \"%1\" "
                                                    "with a user name or password that holds \"}\": set it in the data "
                                                    "source itself.")
                                         .arg(request.DataSource));
        }
        plan.DataSourceName = request.DataSource;
        return;
    }
    plan.DataSourceName = privateName;
    plan.PrivateEntries = {{QStringLiteral("Driver"), request.Driver},
                           route.viaFreeTdsName ? std::pair{QStringLiteral("Servername"), request.FreeTdsServerName}
                           : checkCertificate   ? std::pair{QStringLiteral("Servername"), plan.FreeTdsSection}
                                                : std::pair{QStringLiteral("Server"), route.server}};
    plan.PrivateEntries.emplace_back(QStringLiteral("TDS_Version"), QLatin1String(kPinnedTdsVersion));
    if (asksForPacketSize(request, route.viaFreeTdsName))
        plan.PrivateEntries.emplace_back(QStringLiteral("PacketSize"), QString::number(kFreeTdsPacketSize));
    if (request.Encryption != TEncryption::Default && request.FreeTdsDriver)
        plan.PrivateEntries.emplace_back(QStringLiteral("Encryption"), freeTdsLevel(request.Encryption));
    if (!request.Database.isEmpty())
        plan.PrivateEntries.emplace_back(QStringLiteral("Database"), request.Database);
}

} // namespace

TLoginPlan BuildLoginPlan(const TLoginRequest &request, const QString &privateName)
{
    TLoginPlan plan;
    const TServerRoute route = checkedRoute(request);
    const bool checkCertificate = planCertificateCheck(request, route, privateName, plan);
    checkFixedPart(request.Database, QStringLiteral("database"), true);
    checkFixedPart(request.ApplicationName, QStringLiteral("application name"), true);
    const QString head = connectionHead(request, route, plan, checkCertificate);

    if (request.Integrated) {
        plan.Route = TLoginPlan::rtConnectionString;
        plan.ConnectionString = head + QStringLiteral("Trusted_Connection=Yes;");
        return plan;
    }

    checkCredential(request.Username, ELoginSettingError::fdUsername);
    const TPlainSecret password = request.Password.Reveal();
    checkCredential(password.View(), ELoginSettingError::fdPassword);
    if (IsBraceSafe(request.Username) && IsBraceSafe(password.View())) {
        plan.Route = TLoginPlan::rtConnectionString;
        plan.ConnectionString = head + QStringLiteral("UID=%1;").arg(braced(request.Username));
        plan.Password = request.Password;
        plan.PasswordLast = true;
        return plan;
    }
    planDataSourceRoute(request, route, checkCertificate, privateName, plan);
    return plan;
}

TWideText ConnectionText(const TLoginPlan &plan)
{
    if (!plan.PasswordLast)
        return TWideText(plan.ConnectionString);
    // Every value ends with "};": FreeTDS does not take a "}" at the very end of the text as the close.
    const TPlainSecret password = plan.Password.Reveal();
    return TWideText({QStringView(plan.ConnectionString), u"PWD={", password.View(), u"};"});
}

} // namespace db
