#include "MSConnectionPrivate.h"

#include "ClientAliases.h"
#include "DataSet.h"
#include "DriverMessages.h"
#include "LoginPrompt.h"
#include "NetworkServices.h"
#include "OdbcDiagnostics.h"
#include "OdbcDriver.h"
#include "OdbcText.h"
#include "ServerName.h"

#include "platform/vcl/Exceptions.h"

#include <sqlucode.h>

#include <algorithm>

namespace db {

namespace {

// A bound on the results of one statement, for a driver that keeps saying that there are more.
constexpr int kMaxResults = 1000000;

// Whether an error says that the link to the server is gone. The SQLSTATEs are those of every
// driver (communication link failure, connection no longer usable or not open); FreeTDS reports the
// break itself under a warning's SQLSTATE with its own numbers: the connection failed or timed out
// (20002, 20003), reading or writing failed (20004, 20006), the end of the stream came early
// (20017), the stream went out of step (20020), the connection is dead (20047). A statement's
// time-out is not one by itself: when the server acknowledges the cancel that follows it, the
// connection goes on; when it does not, the call is abandoned and the link taken as lost.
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
    if (dbc == SQL_NULL_HDBC || IsAbandonedConnection(dbc))
        return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (!SQL_SUCCEEDED(SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
        return false;
    return dead == SQL_CD_TRUE;
}

// What a statement's wait that did not end by itself says: how long it waited for the statement (the
// timeout, which it waited in full, or the time until the user's Cancel) and, where it came to that,
// for the cancel's answer (its whole bound).
TMSErrorRecord unfinishedStatement(const TServerWait &wait, const QString &server, int queryTimeout, int cancelTimeout)
{
    const qint64 statementMs = wait.ElapsedMs() - wait.CancelElapsedMs();
    const QString first = wait.GivenUp()
                              ? QStringLiteral("Query cancelled after ") + WaitedSeconds(statementMs)
                              : QStringLiteral("Query timeout expired (") + QString::number(queryTimeout) + QStringLiteral(" s)");
    if (wait.End() != TServerWait::weAbandoned)
        return {wait.GivenUp() ? QStringLiteral("HY008") : QStringLiteral("HYT00"), 0, first};
    if (wait.Stopped())
        return {QStringLiteral("08S01"), 0, first + QStringLiteral(", and the connection to ") + server + QStringLiteral(" given up")};
    return {QStringLiteral("08S01"), 0,
            first + QStringLiteral("; the server did not answer the cancel within ") + QString::number(cancelTimeout)
                + QStringLiteral(" s either: the connection to ") + server + QStringLiteral(" is lost")};
}

} // namespace

std::optional<std::pair<QString, int>> TMSConnection::Private::probeTarget(bool viaAlias) const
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

TDriverThread &TMSConnection::Private::callThread()
{
    if (!driverThread)
        driverThread = std::make_unique<TDriverThread>();
    return *driverThread;
}

void TMSConnection::Private::wait(TServerWait &serverWait)
{
    struct TWaiting
    {
        bool &flag;
        explicit TWaiting(bool &f) : flag(f) { flag = true; }
        ~TWaiting() { flag = false; }
    } waitingNow(waiting);
    struct TWaitedFor
    {
        Private &d;
        TWaitedFor(Private &p, const std::shared_ptr<TDriverJob> &job) : d(p)
        {
            const std::lock_guard<std::mutex> lock(d.waitedForMutex);
            d.waitedFor = job;
        }
        ~TWaitedFor()
        {
            const std::lock_guard<std::mutex> lock(d.waitedForMutex);
            d.waitedFor.reset();
        }
    } waitedForNow(*this, serverWait.Job());
    if (waitHook)
        waitHook->Wait(serverWait);
    // A hook that returned early (its event loop was told to quit) leaves the rest to the plain wait.
    WaitPlainly(serverWait);
}

TServerWait::TSettings TMSConnection::Private::waitSettings(const QString &what, int boundMs) const
{
    TServerWait::TSettings settings;
    settings.What = what;
    settings.BoundMs = boundMs;
    settings.CancelBoundMs = cancelTimeout * 1000;
    settings.Stop = stop;
    return settings;
}

void TMSConnection::Private::retireDriver(std::function<void()> done)
{
    TDriverThread::Retire(std::move(driverThread), std::move(done));
}

void TMSConnection::Private::abandonLink()
{
    linkLost = true;
    linkAbandoned = true;
    std::shared_ptr<TConnectionHandle> handle = dbc;
    if (handle && *handle)
        MarkAbandonedConnection(handle->get());
    // Given back by whichever lets go last: the driver thread once the call returns, or this
    // connection once the statement that the call ran on is gone up its stack (at the next login or
    // at destruction). Until then the statement's handle sees the connection abandoned and leaves
    // its freeing to the connection's; were the mark lifted as the call returned, a statement let go
    // a moment later would free a handle freed with its connection already.
    const std::shared_ptr<void> giveBack(nullptr, [handle](void *) {
        if (handle && *handle) {
            UnmarkAbandonedConnection(handle->get());
            handle->reset();
        }
    });
    abandoned.push_back(giveBack);
    retireDriver([giveBack] {});
}

void TMSConnection::Private::raise(EMSError &error, bool lost)
{
    error.SetLinkLost(lost);
    bool fail = true;
    try {
        if (q->OnError)
            q->OnError(q, error, fail);
    } catch (...) {
        if (lost && !inAfterConnect)
            q->Close();
        throw;
    }
    // The connection ends closed before the error goes on, so that the program's state says so and
    // the next Connect logs in afresh. (A close that is already under way finishes by itself; inside
    // the after-connect steps the close waits until they are done.)
    if (lost && !inAfterConnect)
        q->Close();
    if (fail)
        throw error;
}

TMSConnection::TMSConnection(QObject *owner)
    : QObject(owner)
    , d(std::make_unique<Private>(this))
{
    d->driver = DefaultOdbcDriver();
}

TMSConnection::~TMSConnection()
{
    // The owner closes the connection while its handlers can still run; what is left here only
    // gives the handles back, without raising events on a half-destroyed owner.
    d->dbc.reset();
    d->abandoned.clear();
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
const TSecret &TMSConnection::Password() const { return d->password; }
void TMSConnection::SetPassword(const TSecret &password) { d->password = password; }
void TMSConnection::SetPassword(const QString &password) { d->password = TSecret(password); }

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
int TMSConnection::CancelTimeout() const { return d->cancelTimeout; }
void TMSConnection::SetCancelTimeout(int seconds) { d->cancelTimeout = std::max(1, seconds); }
void TMSConnection::SetWaitHook(IServerWaitHook *hook) { d->waitHook = hook; }
IServerWaitHook *TMSConnection::WaitHook() const { return d->waitHook; }
bool TMSConnection::Waiting() const { return d->waiting; }
void TMSConnection::StopWaits()
{
    d->stop->store(true);
    std::shared_ptr<TDriverJob> job;
    {
        const std::lock_guard<std::mutex> lock(d->waitedForMutex);
        job = d->waitedFor.lock();
    }
    if (job)
        job->Nudge();
}

void TMSConnection::AllowWaits() { d->stop->store(false); }
bool TMSConnection::LinkLost() const { return d->linkLost; }

void TMSConnection::PrepareStatement(SQLHSTMT stmt) const
{
    // The text goes to the server as it stands: the driver rewrites no escape clauses.
    SQLSetStmtAttrW(stmt, SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(SQL_NOSCAN_ON), 0);
    // The statement timeout is kept here (Wait), which cancels in time and bounds the cancel's own
    // wait; the driver's, a little later, only ends a call that was given up (the driver's own
    // cancel then waits as long again before it calls the connection dead and returns).
    const int backstop = d->queryTimeout > 0 ? d->queryTimeout + d->cancelTimeout + 1 : 0;
    SQLSetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(backstop)), 0);
}

bool TMSConnection::Connected() const
{
    return d->connected;
}

void TMSConnection::Open()
{
    if (d->connected)
        return;
    if (d->waiting)
        vcl::Abort();
    // Said before anything is asked of the user.
    if (!d->networkModuleReady())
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

void TMSConnection::Close()
{
    if (!d->connected || d->closing)
        return;
    if (d->waiting)
        vcl::Abort();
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
        if (d->linkLost && !d->linkAbandoned)
            d->abandoned.push_back(std::move(d->dbc));
        d->dbc.reset();
        d->connected = false;
        d->linkAbandoned = false;
        d->closing = false;
        d->dbmsVersion.clear();
        d->loginAccount.clear();
        d->ticketPrincipal.clear();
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
    if (d->linkLost)
        return;
    SQLHDBC dbc = Handle();
    TStatementHandle handle;
    if (!SQL_SUCCEEDED(Check(handle.allocate(dbc), SQL_HANDLE_DBC, dbc)))
        return;
    SQLHSTMT stmt = handle.get();
    PrepareStatement(stmt);

    auto text = std::make_shared<TWideText>(statement);
    SQLRETURN rc = Wait(stmt, [stmt, text] { return SQLExecDirectW(stmt, text->data(), text->length()); });
    if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE)
        return;
    for (int i = 0; i < kMaxResults; ++i) {
        rc = Wait(stmt, [stmt] { return SQLMoreResults(stmt); });
        if (rc == SQL_NO_DATA || rc == SQL_ERROR || rc == SQL_INVALID_HANDLE)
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

QString TMSConnection::TicketPrincipal() const
{
    return d->ticketPrincipal;
}

SQLHDBC TMSConnection::Handle() const
{
    // An abandoned call's handle is the driver thread's: nothing here may use it.
    if (!d->dbc || d->linkAbandoned)
        return SQL_NULL_HDBC;
    return d->dbc->get();
}

SQLRETURN TMSConnection::Wait(SQLHSTMT stmt, std::function<SQLRETURN()> call)
{
    if (d->waiting)
        vcl::Abort();
    // A link already lost (or a call already abandoned) is not asked again.
    if (d->linkLost)
        return SQL_ERROR;
    auto rc = std::make_shared<SQLRETURN>(SQL_ERROR);
    const std::shared_ptr<TDriverJob> job = d->callThread().Start([call = std::move(call), rc] { *rc = call(); });
    if (job->WaitFor(kQuickCallMs))
        return Check(*rc, SQL_HANDLE_STMT, stmt);

    TServerWait::TSettings settings = d->waitSettings(QStringLiteral("Waiting for ") + d->server, d->queryTimeout * 1000);
    // Sent from this thread while the call waits on the driver thread: the driver passes it on at once.
    settings.Cancel = [stmt] { SQLCancel(stmt); };
    TServerWait wait(job, std::move(settings));
    d->wait(wait);

    const TServerWait::TEnd end = wait.End();
    // A statement that finished just as it was cancelled stands.
    if (end == TServerWait::weFinished || ((end == TServerWait::weTimedOut || end == TServerWait::weGivenUp)
                                           && (SQL_SUCCEEDED(*rc) || *rc == SQL_NO_DATA)))
        return Check(*rc, SQL_HANDLE_STMT, stmt);
    // The driver's own words would say only that the operation was cancelled.
    if (end == TServerWait::weAbandoned)
        d->abandonLink();
    const bool lost = end == TServerWait::weAbandoned && d->connected;
    EMSError e(std::vector<TMSErrorRecord>{unfinishedStatement(wait, d->server, d->queryTimeout, d->cancelTimeout)});
    if (wait.GivenUp()) {
        // The user's own Cancel: its entry, and no box.
        try {
            d->raise(e, lost);
        } catch (const EMSError &) {
            vcl::Abort();
        }
        vcl::Abort();
    }
    d->raise(e, lost);
    return SQL_ERROR;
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

    const bool lost = d->connected && (isLinkFailure(records) || connectionDead(Handle()));
    if (lost)
        d->linkLost = true;
    TFailureContext context;
    context.Call = TFailureContext::ckStatement;
    context.Server = d->server;
    context.QueryTimeout = d->queryTimeout;
    context.LinkLost = lost;
    EMSError e(WordDriverMessages(std::move(records), context));
    d->raise(e, lost);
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
