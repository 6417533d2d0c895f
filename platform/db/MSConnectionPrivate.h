#pragma once

// What the connection keeps, shared by its two sources: MSConnection.cpp (settings, statements,
// events, closing) and MSConnectionLogin.cpp (the login's steps).

#include "MSConnection.h"

#include "DriverThread.h"
#include "OdbcHandle.h"
#include "Secret.h"
#include "ServerWait.h"

#include <QPointer>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace db {

class TDataSet;
class TLoginPrompt;
struct TKerberosProblem;
struct TLoginAttempt;
struct TLoginFiles;
struct TLoginPlan;

struct TMSConnection::Private
{
    explicit Private(TMSConnection *owner) : q(owner) {}
    TMSConnection *const q;

    QString database = QStringLiteral("master");
    TMSAuthentication authentication = auServer;
    QString applicationName;
    QString username = QStringLiteral("sa");
    TSecret password;
    QString server;
    QString driver;
    bool loginPrompt = true;
    QPointer<TLoginPrompt> dialog;
    int loginTimeout = 15;
    int queryTimeout = 30;
    int cancelTimeout = 5;
    TEncryption encryption = TEncryption::Default;
    QString caFile;
    TLinkProtection linkProtection = TLinkProtection::Unknown;
    IServerWaitHook *waitHook = nullptr;
    const std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    // The call being waited for, for StopWaits from another thread to wake its waiter.
    std::mutex waitedForMutex;
    std::weak_ptr<TDriverJob> waitedFor;

    // The open connection's handle, shared with the driver thread's work so that a call given up
    // keeps it until the call returns.
    std::shared_ptr<TConnectionHandle> dbc;
    std::unique_ptr<TDriverThread> driverThread;
    bool connected = false;
    bool closing = false;
    bool inAfterConnect = false;
    // A call of this connection is being waited for: nothing else may use the connection meanwhile
    // (a waiter's event loop may run handlers that would).
    bool waiting = false;
    // The link to the server broke while the connection was open: the error has been reported once;
    // everything that still runs on the connection until it is closed fails without a word.
    bool linkLost = false;
    // The call that lost the link was abandoned while it ran: the handle is the driver thread's until
    // the call returns, and nothing may call the driver on it.
    bool linkAbandoned = false;
    // Handles of lost links that statements further up the stack may still hold (an abandoned call's
    // too: its statement's handle is let go up there only after the driver thread may have been
    // done with the call); given back at the next login or at destruction, when nothing holds them.
    std::vector<std::shared_ptr<void>> abandoned;
    QString dbmsVersion;
    QString loginAccount;
    QString ticketPrincipal;
    std::vector<QPointer<TDataSet>> dataSets;

    // The host and port that a probe of the server can reach: the server named by address and
    // port (or the default port); none for client aliases and for instances found by the browser.
    std::optional<std::pair<QString, int>> probeTarget(bool viaAlias) const;

    TDriverThread &callThread();
    // Waits for a call that runs on the driver thread, through the hook when one is installed.
    void wait(TServerWait &wait);
    // The settings of every wait: what it says, its bound, the stop from another thread.
    TServerWait::TSettings waitSettings(const QString &what, int boundMs) const;
    // Gives up the driver thread while its call runs; done runs there once the call returns.
    void retireDriver(std::function<void()> done);
    // The open connection's handle becomes the driver thread's: its call was abandoned.
    void abandonLink();

    // The error path of every failed call: OnError, the close of a lost link (unless the after-connect
    // steps still run), then the error itself unless the handler cleared Fail.
    void raise(EMSError &error, bool lost);

    // The login's steps (MSConnectionLogin.cpp).
    void login();
    bool networkModuleReady();
    bool planLogin(TLoginAttempt &attempt);
    bool instanceAnswers(TLoginAttempt &attempt);
    bool kerberosFilesReadable(TLoginAttempt &attempt);
    bool allocateConnection(TLoginAttempt &attempt);
    bool prepareEnvironment(TLoginAttempt &attempt, TLoginFiles &files);
    bool connectDriver(TLoginAttempt &attempt);
    std::function<SQLRETURN()> driverLogin(TLoginAttempt &attempt);
    static void wipePlan(TLoginPlan &plan);
    void reportLoginFailure(TLoginAttempt &attempt);
    std::vector<TMSErrorRecord> explainLoginFailure(const TLoginAttempt &attempt, std::vector<TMSErrorRecord> records);
    std::optional<TMSErrorRecord> encryptionCause(const std::pair<QString, int> &target);
    TKerberosProblem kerberosCause(const TLoginAttempt &attempt);
    void opened(TLoginAttempt &attempt);
    QString integratedAccount();
    TLinkProtection protection(const std::pair<QString, int> &target);
    void runAfterConnect();
    // The user gave up the login's wait: its entry, then a silent abort.
    [[noreturn]] void raiseGivenUp();

    // Runs work on the driver thread and waits for it, at most boundMs, the hook's box saying what:
    // the work's result, or nothing when it did not end in time or the user gave it up (givenUp), and
    // the driver thread then goes on with it alone. work must own what it uses.
    template<typename T>
    std::optional<T> beside(const QString &what, int boundMs, std::function<T()> work);
    bool givenUp = false;
    qint64 givenUpAfterMs = 0;
};

// Raises the connection's OnError and then, unless the handler cleared Fail, the error itself (as the
// type that it has, so that a login setting's error still names its field).
template<typename E>
void RaiseConnectionError(TMSConnection *connection, E &error)
{
    bool fail = true;
    if (connection->OnError)
        connection->OnError(connection, error, fail);
    if (fail)
        throw error;
}

} // namespace db
