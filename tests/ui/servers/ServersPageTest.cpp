// The Servers page through the real window: five simulators watched at 5 s (blocking, quiet, stopped
// with SIGSTOP after its login, refusing every login, TLS required), the passwords in a real secret
// store (GNOME's keyring on a session bus of the test's own) and in no file the program writes, Enter
// on the blocking one opening it on the Blocking page; servers added from a file of a thousand names;
// what the add dialog refuses.
#include "ProgramRun.h"

#include "tests/support/SecretService.h"
#include "tests/support/TestCertificates.h"

#include "data/DModule.h"
#include "data/Fleet.h"
#include "data/FleetSettings.h"
#include "data/ServerWatch.h"
#include "ui/AddServerDialog.h"
#include "ui/BlockingTreeModel.h"
#include "ui/BlockingViewFrame.h"
#include "ui/MainForm.h"
#include "ui/ServersTreeModel.h"
#include "ui/ServersViewFrame.h"
#include "platform/db/DriverThread.h"
#include "platform/login/ConnectForm.h"
#include "platform/vcl/Application.h"
#include "platform/widgets/ImageComboBox.h"
#include "platform/widgets/PageControl.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDirIterator>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QTreeView>

#include <signal.h>
#include <sys/types.h>

using namespace mainwindow_test;

namespace {

const QString kUser = QStringLiteral("watcher");
const QString kPassword = QStringLiteral("Fleet-pw-8c2e");

TServersViewFRA *page()
{
    return MainFRM->ServersViewFRA1;
}

TFleet *fleet()
{
    return page()->Fleet();
}

// The id of the server watched under that name, 0 when none.
int idOf(const QString &name)
{
    for (const TFleet::TEntry &e : fleet()->Entries()) {
        if (e.Server.Name == name)
            return e.Id;
    }
    return 0;
}

TFleetState stateOf(const QString &name)
{
    const TFleet::TEntry *e = fleet()->Entry(idOf(name));
    return e ? e->Status.State : TFleetState::Reading;
}

const TFleetStatus &statusOf(const QString &name)
{
    return fleet()->Entry(idOf(name))->Status;
}

bool waitForState(const QString &name, TFleetState state, int ms = 15000)
{
    return waitUntil([&] { return stateOf(name) == state; }, ms);
}

// Adds a server through the page's button and its dialog, as a user does.
void addThroughTheDialog(const QString &name, const QString &user, const QString &password, const QString &group = {})
{
    ModalDriver driver([&](QWidget *modal) {
        auto *dialog = qobject_cast<TAddServerDialog *>(modal);
        ASSERT_NE(dialog, nullptr) << modal->windowTitle().toStdString();
        dialog->ServerEdit->setText(name);
        dialog->SqlAuthButton->setChecked(true);
        dialog->UsernameEdit->setText(user);
        dialog->PasswordEdit->setText(password);
        dialog->GroupBox->setEditText(group);
        dialog->accept();
    });
    page()->BtnAdd->click();
    EXPECT_EQ(driver.handled(), 1);
}

// Whether a file under folder holds text, as UTF-8 or UTF-16 (the keyring's own folder aside).
QString fileHolding(const QString &folder, const QString &text, const QString &except = QString())
{
    const QByteArray utf8 = text.toUtf8();
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!except.isEmpty() && path.startsWith(except))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray content = f.readAll();
            if (content.contains(utf8) || content.contains(utf16))
                return path;
        }
    }
    return QString();
}

// A picture of the window under the build folder, named after the platform that drew it (offscreen,
// or xcb under xvfb-run).
void screenshot(const QString &name)
{
    QCoreApplication::processEvents();
    const QString dir = QStringLiteral(TARNWICK_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString file = name + QLatin1Char('-') + QGuiApplication::platformName() + QStringLiteral(".png");
    EXPECT_TRUE(MainFRM->grab().save(QDir(dir).filePath(file))) << qPrintable(file);
}

class ServersPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("TARNWICK_LOGIN_TIMEOUT", "2");
        qputenv("TARNWICK_QUERY_TIMEOUT", "2");
    }
    void TearDown() override
    {
        // The watches the window let go end within their time-outs, before the test program may end.
        EXPECT_TRUE(TServerWatch::WaitForAll(30000));
        qunsetenv("TARNWICK_LOGIN_TIMEOUT");
        qunsetenv("TARNWICK_QUERY_TIMEOUT");
    }
    QTemporaryDir work;
};

} // namespace

