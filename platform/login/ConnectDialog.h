#pragma once

#include "ServerList.h"

#include "platform/db/LoginPrompt.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace db {

class TMSConnection;
class TMSConnectForm;

// The login dialog of a TMSConnection: shown by the connection's Open when a login is prompted, it
// tries the login itself (TMSConnection::DoConnect), up to Retries times in one showing, and
// remembers the user name and server of a successful login (never the password).
class TMSConnectDialog : public TLoginPrompt
{
    Q_OBJECT
public:
    enum TLabelSet { lsEnglish, lsRussian };

    explicit TMSConnectDialog(QObject *owner = nullptr);
    ~TMSConnectDialog() override;

    QString Caption() const { return m_texts.Caption; }
    void SetCaption(const QString &text) { m_texts.Caption = text; }
    QString UsernameLabel() const { return m_texts.UsernameLabel; }
    void SetUsernameLabel(const QString &text) { m_texts.UsernameLabel = text; }
    QString PasswordLabel() const { return m_texts.PasswordLabel; }
    void SetPasswordLabel(const QString &text) { m_texts.PasswordLabel = text; }
    QString ServerLabel() const { return m_texts.ServerLabel; }
    void SetServerLabel(const QString &text) { m_texts.ServerLabel = text; }
    QString ConnectButton() const { return m_texts.ConnectButton; }
    void SetConnectButton(const QString &text) { m_texts.ConnectButton = text; }
    QString CancelButton() const { return m_texts.CancelButton; }
    void SetCancelButton(const QString &text) { m_texts.CancelButton = text; }
    // Sets all six texts to those of the set.
    TLabelSet LabelSet() const { return m_labelSet; }
    void SetLabelSet(TLabelSet set);

    int Retries() const { return m_retries; }
    void SetRetries(int retries) { m_retries = retries; }
    // The password field shows the connection's password (when the user name stays the same).
    bool SavePassword() const { return m_savePassword; }
    void SetSavePassword(bool save) { m_savePassword = save; }
    // The last user name and server of a successful login are kept from one run to the next.
    bool StoreLogInfo() const { return m_storeLogInfo; }
    void SetStoreLogInfo(bool store) { m_storeLogInfo = store; }

    // Values given from outside the program win: a given user name or server is offered as the
    // connection holds it, and only what is not given is taken from what is remembered.
    void SetGivenFromOutside(bool username, bool server)
    {
        m_usernameGiven = username;
        m_serverGiven = server;
    }

    void OfferConnectionOnce() override { m_offerOnce = true; }

    // Where the server list comes from; by default this computer's aliases only, with no discovery on
    // the network until the program names the SQL Server Browser's address and port.
    void SetServerListSources(const TServerListSources &sources) { m_sources = sources; }
    const TServerListSources &ServerListSources() const { return m_sources; }

    // One showing: true when the connection opened from it. A cancel, or the last failed attempt,
    // sets the connection's user name, password and server back and gives false.
    bool Execute(TMSConnection *connection) override;

    // The window while it is shown (for tests and for whoever wants to look at it), else null.
    TMSConnectForm *Form() const { return m_form; }

    // What is remembered of the last successful login, per user and per program (QSettings under the
    // organization and application names that the program gave QCoreApplication).
    struct TRemembered
    {
        std::optional<QString> Username;
        std::optional<QString> Server;
    };
    static TRemembered Remembered();
    static void Remember(const QString &username, const QString &server);
    static void Forget();

private:
    void OfferRemembered(TMSConnection *connection, const QString &keptUsername) const;
    void FillForm(TMSConnectForm &form, TMSConnection *connection) const;

    struct TTexts
    {
        QString Caption, UsernameLabel, PasswordLabel, ServerLabel, ConnectButton, CancelButton;
    };
    TTexts m_texts;
    TLabelSet m_labelSet = lsEnglish;
    int m_retries = 3;
    bool m_savePassword = true;
    bool m_storeLogInfo = true;
    bool m_usernameGiven = false;
    bool m_serverGiven = false;
    bool m_offerOnce = false;
    TServerListSources m_sources;
    TMSConnectForm *m_form = nullptr;
};

// Makes this dialog the login prompt of every data module made from now on (SetLoginPromptFactory),
// with the settings that the data module gives it.
void UseConnectDialog();

} // namespace db
