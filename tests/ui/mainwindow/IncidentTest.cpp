// The window in the incidents it is opened for: a link lost while idle (the program's own session
// killed by another DBA, the server stopped), a server that stops answering after the login, a
// server slower than the login timeout, a call that returns ten thousand messages. Each ends in one
// box and the right history entries, within its bound, and the next Connect works.
#include "GridProbe.h"
#include "ProgramRun.h"

#include "data/DModule.h"
#include "platform/login/ConnectForm.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSQuery.h"
#include "platform/db/VirtualTable.h"
#include "platform/grid/DBGridEh.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/ToolButton.h"
#include "tests/support/HostileListener.h"
#include "ui/MainForm.h"
#include "ui/ProcessViewFrame.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QComboBox>
#include <QSet>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace mainwindow_test;

namespace {

struct HistoryEntry
{
    int type;
    QString text;
};

std::vector<HistoryEntry> entriesFrom(int first)
{
    std::vector<HistoryEntry> out;
    for (int i = first; i < DM->HistoryTable->RecordCount(); ++i)
        out.push_back({DM->HistoryTable->ValueAt(i, 2).toInt(), DM->HistoryTable->ValueAt(i, 3).toString()});
    return out;
}

QString dump(const std::vector<HistoryEntry> &entries)
{
    QStringList lines;
    for (const HistoryEntry &e : entries)
        lines << QStringLiteral("%1 %2").arg(e.type).arg(e.text.left(200));
    return lines.join(u'\n');
}

void pressF5()
{
    MainFRM->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(MainFRM, 2000));
    MainFRM->ProcessViewFRA1->ProcessGrid->setFocus();
    QTest::keyClick(MainFRM->ProcessViewFRA1->ProcessGrid, Qt::Key_F5);
}

// The state that a lost link leaves: the window disconnected over an empty grid, one box, the
// error's entry and then "Disconnect from".
void expectDisconnectedAfterOneLoss(const ErrorRecorder &errors, int entriesBefore, const QString &server,
                                    const QString &text, const std::vector<int> &typesBefore = {})
{
    ASSERT_EQ(errors.messages.size(), 1) << qPrintable(errors.messages.join("\n---\n"));
    EXPECT_EQ(errors.messages[0], text);
    const auto entries = entriesFrom(entriesBefore);
    ASSERT_EQ(entries.size(), typesBefore.size() + 2) << qPrintable(dump(entries));
    for (size_t i = 0; i < typesBefore.size(); ++i)
        EXPECT_EQ(entries[i].type, typesBefore[i]) << qPrintable(dump(entries));
    const HistoryEntry &error = entries[typesBefore.size()];
    EXPECT_EQ(error.type, 3);
    EXPECT_EQ(error.text, text);
    EXPECT_EQ(entries.back().type, 1);
    EXPECT_EQ(entries.back().text, QStringLiteral("Disconnect from %1. User tester.").arg(server));
    EXPECT_FALSE(DM->Connected);
    EXPECT_FALSE(DM->MainConnection->Connected());
    EXPECT_FALSE(DM->ProcessQuery->Active());
    EXPECT_EQ(processGrid()->model()->rowCount(), 0);
    EXPECT_TRUE(MainFRM->BtnConnect->isEnabled());
    EXPECT_FALSE(MainFRM->BtnDisconect->isEnabled());
    EXPECT_FALSE(MainFRM->ProcessViewFRA1->BtnDelete->isEnabled());
    EXPECT_FALSE(MainFRM->ProcessViewFRA1->BtnLock->isEnabled());
}

// The program's own spid, as the server knows it.
int ownSpid()
{
    QVariant spid;
    DM->ExecScalar(QStringLiteral("select @@spid"), spid);
    return spid.toInt();
}

// Whether this process holds an established TCP connection to 127.0.0.1:port: its sockets
// (/proc/self/fd) among the system's IPv4 connections (/proc/net/tcp), state 01.
bool holdsConnectionTo(quint16 port)
{
    QSet<QString> sockets;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.startsWith(QLatin1String("socket:[")))
            sockets.insert(target.mid(8).chopped(1));
    }
    QFile table(QStringLiteral("/proc/self/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QString remote = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    table.readLine(); // the heading
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        const QStringList f = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
        if (f.size() > 9 && f[2] == remote && f[3] == QLatin1String("01") && sockets.contains(f[9]))
            return true;
    }
    return false;
}