TEST_F(ServersPage, WatchesFiveServersAtFiveSecondsAndOpensTheBlockingOneOnTheBlockingPage)
{
    testsupport::SecretService keyring;
    if (!keyring.useInThisProcess())
        GTEST_SKIP() << "a session bus was chosen in this process before; run each case alone";
    const testsupport::TestCertificates &certificates = testsupport::TestCertificates::get();
    ASSERT_TRUE(certificates.ok());
    const QStringList login{QStringLiteral("--login"), kUser + QLatin1Char(':') + kPassword};
    testsupport::SimServer blocking(login + QStringList{QStringLiteral("--scenario"), testsupport::SimServer::scenario(QStringLiteral("chain.json"))});
    testsupport::SimServer quiet(login + QStringList{QStringLiteral("--scenario"), testsupport::SimServer::scenario(QStringLiteral("empty.json"))});
    testsupport::SimServer stopped(login);
    testsupport::SimServer refusing(login + QStringList{QStringLiteral("--fault"), QStringLiteral("refuse-login")});
    testsupport::SimServer tls(login + QStringList{QStringLiteral("--tls-cert"), QString::fromStdString(certificates.file("server.pem")),
                                                   QStringLiteral("--tls-key"), QString::fromStdString(certificates.file("server.key")),
                                                   QStringLiteral("--encryption"), QStringLiteral("required")});

    ErrorRecorder errors;
    ProgramRun run(work.path());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet4);
    EXPECT_EQ(MainFRM->RzPageControl1->tabText(MainFRM->RzPageControl1->count() - 1), QStringLiteral("Servers"));
    page()->IntervalBox->setValue(5);
    addThroughTheDialog(quiet.serverName(), kUser, kPassword, QStringLiteral("Payroll"));
    addThroughTheDialog(blocking.serverName(), kUser, kPassword, QStringLiteral("Payroll"));
    addThroughTheDialog(stopped.serverName(), kUser, kPassword);
    addThroughTheDialog(refusing.serverName(), kUser, kPassword);
    addThroughTheDialog(tls.serverName(), kUser, kPassword);
    ASSERT_EQ(fleet()->Entries().size(), 5u);

    ASSERT_TRUE(waitForState(blocking.serverName(), TFleetState::Blocking));
    ASSERT_TRUE(waitForState(quiet.serverName(), TFleetState::Quiet));
    ASSERT_TRUE(waitForState(tls.serverName(), TFleetState::Quiet)) << statusOf(tls.serverName()).Reason.toStdString();
    ASSERT_TRUE(waitForState(refusing.serverName(), TFleetState::LoginFailed));
    ASSERT_TRUE(waitForState(stopped.serverName(), TFleetState::Quiet));
    EXPECT_TRUE(waitUntil([] { return fleet()->PasswordKeeping() == TFleet::KeepingInStore; }));
    EXPECT_EQ(page()->KeepingLabel->text(), QStringLiteral("Passwords are kept in the desktop's secret store."));

    // The blocking one on top (its group first, itself first in it), with its heads and longest wait.
    TServersTreeModel *model = page()->Model();
    model->Refresh();
    const QModelIndex top = model->index(0, 0);
    EXPECT_EQ(model->Group(top), QStringLiteral("Payroll"));
    const QModelIndex first = model->index(0, 0, top);
    EXPECT_EQ(model->ServerId(first), idOf(blocking.serverName()));
    EXPECT_EQ(first.siblingAtColumn(TServersTreeModel::colState).data().toString(), QStringLiteral("blocking"));
    EXPECT_EQ(first.siblingAtColumn(TServersTreeModel::colHeads).data().toInt(), 1);
    EXPECT_EQ(first.siblingAtColumn(TServersTreeModel::colLongestWait).data().toString(), QStringLiteral("42 s"));
    EXPECT_EQ(first.data(Qt::BackgroundRole).value<QColor>(), TServersTreeModel::StateColor(TFleetState::Blocking));
    const QModelIndex refused = model->IndexOfServer(idOf(refusing.serverName()), TServersTreeModel::colState);
    EXPECT_TRUE(refused.data(Qt::ToolTipRole).toString().contains(QLatin1String("Login failed")));
    screenshot(QStringLiteral("servers"));

    // The stopped one is unreachable within its time-outs; the others keep their interval meanwhile.
    const QDateTime quietBefore = statusOf(quiet.serverName()).LastRead;
    ::kill(static_cast<pid_t>(stopped.pid()), SIGSTOP);
    QElapsedTimer hung;
    hung.start();
    // While its reading waits, its row says so; then it is given up.
    const QModelIndex stoppedState = model->IndexOfServer(idOf(stopped.serverName()), TServersTreeModel::colState);
    EXPECT_TRUE(waitUntil([&] { return stoppedState.data().toString() == QLatin1String("reading"); }, 12000));
    EXPECT_TRUE(stoppedState.data(Qt::ToolTipRole).toString().contains(QLatin1String("has not answered since")));
    EXPECT_TRUE(waitForState(stopped.serverName(), TFleetState::Unreachable, 12000));
    ::testing::Test::RecordProperty("unreachable_after_ms", static_cast<int>(hung.elapsed()));
    EXPECT_TRUE(waitUntil([&] { return statusOf(quiet.serverName()).LastRead.secsTo(QDateTime::currentDateTimeUtc()) < 6
                                       && statusOf(quiet.serverName()).LastRead > quietBefore; }, 8000));
    EXPECT_EQ(stateOf(blocking.serverName()), TFleetState::Blocking);
    screenshot(QStringLiteral("servers-one-stopped"));
    ::kill(static_cast<pid_t>(stopped.pid()), SIGCONT);

    // Enter on the blocking one: the login dialog filled in for it, then the Blocking page.
    QString offeredServer, offeredUser;
    bool passwordGiven = false;
    {
        ModalDriver login([&](QWidget *modal) {
            if (auto *form = qobject_cast<db::TMSConnectForm *>(modal)) {
                offeredServer = form->ServerComboBox()->currentText();
                offeredUser = form->UsernameEdit()->text();
                passwordGiven = form->PasswordEdit()->text() == kPassword;
            }
            ModalDriver::pressEnter(modal);
        });
        page()->ServersTree->setFocus();
        page()->ServersTree->setCurrentIndex(model->IndexOfServer(idOf(blocking.serverName())));
        QTest::keyClick(page()->ServersTree, Qt::Key_Return);
        EXPECT_EQ(login.handled(), 1);
    }
    EXPECT_EQ(offeredServer, blocking.serverName());
    EXPECT_EQ(offeredUser, kUser);
    EXPECT_TRUE(passwordGiven);
    ASSERT_TRUE(DM->Connected);
    EXPECT_EQ(DM->ServerName, blocking.serverName());
    EXPECT_EQ(MainFRM->RzPageControl1->currentWidget(), MainFRM->TabSheet2);
    EXPECT_TRUE(waitUntil([] { return MainFRM->BlockingViewFRA1->Model()->Chains().Figures().heads == 1; }));
    screenshot(QStringLiteral("servers-opened-on-blocking"));

    // No box at any interval, and the password in no file the program wrote.
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(QLatin1Char('\n')).toStdString();
    for (const QString &folder : {QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")), work.path(), QDir::tempPath()}) {
        const QString holder = fileHolding(folder, kPassword, keyring.keyringFolder());
        EXPECT_TRUE(holder.isEmpty()) << holder.toStdString() << " holds the password";
    }
    EXPECT_EQ(LoadFleetSettings().Servers.size(), 5u);
}

