#include "ConnectDialog.h"

#include "ConnectForm.h"
#include "platform/db/LoginFailure.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSError.h"
#include "platform/db/NetworkServices.h"

#include "platform/vcl/Application.h"

#include <QLineEdit>
#include <QSettings>

#include <utility>

namespace db {

namespace {

const char kGroup[] = "ConnectDialog";
const char kUsernameKey[] = "Username";
const char kServerKey[] = "Server";

// The program's own store, under the organization and application names it gave itself.
QSettings programSettings()
{
    return QSettings();
}

} // namespace

TMSConnectDialog::TMSConnectDialog(QObject *owner)
    : TLoginPrompt(owner)
{
    SetLabelSet(lsEnglish);
    // No discovery until the program says where to ask: a null address sends nothing.
    m_sources = DefaultServerListSources(QString(), kBrowserPort);
}

TMSConnectDialog::~TMSConnectDialog() = default;

void TMSConnectDialog::SetLabelSet(TLabelSet set)
{
    m_labelSet = set;
    if (set == lsRussian) {
        m_texts = {QStringLiteral("Соединение"), QStringLiteral("Имя"), QStringLiteral("Пароль"),
                   QStringLiteral("Сервер"), QStringLiteral("Соединить"), QStringLiteral("Отмена")};
    } else {
        m_texts = {QStringLiteral("Connect"), QStringLiteral("Username"), QStringLiteral("Password"),
                   QStringLiteral("Server"), QStringLiteral("Connect"), QStringLiteral("Cancel")};
    }
}

TMSConnectDialog::TRemembered TMSConnectDialog::Remembered()
{
    QSettings settings = programSettings();
    settings.beginGroup(QLatin1String(kGroup));
    TRemembered remembered;
    if (settings.contains(QLatin1String(kUsernameKey)))
        remembered.Username = settings.value(QLatin1String(kUsernameKey)).toString();
    if (settings.contains(QLatin1String(kServerKey)))
        remembered.Server = settings.value(QLatin1String(kServerKey)).toString();
    return remembered;
}

void TMSConnectDialog::Remember(const QString &username, const QString &server)
{
    QSettings settings = programSettings();
    settings.beginGroup(QLatin1String(kGroup));
    settings.setValue(QLatin1String(kUsernameKey), username);
    settings.setValue(QLatin1String(kServerKey), server);
    settings.sync();
}

void TMSConnectDialog::Forget()
{
    QSettings settings = programSettings();
    settings.remove(QLatin1String(kGroup));
    settings.sync();
}

namespace {

// After a refused login the focus goes where the user has to mend it.
void focusAfterFailure(TMSConnectForm &form, const EMSError &e)
{
    auto focusOn = [](QWidget *w) {
        w->setFocus();
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            edit->selectAll();
    };
    switch (ClassifyLoginFailure(e)) {
    case TLoginFailure::NoServer:
        focusOn(form.ServerComboBox());
        form.ServerComboBox()->lineEdit()->selectAll();
        break;
    case TLoginFailure::Refused:
        if (form.focusWidget() != form.UsernameEdit())
            focusOn(form.PasswordEdit());
        break;
    case TLoginFailure::BadUsername:
        focusOn(form.UsernameEdit());
        break;
    case TLoginFailure::Other:
        break;
    }
}

// One login with what the form holds; its error is shown. Opened also when the login went through
// and only a step after it failed: the connection is open then.
bool tryLogin(TMSConnectForm &form, TMSConnection *connection)
{
    // The field's own characters: the connection copies them into its secret.
    connection->SetPassword(TSecret(form.PasswordEdit()->text()));
    // Blanks around a server name are no part of it: they are dropped before the name is checked.
    connection->SetServer(form.ServerComboBox()->currentText().trimmed());
    connection->SetUsername(form.UsernameEdit()->text());
    try {
        connection->DoConnect();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!connection->Connected()) {
            try {
                std::rethrow_exception(error);
            } catch (const EMSError &e) {
                focusAfterFailure(form, e);
            } catch (...) {
            }
            vcl::Application()->HandleException(error);
            return false;
        }
        vcl::Application()->HandleException(error);
    }
    return true;
}

// The characters that the password field holds are overwritten where the field keeps them, before the
// field's memory goes back with the dialog.
void wipePasswordField(TMSConnectForm &form)
{
    QString text = form.PasswordEdit()->text(); // the field's own buffer, shared with it
    WipeText(text, 2);
    form.PasswordEdit()->clear();
}

// The field gets the one clear copy of the password that the showing needs, as a text it shares with
// no one once set: overwritten with the field when the dialog closes (wipePasswordField).
void fillPasswordField(TMSConnectForm &form, const TSecret &password)
{
    if (password.IsEmpty())
        return;
    QString text = password.Reveal().View().toString();
    form.PasswordEdit()->setText(text);
    // The field holds these characters now; a field that took a copy of its own leaves them to us.
    WipeText(text);
}

} // namespace

