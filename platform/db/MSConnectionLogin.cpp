// The login of a connection, step by step: the settings checked into a plan, the named instance's port
// asked for within the login timeout, the driver's login on the driver thread, and either the
// connection opened (what the server told of itself, the account, what protects the link, the
// after-connect steps) or the failure said in one message that holds only what is true.
#include "MSConnectionPrivate.h"

#include "ClientAliases.h"
#include "ConnectionString.h"
#include "DriverMessages.h"
#include "HeapScrub.h"
#include "EncryptionFailure.h"
#include "IntegratedLoginFailure.h"
#include "LoginEnvironment.h"
#include "LoginAccount.h"
#include "NetworkServices.h"
#include "OdbcDiagnostics.h"
#include "OdbcDriver.h"
#include "OdbcEnvironment.h"
#include "OdbcText.h"
#include "PrivateDataSource.h"
#include "PrivateFreeTdsConfig.h"
#include "ProtocolPin.h"
#include "ServerName.h"
#include "ServicePrincipal.h"

#include "platform/vcl/Exceptions.h"

#include <algorithm>

namespace db {

namespace {

// Bounds of the probes that find out what protects a link (after a login) and why a login over TLS
// failed (after a failure), and of the look at the ticket cache and the KDC after a failed integrated
// login.
constexpr int kProtectionProbeMs = 3000;
constexpr int kFailureProbeMs = 5000;
constexpr int kDiagnosisMs = 5000;
// What the driver's login may take beyond the login timeout before it is given up: the driver keeps
// the timeout itself, except where it waits for a file (a ticket cache on a hung file system).
constexpr int kLoginGraceMs = 2000;

// A probe never waits longer than the login may.
int probeBound(int probeMs, int loginTimeoutSeconds)
{
    return loginTimeoutSeconds > 0 ? std::min(probeMs, loginTimeoutSeconds * 1000) : probeMs;
}

bool isDirect(const TLoginRequest &request)
{
    return request.DataSource.isEmpty() && request.FreeTdsServerName.isEmpty();
}

} // namespace

// One login attempt, from the settings checked to the driver's answer.
struct TLoginAttempt
{
    TLoginRequest request;
    TLoginPlan plan;
    std::optional<std::pair<QString, int>> probeTarget;
    std::shared_ptr<TConnectionHandle> dbc = std::make_shared<TConnectionHandle>();
    SQLRETURN rc = SQL_ERROR;
    TServerWait::TEnd end = TServerWait::weRunning;
    qint64 elapsedMs = 0;
};

template<typename T>
std::optional<T> TMSConnection::Private::beside(const QString &what, int boundMs, std::function<T()> work)
{
    auto result = std::make_shared<std::optional<T>>();
    const std::shared_ptr<TDriverJob> job = callThread().Start([work = std::move(work), result] { *result = work(); });
    if (job->WaitFor(kQuickCallMs))
        return *result;
    TServerWait serverWait(job, waitSettings(what, boundMs));
    wait(serverWait);
    if (serverWait.End() == TServerWait::weFinished)
        return *result;
    // The work goes on alone; it holds nothing of this connection's.
    retireDriver({});
    givenUp = serverWait.GivenUp();
    givenUpAfterMs = serverWait.ElapsedMs();
    return std::nullopt;
}

void TMSConnection::DoConnect()
{
    if (d->connected)
        return;
    if (d->waiting)
        vcl::Abort();
    d->abandoned.clear();
    d->login();
}

void TMSConnection::Private::login()
{
    givenUp = false;
    if (!networkModuleReady())
        return;
    TLoginAttempt attempt;
    if (!planLogin(attempt) || !instanceAnswers(attempt) || !kerberosFilesReadable(attempt)
        || !allocateConnection(attempt) || !connectDriver(attempt))
        return;
    if (attempt.end != TServerWait::weFinished || !SQL_SUCCEEDED(attempt.rc)) {
        reportLoginFailure(attempt);
        return;
    }
    opened(attempt);
    runAfterConnect();
}

// What a login needs of the network, TLS and Kerberos is a module opened at the first login; one that
// cannot be opened is the login's error, raised before anything is asked of the user or the server.
bool TMSConnection::Private::networkModuleReady()
{
    try {
        NetworkServices();
        return true;
    } catch (const EDatabaseError &error) {
        EMSError e(error.Message(), 0, QStringLiteral("HY000"));
        RaiseConnectionError(q, e);
        return false;
    }
}

bool TMSConnection::Private::planLogin(TLoginAttempt &attempt)
{
    TLoginRequest &request = attempt.request;
    request.Driver = driver;
    request.Database = database;
    request.ApplicationName = applicationName;
    request.Integrated = authentication == auWindows;
    request.FreeTdsDriver = IsFreeTdsDriver(driver);
    request.Encryption = encryption;
    request.CaFile = caFile;
    if (!request.Integrated) {
        request.Username = username;
        request.Password = password;
    }
    // A client alias is reached through what it is configured as, since SQL Server's own client
    // aliases take precedence over host names: an ODBC data source, or (for FreeTDS's driver, which
    // alone reads the file) a server section of freetds.conf.
    if (IsServerNameText(server) && IsOdbcDataSource(server))
        request.DataSource = server;
    else if (IsServerNameText(server) && IsFreeTdsDriver(driver) && IsFreeTdsAlias(server))
        request.FreeTdsServerName = server;
    else
        request.Server = server;

    try {
        attempt.plan = BuildLoginPlan(request, TPrivateDataSource::NewName());
    } catch (ELoginSettingError &e) {
        request.Password.Clear();
        RaiseConnectionError(q, e);
        return false;
    }
    request.Password.Clear();
    attempt.probeTarget = probeTarget(!isDirect(request));
    return true;
}

// FreeTDS asks the SQL Server Browser for a named instance's port for 16 seconds, whatever the login
// timeout says. The same question asked first, within the login timeout, ends in time a login to an
// instance that no browser names; when one does, the driver's own question is answered at once.
bool TMSConnection::Private::instanceAnswers(TLoginAttempt &attempt)
{
    if (attempt.request.Server.isEmpty() || loginTimeout <= 0 || !IsFreeTdsDriver(driver))
        return true;
    const std::optional<TServerAddress> address = ParseServerName(attempt.request.Server);
    if (!address || address->Instance.isEmpty() || address->Port != 0)
        return true;
    QString host = address->Host;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const QString instance = address->Instance;
    const int boundMs = loginTimeout * 1000;
    const std::optional<int> port = beside<int>(QStringLiteral("Asking ") + host + QStringLiteral(" for ") + server,
                                                boundMs + kLoginGraceMs, [host, instance, boundMs] {
        return NetworkServices().NamedInstancePort(host, kBrowserPort, instance, boundMs);
    });
    // A name that does not resolve (-1) is the driver's to report ("Server ... not found").
    if (port && *port != 0)
        return true;
    if (givenUp) {
        raiseGivenUp();
        return false;
    }
    EMSError e(UnnamedInstanceText(server, address->Host, address->Instance), 0, QStringLiteral("08001"));
    RaiseConnectionError(q, e);
    return false;
}

// The driver's Kerberos library opens the ticket cache (and the configuration, a client keytab) with
// a plain open: on a FIFO it would wait for as long as nobody writes to it, past every timeout. Such
// a file is found before the driver is called, by what the file system says of it.
bool TMSConnection::Private::kerberosFilesReadable(TLoginAttempt &attempt)
{
    if (!attempt.request.Integrated)
        return true;
    const std::optional<QString> problem = beside<QString>(QStringLiteral("Looking at the Kerberos ticket cache"),
                                                           kDiagnosisMs, [] { return NetworkServices().KerberosFilesProblem(); });
    if (!problem && givenUp)
        raiseGivenUp();
    // One that does not answer in time is left to the login's own bound.
    if (!problem || problem->isEmpty())
        return true;
    EMSError e(*problem, 0, QStringLiteral("28000"));
    RaiseConnectionError(q, e);
    return false;
}

bool TMSConnection::Private::allocateConnection(TLoginAttempt &attempt)
{
    SQLHENV env = OdbcEnvironment();
    if (!env || !SQL_SUCCEEDED(attempt.dbc->allocate(env))) {
        wipePlan(attempt.plan);
        EMSError e(QStringLiteral("The ODBC driver manager cannot make a connection."), 0, QStringLiteral("HY001"));
        RaiseConnectionError(q, e);
        return false;
    }
    SQLSetConnectAttrW(attempt.dbc->get(), SQL_ATTR_LOGIN_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeout)), 0);
    return true;
}