TEST_F(ServersPage, AThousandServersFromAFileOfNamesWithABadLineReportedByItsNumber)
{
    // No store on this run's bus: the passwords are kept for the run, and the page says so.
    QTemporaryDir none;
    if (!testsupport::chooseSessionBus(QStringLiteral("unix:path=") + none.filePath(QStringLiteral("bus"))))
        GTEST_SKIP() << "a session bus was chosen in this process before; run each case alone";
    // Addresses of loopback where nothing listens on the port: each login is refused at once.
    QByteArray names = "# the estate\n";
    for (int i = 1; i <= 1000; ++i)
        names += i == 500 ? QByteArray("sql 500 ; drop\n") : QByteArray("127.77.%1.%2,1\n").replace("%1", QByteArray::number(i / 250)).replace("%2", QByteArray::number(i % 250 + 1));
    const QString list = work.filePath(QStringLiteral("estate.txt"));
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(names);
    f.close();

    ErrorRecorder errors;
    ProgramRun run(work.path());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet4);
    int listed = 0;
    {
        ModalDriver driver([&](QWidget *modal) {
            auto *dialog = qobject_cast<TAddServerDialog *>(modal);
            ASSERT_NE(dialog, nullptr);
            listed = dialog->ServerEdit ? -1 : 1;
            dialog->UsernameEdit->setText(kUser);
            dialog->PasswordEdit->setText(kPassword);
            dialog->GroupBox->setEditText(QStringLiteral("Estate"));
            dialog->accept();
        });
        vcl::Application()->guard([&] { page()->AddServersFromFile(list); });
    }
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(fleet()->Entries().size(), 999u);
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_TRUE(errors.messages.front().startsWith(QStringLiteral("999 servers were added from %1; these lines were skipped:\nLine 501: ").arg(list)))
        << errors.messages.front().toStdString();
    EXPECT_EQ(LoadFleetSettings().Servers.size(), 999u);
    page()->Model()->Refresh();
    ASSERT_EQ(page()->Model()->rowCount(), 1);
    EXPECT_EQ(page()->Model()->rowCount(page()->Model()->IndexOfGroup(QStringLiteral("Estate"))), 999);
    EXPECT_TRUE(waitUntil([] { return fleet()->PasswordKeeping() == TFleet::KeepingInMemory; }));
    EXPECT_TRUE(page()->KeepingLabel->text().startsWith(QLatin1String("Passwords are kept for this run only: no secret store answers")));
    // Each is refused at once and tried again after its pause; the window answers all the while.
    EXPECT_TRUE(waitUntil([] {
        return std::all_of(fleet()->Entries().begin(), fleet()->Entries().end(),
                           [](const TFleet::TEntry &e) { return e.Status.State == TFleetState::Unreachable; });
    }, 20000));

    // All of them removed at once, from the group's row, after one question.
    page()->ServersTree->setCurrentIndex(page()->Model()->IndexOfGroup(QStringLiteral("Estate")));
    page()->ServersTree->selectionModel()->select(page()->Model()->IndexOfGroup(QStringLiteral("Estate")),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    {
        ModalDriver yes(&ModalDriver::pressEnter);
        page()->BtnRemove->click();
        EXPECT_EQ(yes.handled(), 1);
        EXPECT_EQ(yes.titles.size(), 1);
    }
    EXPECT_TRUE(fleet()->Entries().empty());
    EXPECT_TRUE(LoadFleetSettings().Servers.empty());
}

