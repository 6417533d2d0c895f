#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace db {

class TMSConnection;

// What a connection asks of whoever prompts for its login: the widgets that do it live above the
// data access, so the connection knows only this.
class TLoginPrompt : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // One showing: true when the connection opened from it. A cancel, or the last failed attempt,
    // sets the connection's user name, password and server back and gives false.
    virtual bool Execute(TMSConnection *connection) = 0;
    // The next showing offers the connection's user name, password and server as they stand, instead
    // of what the prompt remembers of the last login: a server chosen elsewhere in the program.
    virtual void OfferConnectionOnce() {}
};

// What a program wants of its login prompt, in values: its texts, how often one showing tries, what it
// remembers and where its server list looks. The data module says it without knowing the dialog.
struct TLoginPromptSettings
{
    QString Caption, UsernameLabel, PasswordLabel, ServerLabel, ConnectButton, CancelButton;
    int Retries = 3;
    bool SavePassword = true; // the password field shows the connection's password
    bool StoreLogInfo = true; // the last user name and server of a successful login are kept
    // A user name or server given from outside the program wins over the remembered one.
    bool UsernameGiven = false;
    bool ServerGiven = false;
    // The server list's discovery (an address as text; an empty one discovers nothing) and whether
    // freetds.conf's servers are listed (only FreeTDS's driver reads that file).
    QString BrowseAddress;
    quint16 BrowsePort = 0;
    bool FreeTdsAliases = true;
};

// The login prompt of a program with windows: platform/login's dialog installs its maker here
// (db::UseConnectDialog) before the data module is made. Without one, CreateLoginPrompt gives null and
// a connection logs in with what it holds, as a program without windows must.
using TLoginPromptFactory = std::function<TLoginPrompt *(QObject *owner, const TLoginPromptSettings &settings)>;
void SetLoginPromptFactory(TLoginPromptFactory factory);
TLoginPrompt *CreateLoginPrompt(QObject *owner, const TLoginPromptSettings &settings);

} // namespace db
