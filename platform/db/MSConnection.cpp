#include "MSConnection.h"

#include "ClientAliases.h"
#include "ConnectionString.h"
#include "DataSet.h"
#include "DriverMessages.h"
#include "IntegratedLoginFailure.h"
#include "LoginPrompt.h"
#include "EncryptionFailure.h"
#include "LoginAccount.h"
#include "NetworkServices.h"
#include "OdbcDiagnostics.h"
#include "OdbcDriver.h"
#include "OdbcEnvironment.h"
#include "OdbcHandle.h"
#include "OdbcText.h"
#include "PrivateDataSource.h"
#include "ProtocolPin.h"
#include "PrivateFreeTdsConfig.h"
#include "ServerName.h"
#include "ServicePrincipal.h"

#include "platform/vcl/Exceptions.h"

#include <QPointer>

#include <sqlucode.h>

#include <algorithm>
#include <optional>

namespace db {

namespace {

// A bound on the results of one statement, for a driver that keeps saying that there are more.
constexpr int kMaxResults = 1000000;

// Whether an error says that the link to the server is gone. The SQLSTATEs are those of every
// driver (communication link failure, connection no longer usable or not open); FreeTDS reports the
// break itself under a warning's SQLSTATE with its own numbers: the connection failed or timed out
// (20002, 20003), reading or writing failed (20004, 20006), the end of the stream came early
// (20017), the stream went out of step (20020), the connection is dead (20047). A statement's
// time-out (HYT00) is not one by itself: when the server acknowledges the cancel that follows it,
// the connection goes on; when it does not, the driver marks the connection dead (connectionDead).
bool isLinkFailure(const std::vector<TMSErrorRecord> &records)
{
    for (const TMSErrorRecord &r : records) {
        if (r.SQLState == QLatin1String("08S01") || r.SQLState == QLatin1String("08S02")
            || r.SQLState == QLatin1String("08003") || r.SQLState == QLatin1String("08007"))
            return true;
        switch (r.NativeError) {
        case 20002:
        case 20003:
        case 20004:
        case 20006:
        case 20017:
        case 20020:
        case 20047:
            return true;
        default:
            break;
        }
    }
    return false;
}

// Records of an informational outcome that are the driver's notes about our own buffers rather
// than messages of the server (a value read in pieces).
bool isDriverNote(const TMSErrorRecord &r)
{
    return r.SQLState == QLatin1String("01004");
}

// What the driver knows of the link, asked after every error: a link that broke while the connection
// was idle shows first as whatever the driver makes of the failed write or read (FreeTDS: "Unknown
// error", SQLSTATE HY000, no number), which no list of SQLSTATEs or numbers catches.
bool connectionDead(SQLHDBC dbc)
{
    if (dbc == SQL_NULL_HDBC)
        return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (!SQL_SUCCEEDED(SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
        return false;
    return dead == SQL_CD_TRUE;
}

// FreeTDS asks the SQL Server Browser for a named instance's port for 16 seconds, whatever the login
// timeout says. The same question asked first, within the login timeout, ends in time a login to an
// instance that no browser names; when one does, the driver's own question is answered at once.
// False only when the server names an instance without a port and no browser named its port.
bool instanceAnswers(const QString &server, int loginTimeoutSeconds)
{
    const std::optional<TServerAddress> address = ParseServerName(server);
    if (!address || address->Instance.isEmpty() || address->Port != 0)
        return true;
    QString host = address->Host;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // A name that does not resolve (-1) is the driver's to report ("Server ... not found").
    return NetworkServices().NamedInstancePort(host, kBrowserPort, address->Instance, loginTimeoutSeconds * 1000) != 0;
}

// Raises the connection's OnError and then, unless the handler cleared Fail, the error itself (as the
// type that it has, so that a login setting's error still names its field).
template<typename E>
void raiseError(TMSConnection *connection, E &error)
{
    bool fail = true;
    if (connection->OnError)
        connection->OnError(connection, error, fail);
    if (fail)
        throw error;
}

// What a login needs of the network, TLS and Kerberos is a module opened at the first login; one that
// cannot be opened is the login's error, raised before anything is asked of the user or the server.
bool networkModuleReady(TMSConnection *connection)
{
    try {
        NetworkServices();
        return true;
    } catch (const EDatabaseError &error) {
        EMSError e(error.Message(), 0, QStringLiteral("HY000"));
        raiseError(connection, e);
        return false;
    }
}

// Overwrites a text that held a password before its memory goes back.
void wipe(QString &text)
{
    text.fill(QChar(0));
    text.clear();
}

// Bounds of the probes that find out what protects a link (after a login) and why a login over
// TLS failed (after a failure).
constexpr int kProtectionProbeMs = 3000;
constexpr int kFailureProbeMs = 5000;

// A probe never waits longer than the login may.
int probeBound(int probeMs, int loginTimeoutSeconds)
{
    return loginTimeoutSeconds > 0 ? std::min(probeMs, loginTimeoutSeconds * 1000) : probeMs;
}

} // namespace

struct TMSConnection::Private
{
    QString database = QStringLiteral("master");
    TMSAuthentication authentication = auServer;
    QString applicationName;
    QString username = QStringLiteral("sa");
    QString password;
    QString server;
    QString driver = DefaultOdbcDriver();
    bool loginPrompt = true;
    QPointer<TLoginPrompt> dialog;
    int loginTimeout = 15;
    int queryTimeout = 30;
    TEncryption encryption = TEncryption::Default;
    QString caFile;
    TLinkProtection linkProtection = TLinkProtection::Unknown;

    TConnectionHandle dbc;
    bool connected = false;
    bool closing = false;
    bool inAfterConnect = false;
    // The link to the server broke while the connection was open: the error has been reported once;
    // everything that still runs on the connection until it is closed fails without a word.
    bool linkLost = false;
    // Handles of lost links that statements further up the stack may still use; freed at the next
    // login, close or destruction, when nothing runs on them any more.
    std::vector<TConnectionHandle> abandoned;
    QString dbmsVersion;
    QString loginAccount;
    std::vector<QPointer<TDataSet>> dataSets;

    // The host and port that a probe of the server can reach: the server named by address and
    // port (or the default port); none for client aliases and for instances found by the browser.
    std::optional<std::pair<QString, int>> probeTarget(bool viaAlias) const
    {
        if (viaAlias || !IsFreeTdsDriver(driver))
            return std::nullopt;
        const auto address = ParseServerName(server);
        if (!address || (address->Port == 0 && !address->Instance.isEmpty()))
            return std::nullopt;
        QString host = address->Host;
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        return std::pair{host, address->Port > 0 ? address->Port : 1433};
    }

    void releaseAbandoned()
    {
        abandoned.clear();
    }
};

TMSConnection::TMSConnection(QObject *owner)
    : QObject(owner)
    , d(std::make_unique<Private>())
{
}

TMSConnection::~TMSConnection()
{
    // The owner closes the connection while its handlers can still run; what is left here only
    // gives the handles back, without raising events on a half-destroyed owner.
    d->dbc.reset();
    d->releaseAbandoned();
    wipe(d->password);
}

QString TMSConnection::Database() const { return d->database; }
void TMSConnection::SetDatabase(const QString &database) { d->database = database; }
TMSAuthentication TMSConnection::Authentication() const { return d->authentication; }

void TMSConnection::SetAuthentication(TMSAuthentication authentication)
{
    if (authentication == d->authentication)
        return;
    Close();
    d->authentication = authentication;
}

QString TMSConnection::ApplicationName() const { return d->applicationName; }
void TMSConnection::SetApplicationName(const QString &name) { d->applicationName = name; }
QString TMSConnection::Username() const { return d->username; }
void TMSConnection::SetUsername(const QString &user) { d->username = user; }
QString TMSConnection::Password() const { return d->password; }

void TMSConnection::SetPassword(const QString &password)
{
    if (password == d->password)
        return;
    wipe(d->password);
    d->password = password;
}

QString TMSConnection::Server() const { return d->server; }
void TMSConnection::SetServer(const QString &server) { d->server = server; }
bool TMSConnection::LoginPrompt() const { return d->loginPrompt; }
void TMSConnection::SetLoginPrompt(bool prompt) { d->loginPrompt = prompt; }
TLoginPrompt *TMSConnection::ConnectDialog() const { return d->dialog; }
void TMSConnection::SetConnectDialog(TLoginPrompt *dialog) { d->dialog = dialog; }
QString TMSConnection::Driver() const { return d->driver; }
void TMSConnection::SetDriver(const QString &driver) { d->driver = driver; }
TEncryption TMSConnection::Encryption() const { return d->encryption; }
void TMSConnection::SetEncryption(TEncryption encryption) { d->encryption = encryption; }
QString TMSConnection::CaFile() const { return d->caFile; }
void TMSConnection::SetCaFile(const QString &caFile) { d->caFile = caFile; }
TLinkProtection TMSConnection::LinkProtection() const { return d->connected ? d->linkProtection : TLinkProtection::Unknown; }
int TMSConnection::LoginTimeout() const { return d->loginTimeout; }
void TMSConnection::SetLoginTimeout(int seconds) { d->loginTimeout = std::max(0, seconds); }
int TMSConnection::QueryTimeout() const { return d->queryTimeout; }
void TMSConnection::SetQueryTimeout(int seconds) { d->queryTimeout = std::max(0, seconds); }

void TMSConnection::PrepareStatement(SQLHSTMT stmt) const
{
    // The text goes to the server as it stands: the driver rewrites no escape clauses.
    SQLSetStmtAttrW(stmt, SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(SQL_NOSCAN_ON), 0);
    SQLSetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(d->queryTimeout)), 0);
}

bool TMSConnection::Connected() const
{
    return d->connected;
}

void TMSConnection::Open()
{
    if (d->connected)
        return;
    if (!networkModuleReady(this))
        vcl::Abort();
    if (d->loginPrompt && d->dialog) {
        // The dialog makes the attempts itself (DoConnect each time) and restores the settings
        // when it is given up.
        if (!d->dialog->Execute(this))
            vcl::Abort();
    } else {
        DoConnect();
    }
    // A link lost inside the after-connect steps has been reported and closed already: the open
    // ends as silently as a cancelled one, so that no caller goes on as if connected.
    if (!d->connected)
        vcl::Abort();
}

void TMSConnection::DoConnect()
{
    if (d->connected)
        return;
    d->releaseAbandoned();
    if (!networkModuleReady(this))
        return;

    const bool integrated = d->authentication == auWindows;
    TLoginRequest request;
    request.Driver = d->driver;
    request.Database = d->database;
    request.ApplicationName = d->applicationName;
    request.Integrated = integrated;
    request.FreeTdsDriver = IsFreeTdsDriver(d->driver);
    request.Encryption = d->encryption;
    request.CaFile = d->caFile;
    if (!integrated) {
        request.Username = d->username;
        request.Password = d->password;
    }
    // A client alias is reached through what it is configured as, since SQL Server's own client
    // aliases take precedence over host names: an ODBC data source, or (for FreeTDS's driver, which
    // alone reads the file) a server section of freetds.conf.
    if (IsServerNameText(d->server) && IsOdbcDataSource(d->server))
        request.DataSource = d->server;
    else if (IsServerNameText(d->server) && IsFreeTdsDriver(d->driver) && IsFreeTdsAlias(d->server))
        request.FreeTdsServerName = d->server;
    else
        request.Server = d->server;

    std::optional<TLoginPlan> plan;
    try {
        plan = BuildLoginPlan(request, TPrivateDataSource::NewName());
    } catch (ELoginSettingError &e) {
        wipe(request.Password);
        raiseError(this, e);
        return;
    }
    wipe(request.Password);
    if (!request.Server.isEmpty() && d->loginTimeout > 0 && IsFreeTdsDriver(d->driver)
        && !instanceAnswers(request.Server, d->loginTimeout)) {
        const std::optional<TServerAddress> address = ParseServerName(request.Server);
        EMSError e(UnnamedInstanceText(d->server, address->Host, address->Instance), 0, QStringLiteral("08001"));
        raiseError(this, e);
        return;
    }

    TConnectionHandle dbc;
    SQLHENV env = OdbcEnvironment();
    if (!env || !SQL_SUCCEEDED(dbc.allocate(env))) {
        EMSError e(QStringLiteral("The ODBC driver manager cannot make a connection."), 0, QStringLiteral("HY001"));
        raiseError(this, e);
        return;
    }
    SQLSetConnectAttrW(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(d->loginTimeout)), 0);