TEST_F(ServersPage, TheAddDialogSaysWhatCannotBeWatchedAndStaysOpen)
{
    ProgramRun run(work.path());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet4);
    ErrorRecorder errors;
    QStringList problems;
    auto attempt = [&](const QString &name) {
        ModalDriver driver([&](QWidget *modal) {
            auto *dialog = qobject_cast<TAddServerDialog *>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->WindowsAuthButton->setChecked(true);
            dialog->ServerEdit->setText(name);
            dialog->accept();
            if (dialog->isVisible()) {
                problems << dialog->ProblemLabel->text();
                dialog->reject();
            }
        });
        page()->BtnAdd->click();
    };
    attempt(QStringLiteral("127.0.0.1,1"));
    attempt(QStringLiteral("127.0.0.1"));            // no server named yet at the default port: added
    attempt(QStringLiteral("127.0.0.1,1433"));       // the same server again
    attempt(QStringLiteral("sql01;Trusted_Connection=no"));
    attempt(QString());
    EXPECT_EQ(fleet()->Entries().size(), 2u);
    ASSERT_EQ(problems.size(), 3);
    EXPECT_EQ(problems[0], QStringLiteral("127.0.0.1 is watched already."));
    EXPECT_TRUE(problems[1].contains(QLatin1String("characters that a server name cannot hold"))) << problems[1].toStdString();
    EXPECT_EQ(problems[2], QStringLiteral("No server is given."));
    EXPECT_TRUE(errors.messages.isEmpty());
}