// Another DBA's client: kills spid on server.
void killFromAnotherClient(const QString &server, int spid)
{
    db::TMSConnection other;
    other.SetServer(server);
    other.SetUsername(QStringLiteral("tester"));
    other.SetPassword(QStringLiteral("secret"));
    other.SetLoginPrompt(false);
    other.DoConnect();
    other.ExecSQL(QStringLiteral("kill %1").arg(spid));
    other.Close();
    // The server ends the killed session's connection on its own time: until then the program's
    // connection to it stands.
    const quint16 port = server.section(QLatin1Char(','), 1).toUShort();
    EXPECT_TRUE(QTest::qWaitFor([port] { return !holdsConnectionTo(port); }, 5000))
        << "the server did not end the killed session's connection within 5 s";
}

struct Incident : ::testing::Test
{
    void TearDown() override
    {
        qunsetenv("TARNWICK_LOGIN_TIMEOUT");
        qunsetenv("TARNWICK_QUERY_TIMEOUT");
        qunsetenv("TARNWICK_CANCEL_TIMEOUT");
    }
};

TEST_F(Incident, TheOwnSessionKilledWhileIdleIsSeenAtTheFirstCommandWhicheverItIs)
{
    SimFolder folder;
    const QString server = folder.sim->serverName();
    const QString lost = QStringLiteral("Communication link failure: the connection to %1 is lost").arg(server);
    ProgramRun run(folder.path(), server);
    struct Command
    {
        const char *name;
        std::function<void()> run;
        std::vector<int> typesBefore; // entries that the command writes before its statement fails
    };
    const Command commands[] = {
        {"F5", [] { pressF5(); }, {}},
        {"kill",
         [] {
             ASSERT_TRUE(DM->ProcessQuery->Locate(QStringLiteral("spid"), 53));
             ModalDriver yes(&ModalDriver::pressEnter);
             MainFRM->ProcessViewFRA1->BtnDelete->click();
         },
         // The look at the session right before the kill is the first statement: no kill entry yet.
         {}},
        {"kill all", [] { MainFRM->ProcessViewFRA1->BtnLock->click(); }, {1}},
    };
    for (const Command &c : commands) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run.connect());
        const int spid = ownSpid();
        killFromAnotherClient(server, spid);
        ErrorRecorder errors;
        const int before = DM->HistoryTable->RecordCount();
        c.run();
        expectDisconnectedAfterOneLoss(errors, before, server, lost, c.typesBefore);
        ASSERT_TRUE(run.waitForLog());
    }
    ErrorRecorder errors;
    ASSERT_TRUE(run.connect());
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
    EXPECT_GT(processGrid()->model()->rowCount(), 0);
}

TEST_F(Incident, TheServerStoppedWhileIdleThenF5ThenConnectToItsSuccessor)
{
    SimFolder folder;
    const QString server = folder.sim->serverName();
    ProgramRun run(folder.path(), server);
    ASSERT_TRUE(run.connect());
    folder.sim->stop();
    ErrorRecorder errors;
    const int before = DM->HistoryTable->RecordCount();
    pressF5();
    expectDisconnectedAfterOneLoss(errors, before, server,
                                   QStringLiteral("Communication link failure: the connection to %1 is lost").arg(server));

    // The server comes back on another port; Connect with it typed in logs in.
    SimFolder successor;
    ModalDriver login([&](QWidget *modal) {
        auto *form = qobject_cast<db::TMSConnectForm *>(modal);
        ASSERT_NE(form, nullptr);
        form->ServerComboBox()->setEditText(successor.sim->serverName());
        QTest::keyClick(form, Qt::Key_Return);
    });
    MainFRM->BtnConnect->click();
    EXPECT_TRUE(DM->Connected);
    EXPECT_EQ(errors.messages.size(), 1) << qPrintable(errors.messages.join('\n'));
    EXPECT_GT(processGrid()->model()->rowCount(), 0);
}