    const TProtocolPin pin;
    std::unique_ptr<TPrivateFreeTdsConfig> privateConfig;
    try {
        if (!plan->FreeTdsSection.isEmpty())
            privateConfig = std::make_unique<TPrivateFreeTdsConfig>(plan->FreeTdsSection, plan->FreeTdsEntries);
    } catch (EDatabaseError &) {
        wipe(plan->Password);
        wipe(plan->ConnectionString);
        EMSError e(QStringLiteral("The login cannot be passed to the ODBC driver: no private driver configuration "
                                  "file can be written."),
                   0, QStringLiteral("HY000"));
        raiseError(this, e);
        return;
    }
    const auto probeTarget = d->probeTarget(!request.DataSource.isEmpty() || !request.FreeTdsServerName.isEmpty());

    SQLRETURN rc = SQL_ERROR;
    if (plan->Route == TLoginPlan::rtConnectionString) {
        TWideText text(plan->ConnectionString);
        wipe(plan->ConnectionString);
        rc = SQLDriverConnectW(dbc.get(), nullptr, text.data(), static_cast<SQLSMALLINT>(text.length()), nullptr, 0,
                               nullptr, SQL_DRIVER_NOPROMPT);
    } else {
        if (!plan->Database.isEmpty()) {
            TWideText catalog(plan->Database);
            SQLSetConnectAttrW(dbc.get(), SQL_ATTR_CURRENT_CATALOG, catalog.data(), SQL_NTS);
        }
        std::unique_ptr<TPrivateDataSource> privateSource;
        try {
            if (!plan->PrivateEntries.empty())
                privateSource = std::make_unique<TPrivateDataSource>(plan->DataSourceName, plan->PrivateEntries);
        } catch (EDatabaseError &) {
            wipe(plan->Password);
            EMSError e(QStringLiteral("The login cannot be passed to the ODBC driver: no private data source file "
                                      "can be written."),
                       0, QStringLiteral("HY000"));
            raiseError(this, e);
            return;
        }
        TWideText source(plan->DataSourceName);
        TWideText user(plan->Username);
        TWideText password(plan->Password);
        wipe(plan->Password);
        rc = SQLConnectW(dbc.get(), source.data(), static_cast<SQLSMALLINT>(source.length()), user.data(),
                         static_cast<SQLSMALLINT>(user.length()), password.data(),
                         static_cast<SQLSMALLINT>(password.length()));
    }