void TMSConnection::Private::wipePlan(TLoginPlan &plan)
{
    plan.Password.Clear();
}

// What the login changes of the process's environment while its driver call runs, and its turn to.
struct TLoginFiles
{
    std::unique_ptr<TLoginEnvironment> turn;
    std::unique_ptr<TProtocolPin> pin;
    std::unique_ptr<TPrivateFreeTdsConfig> config;
    std::unique_ptr<TPrivateDataSource> source;
};

// The private files that the plan asks for, selected, and the protocol pinned where the route cannot
// name it: a login that changes the environment waits for it to itself, the others share it.
bool TMSConnection::Private::prepareEnvironment(TLoginAttempt &attempt, TLoginFiles &files)
{
    TLoginPlan &plan = attempt.plan;
    const bool changes = !plan.FreeTdsSection.isEmpty() || !plan.PrivateEntries.empty();
    const int boundMs = loginTimeout > 0 ? loginTimeout * 1000 : 0;
    files.turn = TLoginEnvironment::Take(changes ? TLoginEnvironment::Changes : TLoginEnvironment::Reads, boundMs);
    if (!files.turn) {
        wipePlan(plan);
        EMSError e(QStringLiteral("Login timeout expired (") + QString::number(loginTimeout)
                       + QStringLiteral(" s) connecting to ") + server
                       + QStringLiteral(": another login of this program held the driver's configuration for that long"),
                   0, QStringLiteral("HYT00"));
        RaiseConnectionError(q, e);
        return false;
    }
    // Whatever the route: the environment's TDSVER would win over the connection string's version.
    files.pin = std::make_unique<TProtocolPin>();
    const char *unwritable = "driver configuration file";
    try {
        if (!plan.FreeTdsSection.isEmpty())
            files.config = std::make_unique<TPrivateFreeTdsConfig>(plan.FreeTdsSection, plan.FreeTdsEntries);
        unwritable = "data source file";
        if (plan.Route == TLoginPlan::rtDataSource && !plan.PrivateEntries.empty())
            files.source = std::make_unique<TPrivateDataSource>(plan.DataSourceName, plan.PrivateEntries);
    } catch (EDatabaseError &) {
        wipePlan(plan);
        EMSError e(QStringLiteral("The login cannot be passed to the ODBC driver: no private ") + QLatin1String(unwritable)
                       + QStringLiteral(" can be written."),
                   0, QStringLiteral("HY000"));
        RaiseConnectionError(q, e);
        return false;
    }
    return true;
}