TEST_F(Incident, AServerThatStopsAnsweringAfterTheLoginEndsTheReadingWithinTheStatementTimeoutAndTheCancelsWait)
{
    qputenv("TARNWICK_QUERY_TIMEOUT", "1");
    qputenv("TARNWICK_CANCEL_TIMEOUT", "1");
    SimFolder folder;
    testsupport::HostileListener proxy(testsupport::HostileListener::Proxy, folder.sim->port());
    const QString server = QString::fromStdString(proxy.serverName());
    const QString lost = QStringLiteral("Query timeout expired (1 s); the server did not answer the cancel within 1 s "
                                        "either: the connection to %1 is lost")
                             .arg(server);
    ProgramRun run(folder.path(), server);
    struct Command
    {
        const char *name;
        std::function<void()> run;
        std::vector<int> typesBefore;
    };
    const Command commands[] = {
        {"F5", [] { pressF5(); }, {}},
        {"kill",
         [] {
             ASSERT_TRUE(DM->ProcessQuery->Locate(QStringLiteral("spid"), 53));
             ModalDriver yes(&ModalDriver::pressEnter);
             MainFRM->ProcessViewFRA1->BtnDelete->click();
         },
         // The look at the session right before the kill is the first statement: no kill entry yet.
         {}},
    };
    for (const Command &c : commands) {
        SCOPED_TRACE(c.name);
        proxy.resume();
        ASSERT_TRUE(run.connect());
        proxy.stall();
        ErrorRecorder errors;
        const int before = DM->HistoryTable->RecordCount();
        QElapsedTimer clock;
        clock.start();
        c.run();
        const double seconds = clock.elapsed() / 1000.0;
        // The statement's second, then the cancel's own second for an answer that never comes.
        EXPECT_GE(seconds, 1.5);
        EXPECT_LE(seconds, 1 + 1 + 2);
        expectDisconnectedAfterOneLoss(errors, before, server, lost, c.typesBefore);
        ASSERT_TRUE(run.waitForLog());
    }
    proxy.resume();
    ErrorRecorder errors;
    ASSERT_TRUE(run.connect());
    EXPECT_TRUE(errors.messages.isEmpty());
}

TEST_F(Incident, AServerSlowerThanTheLoginTimeoutEndsTheAttemptWithinItAndTheDialogStaysUsable)
{
    qputenv("TARNWICK_LOGIN_TIMEOUT", "1");
    SimFolder folder({"--fault", "delay-ms=3000"});
    const QString server = folder.sim->serverName();
    ProgramRun run(folder.path(), server);
    ErrorRecorder errors;
    double seconds = -1;
    bool focusOnServer = false, stillUp = false;
    ModalDriver login([&](QWidget *modal) {
        auto *form = qobject_cast<db::TMSConnectForm *>(modal);
        ASSERT_NE(form, nullptr);
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(form, Qt::Key_Return);
        seconds = clock.elapsed() / 1000.0;
        focusOnServer = form->focusWidget() == form->ServerComboBox();
        stillUp = form->isVisible();
        QTest::keyClick(form, Qt::Key_Escape);
    });
    MainFRM->BtnConnect->click();
    EXPECT_GE(seconds, 0.9);
    EXPECT_LE(seconds, 1 + 2);
    EXPECT_TRUE(focusOnServer);
    EXPECT_TRUE(stillUp);
    EXPECT_FALSE(DM->Connected);
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_EQ(errors.messages[0], QStringLiteral("Login timeout expired (1 s) connecting to %1").arg(server));
    const auto entries = entriesFrom(0);
    ASSERT_EQ(entries.size(), 1u) << qPrintable(dump(entries));
    EXPECT_EQ(entries[0].type, 3);
    EXPECT_EQ(entries[0].text, errors.messages[0]);
}