    privateConfig.reset();

    if (!SQL_SUCCEEDED(rc)) {
        std::vector<TMSErrorRecord> records = ReadDiagnostics(SQL_HANDLE_DBC, dbc.get());
        // Given back before the probes below, which may take seconds.
        dbc.reset();
        if (records.empty())
            records.push_back({QStringLiteral("08001"), 0, QStringLiteral("The ODBC driver could not connect and gave no reason.")});
        // The driver says no more than that the connection failed; when TLS is why, the probe
        // finds out how (the server's demand, the handshake, the certificate) and says so first.
        std::optional<TMSErrorRecord> why;
        if (probeTarget && MayBeEncryptionFailure(records)) {
            const bool checking = !d->caFile.isEmpty() && d->encryption != TEncryption::Off;
            const TEncryptionProbe probe = NetworkServices().ProbeEncryption(
                probeTarget->first, probeTarget->second, PreloginLevel(d->encryption), true,
                checking ? d->caFile : QString(), probeBound(kFailureProbeMs, d->loginTimeout));
            why = ExplainEncryptionFailure(probe, d->encryption, d->server);
        }
        TFailureContext context;
        context.Call = TFailureContext::ckLogin;
        context.Server = d->server;
        context.Integrated = integrated;
        context.LoginTimeout = d->loginTimeout;
        const bool reachedNoServer = LoginReachedNoServer(records);
        std::vector<TMSErrorRecord> shown = WordDriverMessages(std::move(records), context);
        if (integrated && !reachedNoServer) {
            // The driver only says that the login failed; the ticket cache and the KDC say why. An
            // alias or data source hides the host and port under which the driver asked for the
            // server's ticket: then only the ticket cache is looked at.
            const bool direct = request.DataSource.isEmpty() && request.FreeTdsServerName.isEmpty();
            shown = ExplainIntegratedLoginFailure(
                std::move(shown),
                NetworkServices().DiagnoseIntegratedLogin(direct ? IntegratedServicePrincipal(d->server) : QString()));
        }
        if (why)
            shown.insert(shown.begin(), *why);
        EMSError e(std::move(shown));
        raiseError(this, e);
        return;
    }
    // The login's own notes (database context changed to master, language set) are not raised as
    // messages: they come with every login, say nothing that the "Connected to" entry does not, and
    // the data access layer that the program was built on did not raise them either.

