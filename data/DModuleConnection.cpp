// Connection part of the data module: the connection, its login dialog, the version query and the
// connection's events, which keep Connected, UserName and ServerName and write the history.
#include "DModule.h"
#include "HistoryText.h"
#include "TimeoutSettings.h"
#include "EncryptionSettings.h"
#include "ConnectionEnvironment.h"
#include "ServerText.h"
#include "KillFollowUp.h"
#include "MessageCapture.h"

#include "platform/db/ClientAliases.h"
#include "platform/db/LoginAccount.h"
#include "platform/db/LoginPrompt.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSError.h"
#include "platform/db/MSQuery.h"

void TDM::CreateConnectionComponents()
{
    MainConnection = new db::TMSConnection(this);
    MainConnection->setObjectName(QStringLiteral("MainConnection"));

    // The settings that may come from outside the program, read once, now.
    const TConnectionEnvironment env = ReadConnectionEnvironment();

    // The login dialog, when the program has windows (the platform's login prompt); a server or user
    // given from outside wins over the one the dialog remembers.
    db::TLoginPromptSettings prompt;
    prompt.Caption = QStringLiteral("Соединение");
    prompt.UsernameLabel = QStringLiteral("Имя");
    prompt.PasswordLabel = QStringLiteral("Пароль");
    prompt.ServerLabel = QStringLiteral("Сервер");
    prompt.ConnectButton = QStringLiteral("Соединить");
    prompt.CancelButton = QStringLiteral("Отмена");
    prompt.SavePassword = true;
    prompt.StoreLogInfo = true;
    prompt.Retries = 3;
    prompt.UsernameGiven = env.UsernameGiven;
    prompt.ServerGiven = env.ServerGiven;
    prompt.BrowseAddress = env.BrowseAddress;
    prompt.BrowsePort = env.BrowsePort;
    prompt.FreeTdsAliases = db::IsFreeTdsDriver(env.Driver);
    ConnectDialog = db::CreateLoginPrompt(this, prompt);
    if (ConnectDialog)
        ConnectDialog->setObjectName(QStringLiteral("ConnectDialog"));

    MainConnection->SetDatabase(QStringLiteral("master"));
    MainConnection->SetAuthentication(db::auServer);
    MainConnection->SetApplicationName(QStringLiteral("Tarnwick"));
    MainConnection->SetUsername(env.Username);
    MainConnection->SetPassword(env.Password);
    MainConnection->SetServer(env.Server);
    MainConnection->SetDriver(env.Driver);
    MainConnection->SetLoginPrompt(true);
    MainConnection->SetConnectDialog(ConnectDialog);

    const TTimeoutSettings timeouts = ReadTimeoutSettings();
    MainConnection->SetLoginTimeout(timeouts.LoginTimeout);
    MainConnection->SetQueryTimeout(timeouts.QueryTimeout);
    MainConnection->SetCancelTimeout(timeouts.CancelTimeout);
    const TEncryptionSettings encryption = ReadEncryptionSettings();
    MainConnection->SetEncryption(encryption.Encryption);
    MainConnection->SetCaFile(encryption.CaFile);
    SettingProblems = timeouts.Problems + encryption.Problems;
    for (const QString &problem : SettingProblems)
        qWarning("%s", qPrintable(problem));

    MainConnection->AfterConnect = [this](QObject *sender) { MainConnectionAfterConnect(sender); };
    MainConnection->BeforeDisconnect = [this](QObject *sender) { MainConnectionBeforeDisconnect(sender); };
    MainConnection->OnError = [this](QObject *sender, db::EMSError &e, bool &fail) { MainConnectionError(sender, e, fail); };
    MainConnection->OnInfoMessage = [this](QObject *sender, db::EMSError &e) { MainConnectionInfoMessage(sender, e); };

    ExecQurey = new db::TMSQuery(this);
    ExecQurey->setObjectName(QStringLiteral("ExecQurey"));
    ExecQurey->SetConnection(MainConnection);
    MainConnection->RegisterDataSet(ExecQurey);
}

void TDM::CloseConnection()
{
    if (MainConnection)
        MainConnection->Close();
}

void TDM::Connect()
{
    MainConnection->SetAuthentication(WindowsAuth ? db::auWindows : db::auServer);
    MainConnection->SetLoginPrompt(!WindowsAuth);
    MainConnection->Open();
}

