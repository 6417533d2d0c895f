// Placeholder until the ODBC connection lands: every operation reports that it is not available.
#include "MSConnection.h"

namespace db {

struct TMSConnection::Private
{
    QString database = QStringLiteral("master");
    TMSAuthentication authentication = auServer;
    QString applicationName, username, password, server, driver;
    bool loginPrompt = true;
    TMSConnectDialog *dialog = nullptr;
};

namespace {
[[noreturn]] void unavailable()
{
    throw EDatabaseError(QStringLiteral("The server connection is not available in this build"));
}
} // namespace

TMSConnection::TMSConnection(QObject *owner) : QObject(owner), d(std::make_unique<Private>()) {}
TMSConnection::~TMSConnection() = default;
QString TMSConnection::Database() const { return d->database; }
void TMSConnection::SetDatabase(const QString &v) { d->database = v; }
TMSAuthentication TMSConnection::Authentication() const { return d->authentication; }
void TMSConnection::SetAuthentication(TMSAuthentication v) { d->authentication = v; }
QString TMSConnection::ApplicationName() const { return d->applicationName; }
void TMSConnection::SetApplicationName(const QString &v) { d->applicationName = v; }
QString TMSConnection::Username() const { return d->username; }
void TMSConnection::SetUsername(const QString &v) { d->username = v; }
QString TMSConnection::Password() const { return d->password; }
void TMSConnection::SetPassword(const QString &v) { d->password = v; }
QString TMSConnection::Server() const { return d->server; }
void TMSConnection::SetServer(const QString &v) { d->server = v; }
bool TMSConnection::LoginPrompt() const { return d->loginPrompt; }
void TMSConnection::SetLoginPrompt(bool v) { d->loginPrompt = v; }
TMSConnectDialog *TMSConnection::ConnectDialog() const { return d->dialog; }
void TMSConnection::SetConnectDialog(TMSConnectDialog *v) { d->dialog = v; }
QString TMSConnection::Driver() const { return d->driver; }
void TMSConnection::SetDriver(const QString &v) { d->driver = v; }
bool TMSConnection::Connected() const { return false; }
void TMSConnection::Open() { unavailable(); }
void TMSConnection::Close() {}
void TMSConnection::DoConnect() { unavailable(); }
void TMSConnection::ExecSQL(const QString &) { unavailable(); }
QString TMSConnection::DbmsVersion() const { return QString(); }
int TMSConnection::ServerMajorVersion() const { return 0; }
SQLHDBC TMSConnection::Handle() const { return SQL_NULL_HDBC; }
SQLRETURN TMSConnection::Check(SQLRETURN rc, SQLSMALLINT, SQLHANDLE) { return rc; }
void TMSConnection::RegisterDataSet(TDataSet *) {}
void TMSConnection::UnregisterDataSet(TDataSet *) {}

} // namespace db
