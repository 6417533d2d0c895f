#include "ConnectionFixture.h"

#include "app/MessageUnit.h"
#include "platform/login/ConnectDialog.h"
#include "platform/login/ConnectForm.h"
#include "platform/db/MSConnection.h"
#include "platform/db/VirtualTable.h"
#include "platform/vcl/Application.h"
#include "platform/db/MSQuery.h"
#include "platform/vcl/Exceptions.h"
#include "tests/support/TestApp.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

void MainWindowStub::WndProc(TMessage &message)
{
    widgets::TForm::WndProc(message);
    if (message.Msg == MessageUnit::MSG_HISTORY_CHANGE()) {
        db::TVirtualTable *t = DM->HistoryTable;
        const int last = t->RecordCount() - 1;
        events << QStringLiteral("history %1 %2").arg(t->ValueAt(last, 2).toInt()).arg(t->ValueAt(last, 3).toString());
    }
    if (message.Msg == MessageUnit::MSG_REFRESH_FORM()) {
        events << QStringLiteral("refresh connected=%1").arg(DM->Connected ? 1 : 0);
        if (requery)
            DM->RequeryQuery(DM->ProcessQuery);
    }
}

ErrorRecorder::ErrorRecorder()
{
    vcl::Application()->setErrorDisplay([this](const QString &text) { shown << text; });
}

ErrorRecorder::~ErrorRecorder()
{
    vcl::Application()->setErrorDisplay({});
}

void ConnectionTest::SetUp()
{
    testApp();
    // As the program does: the data module's login prompt is the login dialog.
    db::UseConnectDialog();
    db::TMSConnectDialog::Forget();
    errors = std::make_unique<ErrorRecorder>();
}

void ConnectionTest::TearDown()
{
    window.reset();
    dm.reset();
    DM = nullptr;
    errors.reset();
    sim.reset();
    db::TMSConnectDialog::Forget();
    for (const char *name : {"TARNWICK_SERVER", "TARNWICK_USER", "TARNWICK_PASSWORD", "TARNWICK_BROWSE_PORT"})
        qunsetenv(name);
}

void ConnectionTest::start(const QStringList &simArgs, const QString &user, const QString &password, bool withBrowser)
{
    sim = std::make_unique<testsupport::SimServer>(simArgs, withBrowser);
    ASSERT_TRUE(sim->isRunning());
    if (withBrowser)
        qputenv("TARNWICK_BROWSE_PORT", QByteArray::number(sim->browserPort()));
    startModule(sim->serverName(), user, password);
}

void ConnectionTest::startModule(const QString &server, const QString &user, const QString &password)
{
    qputenv("TARNWICK_SERVER", server.toUtf8());
    qputenv("TARNWICK_USER", user.toUtf8());
    qputenv("TARNWICK_PASSWORD", password.toUtf8());
    dm = std::make_unique<TDM>();
    DM = dm.get();
    window = std::make_unique<MainWindowStub>();
    dm->MainWindow = window->Handle();
}

void ConnectionTest::inDialog(std::function<void(db::TMSConnectForm *)> steps)
{
    QTimer::singleShot(0, [this, steps] {
        auto *dialog = qobject_cast<db::TMSConnectDialog *>(dm->ConnectDialog);
        db::TMSConnectForm *form = dialog ? dialog->Form() : nullptr;
        if (!form) {
            ADD_FAILURE() << "the login dialog is not shown";
            return;
        }
        steps(form);
        // Steps that left the dialog up end it, so that a failing test cannot hang.
        if (dialog->Form() == form && form->isVisible()) {
            ADD_FAILURE() << "the login dialog is still up after the steps";
            form->reject();
        }
    });
}

void ConnectionTest::loginWith(const QString &password, int attempts, const QString &user, const QString &server)
{
    inDialog([=](db::TMSConnectForm *form) {
        for (int i = 0; i < attempts && form->isVisible(); ++i) {
            if (!user.isNull())
                form->UsernameEdit()->setText(user);
            if (!server.isNull())
                form->ServerComboBox()->setEditText(server);
            form->PasswordEdit()->setText(password);
            QTest::mouseClick(form->ConnectButton(), Qt::LeftButton);
        }
    });
}

bool ConnectionTest::connectAsButton()
{
    bool ended = false;
    vcl::Application()->guard([&] {
        dm->Connect();
        ended = true;
    });
    return ended;
}

std::vector<HistoryEntry> ConnectionTest::history() const
{
    std::vector<HistoryEntry> entries;
    db::TVirtualTable *t = dm->HistoryTable;
    for (int i = 0; i < t->RecordCount(); ++i) {
        entries.push_back({t->ValueAt(i, 2).toInt(), t->ValueAt(i, 3).toString(), t->ValueAt(i, 4).toString(),
                           t->ValueAt(i, 5).toString(), t->ValueAt(i, 6).toString()});
    }
    return entries;
}

QString ConnectionTest::historyDump() const
{
    QStringList lines;
    for (const HistoryEntry &e : history())
        lines << QStringLiteral("%1 [%2|%3] %4").arg(e.type).arg(e.user, e.server, e.text.left(200));
    return lines.join(QLatin1Char('\n'));
}

bool libraryMapped(const QString &path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(QFile::encodeName(path));
}
