#pragma once

#include "HistoryEntry.h"
#include "KillRecord.h"
#include "platform/win/WinTypes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace db {
class TMSConnection;
class TSecret;
class TLoginPrompt;
class TMSQuery;
class TDataSet;
class TDataSource;
class TVirtualTable;
class EMSError;
class ISortMarkers;
} // namespace db

class TKillFollowUp;
class TMessageCapture;
struct TConfirmedSession;

// The data module: the connection, the event history, the process list and the killing of processes.
// It never calls the forms; it tells the main window of changes through the two registered messages.
class TDM : public QObject
{
    Q_OBJECT
public:
    explicit TDM(QObject *owner = nullptr);
    ~TDM() override;

    // Components, found by name through vcl::FindComponent as well.
    db::TMSConnection *MainConnection = nullptr;
    db::TLoginPrompt *ConnectDialog = nullptr; // null in a program without windows
    db::TMSQuery *ExecQurey = nullptr;
    db::TMSQuery *ProcessQuery = nullptr;
    db::TDataSource *ProcessSource = nullptr;
    db::TVirtualTable *HistoryTable = nullptr;
    // What follows the program's kills: rollbacks under way, and what each kill did to its chain.
    TKillFollowUp *KillFollowUp = nullptr;
    // While set, the connection's messages that it is for go to it instead of the history.
    TMessageCapture *MessageCapture = nullptr;

    // Connection state, read by the forms.
    HWND MainWindow = nullptr;
    bool WindowsAuth = false;
    bool Connected = false;
    QString UserName;
    QString ServerName;
    // Settings from outside the program that could not be taken, one line each, for the main
    // routine to show once the main window is up.
    QStringList SettingProblems;
    // While set, asked of each connection error before its entry is written: true keeps a refusal
    // that the history already holds out of it (the Blocking page's readings, TRepeatedRefusals).
    std::function<bool(const QString &entryText)> IsRepeatedError;

    // Connection.
    void Connect();
    void Disconnect();
    void ExecScalar(const QString &statement, QVariant &value);
    // Sets the next Connect up for a server chosen elsewhere in the program (the Servers page): its
    // name, the authentication and, for SQL Server authentication, the login and its password, which
    // the login dialog then offers instead of what it remembers. Only while disconnected.
    void OfferLogin(const QString &server, bool windowsAuth, const QString &username, const db::TSecret &password);
    // What protects the open connection's link, in one line for the user; empty when closed.
    QString EncryptionText() const;

    // Event history. msgType: a THistoryMsgType, stored as it is.
    void AddHistory(int msgType, const QString &text, const QString &userName, const QString &serverName,
                    const QString &dbName);

    // Process list.
    void RequeryQuery(db::TDataSet *DataSet);
    // The sort markers of the process grid as the process query's order text.
    void GetSortString(const db::ISortMarkers *Grid, QString &SortText);

    // Process termination.
    void KillCurrentProcess();
    void KillBlockingProcesses();
    // The kill entry and statement for the current row of ProcessQuery, without reading the list again.
    void KillCurrentRow();
    // A kill that a confirmation box asked for: the spid is killed as KillCurrentProcess does only
    // while it is still the session confirmed (the same login time and login, read right before);
    // otherwise the history gets one note and nothing is killed. The list is read again either way.
    void KillConfirmedProcess(const TConfirmedSession &confirmed);

    // Handlers, called by the components.
    void MainConnectionAfterConnect(QObject *Sender);
    void MainConnectionBeforeDisconnect(QObject *Sender);
    void MainConnectionError(QObject *Sender, db::EMSError &E, bool &Fail);
    void MainConnectionInfoMessage(QObject *Sender, db::EMSError &E);
    void DataModuleCreate(QObject *Sender);
    void DataModuleDestroy(QObject *Sender);

signals:
    // The connection has opened (before the refresh that reads the list on it), or is closing (after
    // the refresh that read the list on it the last time).
    void ConnectionOpened();
    void ConnectionClosed();
    // A kill statement went to the server, after its history entry.
    void ProcessKilled(const TKillRecord &kill);

private:
    void CreateComponents();
    void CreateConnectionComponents();   // DModuleConnection.cpp
    void CreateProcessComponents();      // DModuleProcess.cpp
    void SendRefreshNotification();
    // DModuleConnection.cpp: "TARNWICK\\alice (alice@TARNWICK.TEST)", the server's name for the
    // Windows-authentication login beside the ticket's principal.
    QString IntegratedAccount();
    void CloseConnection();              // DModuleConnection.cpp: closes MainConnection when it exists
    // DModuleProcess.cpp: the process query that the connected server's generation understands.
    void SelectProcessStatement(int serverMajorVersion);
    // RequeryQuery's own steps, without what follows a reading of the process list.
    void ReadAgain(db::TDataSet *DataSet);
    // DModuleProcess.cpp: the blocked row whose blocker kill-all kills next, skipping blockers that
    // roll back from an earlier kill of this program (noted once); false when there is none.
    bool NextToUnblock(qint32 &blocker, qint32 &blocked);
};

// The application's single data module, as the forms reach it.
extern TDM *DM;