void TDM::OfferLogin(const QString &server, bool windowsAuth, const QString &username, const db::TSecret &password)
{
    if (Connected)
        return;
    WindowsAuth = windowsAuth;
    MainConnection->SetServer(server);
    if (!windowsAuth) {
        MainConnection->SetUsername(username);
        MainConnection->SetPassword(password);
    }
    if (ConnectDialog)
        ConnectDialog->OfferConnectionOnce();
}

void TDM::Disconnect()
{
    MainConnection->Close();
}

void TDM::ExecScalar(const QString &statement, QVariant &value)
{
    ExecQurey->Close();
    ExecQurey->SetSQL(QStringList());
    ExecQurey->SetSQL(QStringList{statement});
    try {
        ExecQurey->Open();
        value = ExecQurey->Fields(0).AsVariant();
    } catch (...) {
        ExecQurey->Close();
        throw;
    }
    ExecQurey->Close();
}

QString TDM::EncryptionText() const
{
    // Connected, not the connection's own state: the before-disconnect refresh clears the text.
    if (!Connected)
        return QString();
    const bool checked = MainConnection->Encryption() != db::TEncryption::Off;
    return db::LinkProtectionText(MainConnection->LinkProtection(), checked ? MainConnection->CaFile() : QString());
}

void TDM::MainConnectionAfterConnect(QObject *)
{
    // The server told its version at login; the process list must be the one it understands before
    // the refresh below reads it.
    SelectProcessStatement(MainConnection->ServerMajorVersion());
    // With Windows authentication the connection's Username took no part in the login: the entry
    // names the account that did log in, as the server sees it, beside the ticket's principal.
    UserName = MainConnection->Authentication() == db::auWindows ? IntegratedAccount() : MainConnection->LoginAccount();
    ServerName = MainConnection->Server();
    Connected = true;
    KillFollowUp->ConnectionChanged();
    emit ConnectionOpened();
    SendRefreshNotification();
    AddHistory(hmProgramEvent,
               QStringLiteral("Connected to ") + ServerName + QStringLiteral(". User ") + UserName + QStringLiteral("."),
               UserName, ServerName, QString());
}

QString TDM::IntegratedAccount()
{
    // The login's name is the server's text: shown as it is, with nothing in it that could read as
    // the program's own words.
    QString login;
    try {
        QVariant value;
        ExecScalar(QStringLiteral("select SUSER_SNAME()"), value);
        login = ServerTextLine(value.toString(), 128);
    } catch (const db::EMSError &) {
        // Its entry is written; a lost link ends the steps as any of their statements would.
        if (MainConnection->LinkLost())
            throw;
    }
    if (login.isEmpty())
        return MainConnection->LoginAccount();
    return db::FormatLoginAccount(login, MainConnection->TicketPrincipal());
}

void TDM::MainConnectionBeforeDisconnect(QObject *)
{
    // Nothing of this connection is asked after from here on, the closing refresh included.
    KillFollowUp->ConnectionChanged();
    AddHistory(hmProgramEvent,
               QStringLiteral("Disconnect from ") + ServerName + QStringLiteral(". User ") + UserName + QStringLiteral("."),
               UserName, ServerName, QString());
    UserName.clear();
    ServerName.clear();
    Connected = false;
    SendRefreshNotification();
    emit ConnectionClosed();
}

namespace {
QStringList messageTexts(const db::EMSError &e)
{
    QStringList texts;
    for (const db::TMSErrorRecord &r : e.Records())
        texts << r.Message;
    return texts;
}
} // namespace

void TDM::MainConnectionError(QObject *, db::EMSError &E, bool &Fail)
{
    // The answer the program's own question expected (a rollback that is not in progress) is no error.
    if (MessageCapture && MessageCapture->Take(E.Records())) {
        Fail = false;
        return;
    }
    // The message box shows every message of the call; the entry what its size holds.
    const QString text = HistoryMessageText(messageTexts(E));
    if (IsRepeatedError && IsRepeatedError(text))
        return;
    AddHistory(hmConnectionError, text, UserName, ServerName, QString());
}

void TDM::MainConnectionInfoMessage(QObject *, db::EMSError &E)
{
    if (MessageCapture && MessageCapture->Take(E.Records()))
        return;
    AddHistory(hmServerMessage, HistoryMessageText(messageTexts(E)), UserName, ServerName, QString());
}