// What is remembered of the last login fills what no setting from outside gives; a remembered user
// name that differs from the connection's takes the password away.
void TMSConnectDialog::OfferRemembered(TMSConnection *connection, const QString &keptUsername) const
{
    const TRemembered remembered = Remembered();
    if (remembered.Username && !m_usernameGiven) {
        connection->SetUsername(*remembered.Username);
        if (connection->Username().compare(keptUsername, Qt::CaseInsensitive) != 0)
            connection->SetPassword(TSecret());
    }
    if (remembered.Server && !m_serverGiven)
        connection->SetServer(*remembered.Server);
}

// The form's fields from the connection, its server list from the sources, the focus on the first
// field to fill.
void TMSConnectDialog::FillForm(TMSConnectForm &form, TMSConnection *connection) const
{
    form.UsernameEdit()->setText(connection->Username());
    if (m_savePassword)
        fillPasswordField(form, connection->Password());
    form.ServerComboBox()->setEditText(connection->Server());
    const TServerListSources sources = m_sources;
    form.ServerComboBox()->SetListSource([sources] {
        return BuildServerList(sources.Network ? sources.Network() : QStringList(),
                               sources.Aliases ? sources.Aliases() : QStringList());
    });
    if (!form.UsernameEdit()->text().isEmpty() && form.PasswordEdit()->text().isEmpty())
        form.PasswordEdit()->setFocus();
    else
        form.UsernameEdit()->setFocus();
}

bool TMSConnectDialog::Execute(TMSConnection *connection)
{
    if (!connection)
        return false;
    const QString keptUsername = connection->Username();
    const TSecret keptPassword = connection->Password();
    const QString keptServer = connection->Server();

    const bool offered = std::exchange(m_offerOnce, false);
    if (m_storeLogInfo && !offered)
        OfferRemembered(connection, keptUsername);

    TMSConnectForm form({m_texts.Caption, m_texts.UsernameLabel, m_texts.PasswordLabel, m_texts.ServerLabel,
                         m_texts.ConnectButton, m_texts.CancelButton});
    m_form = &form;
    FillForm(form, connection);

    int failures = 0;
    bool opened = false;
    form.OnConnect = [&] {
        if (!tryLogin(form, connection)) {
            if (m_retries > 0 && ++failures >= m_retries)
                form.reject();
            return;
        }
        opened = true;
        if (m_storeLogInfo)
            Remember(connection->Username(), connection->Server());
        form.accept();
    };

    form.CentreOnScreen();
    form.exec();
    m_form = nullptr;
    wipePasswordField(form);

    // A login that went through keeps what was typed, even when its link broke right after.
    if (opened)
        return true;
    connection->SetUsername(keptUsername);
    connection->SetPassword(keptPassword);
    connection->SetServer(keptServer);
    return false;
}

void UseConnectDialog()
{
    SetLoginPromptFactory([](QObject *owner, const TLoginPromptSettings &settings) -> TLoginPrompt * {
        auto *dialog = new TMSConnectDialog(owner);
        dialog->SetCaption(settings.Caption);
        dialog->SetUsernameLabel(settings.UsernameLabel);
        dialog->SetPasswordLabel(settings.PasswordLabel);
        dialog->SetServerLabel(settings.ServerLabel);
        dialog->SetConnectButton(settings.ConnectButton);
        dialog->SetCancelButton(settings.CancelButton);
        dialog->SetSavePassword(settings.SavePassword);
        dialog->SetStoreLogInfo(settings.StoreLogInfo);
        dialog->SetRetries(settings.Retries);
        dialog->SetGivenFromOutside(settings.UsernameGiven, settings.ServerGiven);
        dialog->SetServerListSources(
            DefaultServerListSources(settings.BrowseAddress, settings.BrowsePort, settings.FreeTdsAliases));
        return dialog;
    });
}

} // namespace db