// The driver's login, on the driver thread, with the private files that the plan asks for in place
// while it runs. The work owns everything that it hands the driver (the files too): a login given up
// (past the login timeout, or by the user) may still return, and gives its handle back then.
bool TMSConnection::Private::connectDriver(TLoginAttempt &attempt)
{
    TLoginFiles files;
    if (!prepareEnvironment(attempt, files))
        return false;
    std::function<SQLRETURN()> call = driverLogin(attempt);
    std::shared_ptr<const TPrivateFile> config = files.config ? files.config->File() : nullptr;
    std::shared_ptr<const TPrivateFile> source = files.source ? files.source->File() : nullptr;
    auto rc = std::make_shared<SQLRETURN>(SQL_ERROR);
    const std::shared_ptr<TDriverJob> job =
        callThread().Start([call = std::move(call), rc, config, source] { *rc = call(); });
    TServerWait::TSettings settings = waitSettings(QStringLiteral("Waiting for ") + server,
                                                   loginTimeout > 0 ? loginTimeout * 1000 + kLoginGraceMs : 0);
    settings.ShownBoundMs = loginTimeout * 1000;
    TServerWait serverWait(job, std::move(settings));
    if (!job->WaitFor(kQuickCallMs))
        wait(serverWait);
    else
        serverWait.Step();
    attempt.end = serverWait.End();
    attempt.elapsedMs = serverWait.ElapsedMs();
    givenUp = serverWait.GivenUp();
    if (attempt.end == TServerWait::weFinished) {
        attempt.rc = *rc;
        return true;
    }
    // The login goes on alone on the driver thread; its handle is given back when it returns (and
    // logged out first, should it have logged in after all).
    std::shared_ptr<TConnectionHandle> dbc = std::move(attempt.dbc);
    attempt.dbc = std::make_shared<TConnectionHandle>();
    retireDriver([dbc, rc] {
        if (SQL_SUCCEEDED(*rc))
            dbc->setConnected();
        dbc->reset();
    });
    return true;
}