    dbc.setConnected();
    d->dbc = std::move(dbc);
    d->connected = true;
    d->linkLost = false;

    SQLWCHAR version[64] = {};
    SQLSMALLINT versionLength = 0;
    if (SQL_SUCCEEDED(SQLGetInfoW(d->dbc.get(), SQL_DBMS_VER, version, sizeof version, &versionLength)))
        d->dbmsVersion = fromWide(version, std::min<int>(versionLength / int(sizeof(SQLWCHAR)), 63));
    d->loginAccount = integrated ? IntegratedLoginAccount() : d->username;
    d->linkProtection = TLinkProtection::Unknown;
    if (probeTarget) {
        d->linkProtection = ProtectionOf(NetworkServices().ProbeEncryption(probeTarget->first, probeTarget->second,
                                                                           PreloginLevel(d->encryption), false,
                                                                           QString(),
                                                                           probeBound(kProtectionProbeMs, d->loginTimeout)),
                                         d->encryption);
    }

    // A link that breaks inside the after-connect steps (in the requery that they start) is closed
    // once they are done, so that they run to their end on a connection that is still open and the
    // history reads: the error, "Connected to", "Disconnect from".
    d->inAfterConnect = true;
    try {
        if (AfterConnect)
            AfterConnect(this);
    } catch (...) {
        d->inAfterConnect = false;
        if (d->linkLost)
            Close();
        throw;
    }
    d->inAfterConnect = false;
    if (d->linkLost)
        Close();
}