TEST_F(Incident, TenThousandMessagesInOneCallAllReachTheScrollingBoxAndTheEntryCountsTheRest)
{
    SimFolder folder({"--fault", "messages=10000:Kill", "--fault", "error-on=Kill"});
    ProgramRun run(folder.path(), folder.sim->serverName());
    ASSERT_TRUE(run.connect());

    // The kill's answer: 10,000 PRINTs, then the refusal. The real box, not a recorder.
    const int before = DM->HistoryTable->RecordCount();
    ASSERT_TRUE(DM->ProcessQuery->Locate(QStringLiteral("spid"), 53));
    QString shown;
    bool inside = false;
    ModalDriver driver([&](QWidget *modal) {
        if (qobject_cast<QMessageBox *>(modal)) { // the confirmation
            QTest::keyClick(modal, Qt::Key_Return);
            return;
        }
        auto *box = qobject_cast<widgets::TErrorBox *>(modal);
        ASSERT_NE(box, nullptr) << qPrintable(modal->metaObject()->className());
        shown = box->TextView()->toPlainText();
        const QRect area = box->screen()->availableGeometry();
        const QRect ok(box->OkButton()->mapToGlobal(QPoint(0, 0)), box->OkButton()->size());
        inside = area.contains(box->frameGeometry()) && area.contains(ok);
        box->OkButton()->click();
    }, 120000); // the driver manager takes its time over 10,000 records (quadratic, 10 s here)
    MainFRM->ProcessViewFRA1->BtnDelete->click();
    EXPECT_EQ(driver.handled(), 2);
    EXPECT_TRUE(inside);
    // Every message is in the box. The driver stack ranks them (the error first, and FreeTDS puts the
    // first PRINT of the call last): the box keeps the order in which they are handed over.
    const QStringList lines = shown.split(u'\n');
    ASSERT_EQ(lines.size(), 10001);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("refuses batches that begin with"))) << qPrintable(lines[0]);
    QStringList prints = lines.mid(1);
    QStringList expected;
    for (int i = 1; i <= 10000; ++i)
        expected << QStringLiteral("Message %1 of 10000.").arg(i);
    std::sort(prints.begin(), prints.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(prints, expected);
    const auto entries = entriesFrom(before);
    ASSERT_EQ(entries.size(), 2u) << qPrintable(dump(entries));
    EXPECT_EQ(entries[0].type, 4);
    EXPECT_EQ(entries[1].type, 3);
    EXPECT_LE(entries[1].text.size(), 4000);
    EXPECT_TRUE(entries[1].text.startsWith(lines.mid(0, 3).join(u'\n')));
    EXPECT_TRUE(entries[1].text.endsWith(QStringLiteral(" more messages")));
    EXPECT_TRUE(entries[1].text.contains(QRegularExpression(QStringLiteral("\n… and [0-9,]+ more messages$"))));
    EXPECT_TRUE(DM->Connected) << "a refused statement leaves the connection open";
}

} // namespace

namespace {

// F5 while disconnected logs in first, and the login's own refresh reads the list inside F5's
// reading: a failure of that reading is one failure, with one box and one entry, not a second for
// the outer reading that the login was made for.
TEST_F(Incident, AFailureOfTheReadingThatF5LoggedInForIsOneBoxAndOneEntry)
{
    qputenv("TARNWICK_QUERY_TIMEOUT", "1");
    qputenv("TARNWICK_CANCEL_TIMEOUT", "1");
    struct Case
    {
        const char *name;
        QString lost;          // the one box's text, %1 the server
        bool disconnects;      // the failure loses the link
    };
    const Case cases[] = {
        {"a current server and a login without VIEW SERVER STATE",
         QStringLiteral("The user does not have permission to perform this action.\n"
                        "VIEW SERVER STATE permission was denied on object 'server', database 'master'."),
         false},
        {"a reading that times out and whose cancel goes unanswered",
         QStringLiteral("Query timeout expired (1 s); the server did not answer the cancel within 1 s either: "
                        "the connection to %1 is lost"),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimFolder folder;
        QFile scenario(folder.dir.filePath(QStringLiteral("no-view-server-state.json")));
        ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
        scenario.write(R"({"logins": [{"name": "tester", "password": "secret", "viewServerState": false}],
                           "processes": [{"spid": 52, "blocked": 53}, {"spid": 53}]})");
        scenario.close();
        const bool lockView = !c.disconnects;
        if (lockView) {
            folder.sim = std::make_unique<testsupport::SimServer>(
                QStringList{QStringLiteral("--scenario"), scenario.fileName(), QStringLiteral("--profile"), QStringLiteral("sql2019")});
        }
        testsupport::HostileListener proxy(testsupport::HostileListener::Proxy, folder.sim->port());
        if (!lockView)
            proxy.stallWhenClientSends(testsupport::HostileListener::utf16("sysprocesses"));
        const QString server = QString::fromStdString(proxy.serverName());
        ProgramRun run(folder.path(), server);
        ErrorRecorder errors;
        ModalDriver login(&ModalDriver::pressEnter);
        pressF5();
        ASSERT_TRUE(run.waitForLog());
        ASSERT_EQ(errors.messages.size(), 1) << qPrintable(errors.messages.join("\n---\n"));
        const QString text = c.lost.contains(QLatin1String("%1")) ? c.lost.arg(server) : c.lost;
        EXPECT_EQ(errors.messages[0], text);
        const auto entries = entriesFrom(0);
        std::vector<int> types;
        for (const HistoryEntry &e : entries)
            types.push_back(e.type);
        // The error, then "Connected to" (its refresh comes first), then the close of a lost link.
        const std::vector<int> expected = c.disconnects ? std::vector<int>{3, 1, 1} : std::vector<int>{3, 1};
        EXPECT_EQ(types, expected) << qPrintable(dump(entries));
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries[0].text, text);
        EXPECT_EQ(DM->Connected, !c.disconnects);
    }
}

} // namespace