// The driver call of the plan's route, as a work that owns its texts.
std::function<SQLRETURN()> TMSConnection::Private::driverLogin(TLoginAttempt &attempt)
{
    TLoginPlan &plan = attempt.plan;
    const std::shared_ptr<TConnectionHandle> dbc = attempt.dbc;
    if (plan.Route == TLoginPlan::rtConnectionString) {
        auto text = std::make_shared<TWideText>(ConnectionText(plan));
        const bool holdsPassword = plan.PasswordLast;
        wipePlan(plan);
        return [dbc, text, holdsPassword] {
            const SQLRETURN rc = SQLDriverConnectW(dbc->get(), nullptr, text->data(),
                                                   static_cast<SQLSMALLINT>(text->length()), nullptr, 0, nullptr,
                                                   SQL_DRIVER_NOPROMPT);
            // The driver manager's own copies of the text (and of the password alone), as UTF-8,
            // are given back unwiped on this thread: overwritten here, before anything else takes
            // their place.
            if (holdsPassword)
                ScrubFreedBlocks(1, size_t(text->length()) * 4 + 64);
            return rc;
        };
    }
    if (!plan.Database.isEmpty()) {
        TWideText catalog(plan.Database);
        SQLSetConnectAttrW(dbc->get(), SQL_ATTR_CURRENT_CATALOG, catalog.data(), SQL_NTS);
    }
    auto source = std::make_shared<TWideText>(plan.DataSourceName);
    auto user = std::make_shared<TWideText>(plan.Username);
    auto secret = std::make_shared<TWideText>(plan.Password.Reveal().View());
    wipePlan(plan);
    return [dbc, source, user, secret] {
        return SQLConnectW(dbc->get(), source->data(), static_cast<SQLSMALLINT>(source->length()), user->data(),
                           static_cast<SQLSMALLINT>(user->length()), secret->data(),
                           static_cast<SQLSMALLINT>(secret->length()));
    };
}

void TMSConnection::Private::raiseGivenUp()
{
    EMSError e(QStringLiteral("The login to ") + server + QStringLiteral(" was given up after ") + WaitedSeconds(givenUpAfterMs),
               0, QStringLiteral("HY008"));
    try {
        RaiseConnectionError(q, e);
    } catch (const EMSError &) {
    }
    // The user's own Cancel: its entry, and no box.
    vcl::Abort();
}

// The failed login said in one message: what the driver said (in plain words), with the cause that
// the TLS probe or the Kerberos diagnosis found in front, standing in for the driver's lines.
void TMSConnection::Private::reportLoginFailure(TLoginAttempt &attempt)
{
    if (attempt.end == TServerWait::weFinished) {
        std::vector<TMSErrorRecord> records = ReadDiagnostics(SQL_HANDLE_DBC, attempt.dbc->get());
        // Given back before the probes below, which may take seconds.
        attempt.dbc->reset();
        EMSError e(explainLoginFailure(attempt, std::move(records)));
        RaiseConnectionError(q, e);
        return;
    }
    if (givenUp) {
        givenUpAfterMs = attempt.elapsedMs;
        raiseGivenUp();
    }
    EMSError e(QStringLiteral("Login timeout expired (") + QString::number(loginTimeout)
                   + QStringLiteral(" s) connecting to ") + server + QStringLiteral(": the driver's login did not end within ")
                   + WaitedSeconds(attempt.elapsedMs) + QStringLiteral(" and was given up"),
               0, QStringLiteral("HYT00"));
    RaiseConnectionError(q, e);
}

std::vector<TMSErrorRecord> TMSConnection::Private::explainLoginFailure(const TLoginAttempt &attempt,
                                                                       std::vector<TMSErrorRecord> records)
{
    if (records.empty())
        records.push_back({QStringLiteral("08001"), 0, QStringLiteral("The ODBC driver could not connect and gave no reason.")});
    const bool integrated = attempt.request.Integrated;
    // The driver says no more than that the connection failed; when TLS is why, the probe finds out
    // how (the server's demand, the handshake, the certificate), and that is what the message says.
    std::optional<TMSErrorRecord> why;
    if (attempt.probeTarget && MayBeEncryptionFailure(records))
        why = encryptionCause(*attempt.probeTarget);
    TFailureContext context;
    context.Call = TFailureContext::ckLogin;
    context.Server = server;
    context.Integrated = integrated;
    context.LoginTimeout = loginTimeout;
    const bool reachedNoServer = LoginReachedNoServer(records);
    std::vector<TMSErrorRecord> shown = WordDriverMessages(std::move(records), context);
    if (why) {
        // The driver's lines only say that the connection ended, in words that would contradict the
        // cause: the cause stands for them; the server's own messages stay.
        shown.erase(std::remove_if(shown.begin(), shown.end(), [](const TMSErrorRecord &r) { return IsDriverRecord(r); }),
                    shown.end());
        shown.insert(shown.begin(), *why);
        return shown;
    }
    if (integrated && !reachedNoServer)
        shown = ExplainIntegratedLoginFailure(std::move(shown), kerberosCause(attempt));
    return shown;
}