void TMSConnection::Close()
{
    if (!d->connected || d->closing)
        return;
    d->closing = true;

    auto closeDataSets = [this] {
        const auto sets = d->dataSets;
        for (const QPointer<TDataSet> &set : sets) {
            if (set)
                set->Close();
        }
    };
    auto finish = [this] {
        // A lost link may still have a statement running further up the stack: its handle is
        // given back once that statement is done with it.
        if (d->linkLost)
            d->abandoned.push_back(std::move(d->dbc));
        else
            d->dbc.reset();
        d->connected = false;
        d->closing = false;
        d->dbmsVersion.clear();
        d->loginAccount.clear();
    };

    try {
        closeDataSets();
        if (BeforeDisconnect)
            BeforeDisconnect(this);
        closeDataSets();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TMSConnection::ExecSQL(const QString &statement)
{
    if (!d->connected)
        Open();
    SQLHDBC dbc = d->dbc.get();
    TStatementHandle handle;
    if (!SQL_SUCCEEDED(Check(handle.allocate(dbc), SQL_HANDLE_DBC, dbc)))
        return;
    SQLHSTMT stmt = handle.get();
    PrepareStatement(stmt);

    TWideText text(statement);
    SQLRETURN rc = Check(SQLExecDirectW(stmt, text.data(), text.length()), SQL_HANDLE_STMT, stmt);
    if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE)
        return;
    for (int i = 0; i < kMaxResults; ++i) {
        rc = SQLMoreResults(stmt);
        if (rc == SQL_NO_DATA)
            break;
        rc = Check(rc, SQL_HANDLE_STMT, stmt);
        if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE)
            return;
    }
}