TEST_F(ServersPage, AFoldedGroupStaysFoldedWhenServersComeAndGo)
{
    ProgramRun run(work.path());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet4);
    QString why;
    ASSERT_NE(fleet()->Add({QStringLiteral("127.0.0.1,1"), TFleetAuth::Windows, {}, QStringLiteral("Payroll")}, std::nullopt, &why), 0);
    ASSERT_NE(fleet()->Add({QStringLiteral("127.0.0.1,2"), TFleetAuth::Windows, {}, QStringLiteral("Payroll")}, std::nullopt, &why), 0);
    page()->Model()->Refresh();
    const QModelIndex group = page()->Model()->IndexOfGroup(QStringLiteral("Payroll"));
    EXPECT_TRUE(page()->ServersTree->isExpanded(group));
    page()->ServersTree->collapse(group);
    EXPECT_EQ(QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick")).value(QStringLiteral("Fleet/FoldedGroups")).toStringList(),
              QStringList{QStringLiteral("Payroll")});
    ASSERT_NE(fleet()->Add({QStringLiteral("127.0.0.1,3"), TFleetAuth::Windows, {}, QStringLiteral("Payroll")}, std::nullopt, &why), 0);
    page()->Model()->Refresh();
    EXPECT_FALSE(page()->ServersTree->isExpanded(page()->Model()->IndexOfGroup(QStringLiteral("Payroll"))));
    // Enter on the group's row unfolds it; nothing is opened.
    page()->ServersTree->setCurrentIndex(page()->Model()->IndexOfGroup(QStringLiteral("Payroll")));
    page()->OpenCurrent();
    EXPECT_TRUE(page()->ServersTree->isExpanded(page()->Model()->IndexOfGroup(QStringLiteral("Payroll"))));
    EXPECT_FALSE(DM->Connected);
}

TEST_F(ServersPage, WithoutASecretStoreThePasswordOfEachLoginIsAskedOnceARunWhenThePageIsShown)
{
    QTemporaryDir none;
    if (!testsupport::chooseSessionBus(QStringLiteral("unix:path=") + none.filePath(QStringLiteral("bus"))))
        GTEST_SKIP() << "a session bus was chosen in this process before; run each case alone";
    const QStringList login{QStringLiteral("--login"), kUser + QLatin1Char(':') + kPassword};
    testsupport::SimServer first(login);
    testsupport::SimServer second(login);
    ErrorRecorder errors;
    ProgramRun run(work.path());
    // The servers as a run finds them in its settings, their passwords asked of a store that is not there.
    fleet()->Start({{first.serverName(), TFleetAuth::Sql, kUser, {}}, {second.serverName(), TFleetAuth::Sql, kUser, {}}});
    ASSERT_TRUE(waitUntil([] { return fleet()->PasswordKeeping() == TFleet::KeepingInMemory; }));
    EXPECT_EQ(stateOf(first.serverName()), TFleetState::LoginFailed);

    QString question;
    {
        ModalDriver driver([&](QWidget *modal) {
            question = modal->findChild<QLabel *>() ? modal->findChild<QLabel *>()->text() : QString();
            if (auto *edit = modal->findChild<QLineEdit *>()) {
                EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
                edit->setText(kPassword);
            }
            ModalDriver::pressEnter(modal);
        });
        MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet4);
        EXPECT_TRUE(waitUntil([&] { return driver.handled() == 1; }));
        EXPECT_TRUE(waitForState(first.serverName(), TFleetState::Quiet));
        EXPECT_TRUE(waitForState(second.serverName(), TFleetState::Quiet));
        // Shown again, the page asks nothing more in this run.
        MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet1);
        MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet4);
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(driver.handled(), 1);
    }
    EXPECT_TRUE(question.contains(QStringLiteral("Password of the login %1 for its 2 server(s), kept for this run only").arg(kUser)))
        << question.toStdString();
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(QLatin1Char('\n')).toStdString();
}