std::optional<TMSErrorRecord> TMSConnection::Private::encryptionCause(const std::pair<QString, int> &target)
{
    const bool checking = !caFile.isEmpty() && encryption != TEncryption::Off;
    const QString host = target.first;
    const int port = target.second;
    const uint8_t level = PreloginLevel(encryption);
    const QString ca = checking ? caFile : QString();
    const int bound = probeBound(kFailureProbeMs, loginTimeout);
    const std::optional<TEncryptionProbe> probe = beside<TEncryptionProbe>(
        QStringLiteral("Asking ") + server + QStringLiteral(" why the login failed"), bound + kLoginGraceMs,
        [host, port, level, ca, bound] { return NetworkServices().ProbeEncryption(host, port, level, true, ca, bound); });
    if (!probe)
        return std::nullopt;
    return ExplainEncryptionFailure(*probe, encryption, server);
}

// The driver only says that the login failed; the ticket cache and the KDC say why. An alias or data
// source hides the host and port under which the driver asked for the server's ticket: then only the
// ticket cache is looked at.
TKerberosProblem TMSConnection::Private::kerberosCause(const TLoginAttempt &attempt)
{
    const QString principal = isDirect(attempt.request) ? IntegratedServicePrincipal(server) : QString();
    const std::optional<TKerberosProblem> problem = beside<TKerberosProblem>(
        QStringLiteral("Asking Kerberos why the login to ") + server + QStringLiteral(" failed"), kDiagnosisMs,
        [principal] { return NetworkServices().DiagnoseIntegratedLogin(principal); });
    return problem.value_or(TKerberosProblem{});
}

// The login went through: the connection's state, what the server told of itself, the account and
// what protects the link.
void TMSConnection::Private::opened(TLoginAttempt &attempt)
{
    // The login's own notes (database context changed to master, language set) are not raised as
    // messages: they come with every login, say nothing that the "Connected to" entry does not, and
    // the data access layer that the program was built on did not raise them either.
    attempt.dbc->setConnected();
    dbc = std::move(attempt.dbc);
    connected = true;
    linkLost = false;
    linkAbandoned = false;

    SQLWCHAR version[64] = {};
    SQLSMALLINT versionLength = 0;
    if (SQL_SUCCEEDED(SQLGetInfoW(dbc->get(), SQL_DBMS_VER, version, sizeof version, &versionLength)))
        dbmsVersion = fromWide(version, std::min<int>(versionLength / int(sizeof(SQLWCHAR)), 63));
    loginAccount = attempt.request.Integrated ? integratedAccount() : username;
    linkProtection = TLinkProtection::Unknown;
    if (attempt.probeTarget)
        linkProtection = protection(*attempt.probeTarget);
}

QString TMSConnection::Private::integratedAccount()
{
    const std::optional<QString> principal = beside<QString>(
        QStringLiteral("Reading the Kerberos ticket cache"), kDiagnosisMs,
        [] { return NetworkServices().DefaultKerberosPrincipal(); });
    ticketPrincipal = principal.value_or(QString());
    return FormatLoginAccount(OperatingSystemUser(), ticketPrincipal);
}

TLinkProtection TMSConnection::Private::protection(const std::pair<QString, int> &target)
{
    const QString host = target.first;
    const int port = target.second;
    const uint8_t level = PreloginLevel(encryption);
    const int bound = probeBound(kProtectionProbeMs, loginTimeout);
    const std::optional<TEncryptionProbe> probe = beside<TEncryptionProbe>(
        QStringLiteral("Asking ") + server + QStringLiteral(" what protects the connection"), bound + kLoginGraceMs,
        [host, port, level, bound] { return NetworkServices().ProbeEncryption(host, port, level, false, QString(), bound); });
    return probe ? ProtectionOf(*probe, encryption) : TLinkProtection::Unknown;
}

// A link that breaks inside the after-connect steps (in the requery that they start) is closed once
// they are done, so that they run to their end on a connection that is still open and the history
// reads: the error, "Connected to", "Disconnect from".
void TMSConnection::Private::runAfterConnect()
{
    inAfterConnect = true;
    try {
        if (q->AfterConnect)
            q->AfterConnect(q);
    } catch (...) {
        inAfterConnect = false;
        if (linkLost)
            q->Close();
        throw;
    }
    inAfterConnect = false;
    if (linkLost)
        q->Close();
}

} // namespace db
