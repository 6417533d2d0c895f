#pragma once

#include "Encryption.h"
#include "MSError.h"
#include "Secret.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include <sql.h>
#include <sqlext.h>

namespace db {

class IServerWaitHook;
class TDataSet;
class TLoginPrompt;

enum TMSAuthentication { auWindows, auServer };

// A connection to Microsoft SQL Server over ODBC (the FreeTDS driver unless another is named),
// with the events and settings that the program relies on.
//
// Threads: a connection belongs to the thread that made it, and only that thread may use it (its
// settings, events, datasets and statements); its events run there. Any thread may own one: a
// connection of a worker thread waits for the server plainly, within its bounds. Every call that
// waits on the server (a login, a statement's execution, fetch or further results) runs on a driver
// thread of the connection's own while the owning thread waits for it, through a wait hook where
// one is installed (SetWaitHook: the main window's box with a Cancel button).
class TMSConnection : public QObject
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject *Sender)>;
    using TConnectionErrorEvent = std::function<void(QObject *Sender, EMSError &E, bool &Fail)>;
    using TInfoMessageEvent = std::function<void(QObject *Sender, EMSError &E)>;

    explicit TMSConnection(QObject *owner = nullptr);
    ~TMSConnection() override;

    // Settings.
    QString Database() const;
    void SetDatabase(const QString &database);
    TMSAuthentication Authentication() const;
    void SetAuthentication(TMSAuthentication authentication); // a change closes an open connection first
    QString ApplicationName() const;                          // Options.ApplicationName
    void SetApplicationName(const QString &name);
    QString Username() const;
    void SetUsername(const QString &user);
    // The password, masked in a secret of the connection's own (Secret.h): kept for the rest of the
    // run, so that the login dialog offers it again, until it is replaced or the connection is
    // destroyed, when it is overwritten. A caller that sets it from a text wipes its own text
    // afterwards (WipeText).
    const TSecret &Password() const;
    void SetPassword(const TSecret &password);
    void SetPassword(const QString &password);
    QString Server() const;
    void SetServer(const QString &server);
    bool LoginPrompt() const;
    void SetLoginPrompt(bool prompt);
    TLoginPrompt *ConnectDialog() const;
    void SetConnectDialog(TLoginPrompt *dialog);
    // The ODBC driver: a path to a driver library or a registered driver name.
    QString Driver() const;
    void SetDriver(const QString &driver);
    // TLS: the level, and the certificates to trust (empty: the certificate is not checked).
    TEncryption Encryption() const;
    void SetEncryption(TEncryption encryption);
    QString CaFile() const;
    void SetCaFile(const QString &caFile);

    // Events.
    TNotifyEvent AfterConnect;
    TNotifyEvent BeforeDisconnect;
    TConnectionErrorEvent OnError;
    TInfoMessageEvent OnInfoMessage;

    bool Connected() const;
    // Shows the login dialog when a login is prompted, opens the connection, then raises AfterConnect.
    // Nothing happens when it is already open. A cancelled dialog ends it with vcl::EAbort.
    void Open();
    // Closes every bound dataset, raises BeforeDisconnect while still open, closes the datasets
    // again and then the connection. Nothing happens when it is closed.
    void Close();
    // Opens the connection with the current settings, without the dialog; raises AfterConnect.
    // The login dialog calls this for each attempt.
    void DoConnect();

    // Runs one statement as a command without parameters; its results are read and dropped.
    void ExecSQL(const QString &statement);

    // What the server reported of itself at login (ODBC SQL_DBMS_VER, such as "08.00.2039"); empty when closed.
    QString DbmsVersion() const;
    int ServerMajorVersion() const; // 0 when unknown
    // What protects the open connection's link, from the server's pre-login answer; Unknown when
    // closed or not found out.
    TLinkProtection LinkProtection() const;

    // The account that the open connection logged in with: Username with SQL Server authentication;
    // with Windows authentication the operating-system account and its Kerberos principal, since
    // Username takes no part in that login. Empty when closed.
    QString LoginAccount() const;
    // With Windows authentication the Kerberos principal of the ticket that logged in
    // ("alice@EXAMPLE.ORG"); empty otherwise, and when closed.
    QString TicketPrincipal() const;
    // Seconds that a login may take before the driver gives up (15 unless set).
    int LoginTimeout() const;
    void SetLoginTimeout(int seconds);
    // Seconds that a statement may wait for the server before it is cancelled (30 unless set; 0: no
    // limit). A server that acknowledges the cancel keeps the connection; one that does not answer
    // it within as long again loses it.
    int QueryTimeout() const;
    void SetQueryTimeout(int seconds);
    // Seconds that the server may take to answer a statement's cancel (after its timeout, or the
    // user's Cancel) before the link is taken as lost (5 unless set; at least 1).
    int CancelTimeout() const;
    void SetCancelTimeout(int seconds);

    // How the owning thread waits for the server: null (the default) blocks it plainly. Not owned;
    // the hook must outlive the connection or be removed first.
    void SetWaitHook(IServerWaitHook *hook);
    IServerWaitHook *WaitHook() const;
    // A call of this connection is being waited for (the hook's event loop runs): nothing may use the
    // connection until it ends; whatever tries is ended by a silent abort.
    bool Waiting() const;
    // From any thread: gives up the wait on the server that runs now, if any, and every later one,
    // until AllowWaits. For a worker's connection whose server is removed or whose program ends: the
    // worker is free at once. A statement is cancelled and its call abandoned without waiting for the
    // cancel's answer (the link counts as lost: "Query cancelled after 0.4 s, and the connection to X
    // given up"), a login abandoned; the entry and a silent abort as after the user's Cancel. An
    // abandoned call ends on its driver thread alone (TDriverThread::RetiredRunning counts them).
    void StopWaits();
    void AllowWaits();
    // The link broke while the connection was open: its error has been reported (one entry) and the
    // connection closes, or has closed, with it; true until the next login. Callers that show errors
    // in a pane of their own instead of a box let such an error go on (EMSError::LinkLost says it of
    // the error itself), so that the incident gets its one box.
    bool LinkLost() const;

    // For datasets that run on this connection.
    SQLHDBC Handle() const;
    // Runs call, a driver call on stmt that may wait on the server (executing a statement, fetching
    // rows, moving to the next result), on the connection's driver thread, and waits for it within
    // the statement timeout; then Check()s its outcome. A call past its timeout, or that the user
    // gives up, is cancelled; one whose cancel the server does not answer within CancelTimeout loses
    // the link. Every message says how long it waited. A user's Cancel writes its entry and ends with
    // a silent abort. call must own what it uses beyond stmt (a call given up may return later).
    SQLRETURN Wait(SQLHSTMT stmt, std::function<SQLRETURN()> call);
    // What every statement handle of this connection gets before it runs: the text as it stands
    // (no escape clauses rewritten) and the statement timeout.
    void PrepareStatement(SQLHSTMT stmt) const;
    // Turns the outcome of an ODBC call into events and exceptions: an error raises OnError and then,
    // unless the handler cleared Fail, throws it; SQL_SUCCESS_WITH_INFO raises OnInfoMessage.
    // Returns rc for every outcome that is not an error.
    SQLRETURN Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);
    void RegisterDataSet(TDataSet *dataSet);
    void UnregisterDataSet(TDataSet *dataSet);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace db