// The program's end with one watch inside a login and another inside a reading, both on servers
// stopped as by a hung machine: the window goes at once (not after the fleet's 3 s, nor the time-outs),
// and the driver calls still under way are counted, so that the program ends without its static
// destructors (app/program/main.cpp); they end on their own threads once the servers answer.
TEST_F(ServersPage, TheWindowGoesAtOnceWithWatchesInAHungLoginAndAHungReading)
{
    QTemporaryDir none;
    if (!testsupport::chooseSessionBus(QStringLiteral("unix:path=") + none.filePath(QStringLiteral("bus"))))
        GTEST_SKIP() << "a session bus was chosen in this process before; run each case alone";
    qputenv("TARNWICK_LOGIN_TIMEOUT", "60");
    qputenv("TARNWICK_QUERY_TIMEOUT", "60");
    const QStringList login{QStringLiteral("--login"), kUser + QLatin1Char(':') + kPassword};
    testsupport::SimServer reading(login);
    testsupport::SimServer loggingIn(login);
    auto run = std::make_unique<ProgramRun>(work.path());
    fleet()->SetIntervalMs(300);
    QString why;
    const int r = fleet()->Add({reading.serverName(), TFleetAuth::Sql, kUser, {}}, db::TSecret(kPassword), &why);
    ASSERT_NE(r, 0) << why.toStdString();
    ASSERT_TRUE(waitForState(reading.serverName(), TFleetState::Quiet));
    ::kill(static_cast<pid_t>(reading.pid()), SIGSTOP);
    ::kill(static_cast<pid_t>(loggingIn.pid()), SIGSTOP);
    // Let go on again however the test ends, before the simulators are ended.
    const std::shared_ptr<void> goOn(nullptr, [&](void *) {
        ::kill(static_cast<pid_t>(reading.pid()), SIGCONT);
        ::kill(static_cast<pid_t>(loggingIn.pid()), SIGCONT);
    });
    const qint64 stoppedAt = QDateTime::currentMSecsSinceEpoch();
    const int l = fleet()->Add({loggingIn.serverName(), TFleetAuth::Sql, kUser, {}}, db::TSecret(kPassword), &why);
    ASSERT_NE(l, 0) << why.toStdString();
    // Both wait on their servers now: a reading begun after the stop, and the login.
    ASSERT_TRUE(waitUntil([&] { return fleet()->BusySince(r) >= stoppedAt && fleet()->BusySince(l) != 0; }, 15000));

    QElapsedTimer end;
    end.start();
    run->close();
    run.reset();
    const qint64 endMs = end.elapsed();
    ::testing::Test::RecordProperty("window_end_ms", static_cast<int>(endMs));
    EXPECT_LT(endMs, 2000) << "the end waited for the hung servers";
    EXPECT_TRUE(waitUntil([] { return TServerWatch::RunningCount() == 0; }, 1000));
    EXPECT_GE(db::TDriverThread::RetiredRunning(), 1) << "the program's end must know of the calls still in the driver";

    ::kill(static_cast<pid_t>(reading.pid()), SIGCONT);
    ::kill(static_cast<pid_t>(loggingIn.pid()), SIGCONT);
    EXPECT_TRUE(db::TDriverThread::WaitForRetired(20000)) << "the servers answer again: the calls return";
}

// The page's controls are made when it is first shown, after the window's; Tab still goes from the
// page's tab to its controls and from them on to the log box, as when they were made with the window.
TEST_F(ServersPage, ControlsMadeAtTheFirstShowingStandInTheTabOrderWhereThePageStands)
{
    ProgramRun run(work.path());
    EXPECT_EQ(page()->ServersTree, nullptr) << "made at the start";
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet4);
    ASSERT_NE(page()->ServersTree, nullptr);
    // Shown with the page, not a turn of the loop later.
    EXPECT_TRUE(page()->ServersTree->isVisible());
    EXPECT_TRUE(page()->BtnAdd->isVisible());
    EXPECT_GT(page()->ServersTree->height(), 100);
    // The widgets that Tab visits on the window, in order, from the first after the window.
    QList<QWidget *> order;
    for (QWidget *w = MainFRM->nextInFocusChain(); w && w != MainFRM; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus && w->isVisibleTo(MainFRM) && w->isEnabled() && !w->focusProxy())
            order << w;
    }
    auto *tabs = MainFRM->RzPageControl1->findChild<QTabBar *>();
    ASSERT_NE(tabs, nullptr);
    const QList<QWidget *> expected = {tabs, page()->BtnAdd, page()->BtnAddFromFile, page()->IntervalBox,
                                       page()->ServersTree, MainFRM->RzImageComboBox1};
    QStringList names;
    for (QWidget *w : order)
        names << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    qsizetype at = -1;
    for (QWidget *w : expected) {
        const qsizetype next = order.indexOf(w);
        EXPECT_GT(next, at) << w->objectName().toStdString() << " in " << names.join(QStringLiteral(", ")).toStdString();
        at = next;
    }
}