QString TMSConnection::DbmsVersion() const
{
    return d->dbmsVersion;
}

int TMSConnection::ServerMajorVersion() const
{
    const QString major = d->dbmsVersion.section(QLatin1Char('.'), 0, 0);
    bool ok = false;
    const int value = major.toInt(&ok);
    return ok ? value : 0;
}

QString TMSConnection::LoginAccount() const
{
    return d->loginAccount;
}

SQLHDBC TMSConnection::Handle() const
{
    return d->dbc.get();
}

SQLRETURN TMSConnection::Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle)
{
    switch (rc) {
    case SQL_SUCCESS:
    case SQL_NO_DATA:
    case SQL_NEED_DATA:
    case SQL_STILL_EXECUTING:
        return rc;
    case SQL_SUCCESS_WITH_INFO: {
        if (d->linkLost)
            return rc;
        std::vector<TMSErrorRecord> records = ReadDiagnostics(handleType, handle);
        records.erase(std::remove_if(records.begin(), records.end(), isDriverNote), records.end());
        if (!records.empty() && OnInfoMessage) {
            EMSError e(std::move(records));
            OnInfoMessage(this, e);
        }
        return rc;
    }
    default:
        break;
    }

    // Once the link is gone its error has been reported; what still runs on it until it is closed
    // (the requery of the closing steps, say) fails silently instead of adding an error a time.
    if (d->linkLost)
        return rc;

    std::vector<TMSErrorRecord> records;
    if (rc == SQL_INVALID_HANDLE)
        records.push_back({QStringLiteral("HY000"), 0, QStringLiteral("The ODBC driver was given an invalid handle.")});
    else
        records = ReadDiagnostics(handleType, handle);
    if (records.empty())
        records.push_back({QStringLiteral("HY000"), 0, QStringLiteral("The ODBC driver reported an error and gave no reason.")});

    const bool lost = d->connected && (isLinkFailure(records) || connectionDead(d->dbc.get()));
    if (lost)
        d->linkLost = true;
    TFailureContext context;
    context.Call = TFailureContext::ckStatement;
    context.Server = d->server;
    context.QueryTimeout = d->queryTimeout;
    context.LinkLost = lost;
    EMSError e(WordDriverMessages(std::move(records), context));
    bool fail = true;
    try {
        if (OnError)
            OnError(this, e, fail);
    } catch (...) {
        if (lost && !d->inAfterConnect)
            Close();
        throw;
    }
    // The connection ends closed before the error goes on, so that the program's state says so and
    // the next Connect logs in afresh. (A close that is already under way finishes by itself; inside
    // the after-connect steps the close waits until they are done.)
    if (lost && !d->inAfterConnect)
        Close();
    if (fail)
        throw e;
    return rc;
}

void TMSConnection::RegisterDataSet(TDataSet *dataSet)
{
    if (!dataSet)
        return;
    for (const QPointer<TDataSet> &set : d->dataSets) {
        if (set == dataSet)
            return;
    }
    d->dataSets.emplace_back(dataSet);
}

void TMSConnection::UnregisterDataSet(TDataSet *dataSet)
{
    d->dataSets.erase(std::remove_if(d->dataSets.begin(), d->dataSets.end(),
                                     [dataSet](const QPointer<TDataSet> &set) { return !set || set == dataSet; }),
                      d->dataSets.end());
}

} // namespace db
