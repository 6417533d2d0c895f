// The Blocking page through the real window: the demo server and real tsql sessions that block each
// other; the chains, the head's last statement, the table's name, auto-refresh and the kill of heads.
#include "ProgramRun.h"
#include "SimClients.h"

#include "data/BlockingChains.h"
#include "data/BlockingData.h"
#include "data/DModule.h"
#include "platform/db/MSQuery.h"
#include "platform/db/VirtualTable.h"
#include "platform/widgets/PageControl.h"
#include "ui/BlockingTree.h"
#include "ui/BlockingTreeModel.h"
#include "ui/BlockingViewFrame.h"
#include "ui/MainForm.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTime>
#include <QTimer>

using namespace mainwindow_test;

namespace {

TBlockingViewFRA *page()
{
    return MainFRM->BlockingViewFRA1;
}

const TChainNode *nodeOf(qint32 spid)
{
    const TBlockingChains &c = page()->Model()->Chains();
    const int n = c.NodeOfSpid(spid);
    return n < 0 ? nullptr : &c.Nodes()[static_cast<size_t>(n)];
}

qint32 blockerOf(qint32 spid)
{
    const TChainNode *n = nodeOf(spid);
    if (!n || n->parent < 0)
        return 0;
    return page()->Model()->Chains().Nodes()[static_cast<size_t>(n->parent)].spid;
}

void select(qint32 spid)
{
    const int node = page()->Model()->Chains().NodeOfSpid(spid);
    ASSERT_GE(node, 0) << spid;
    page()->BlockingTree->setCurrentIndex(page()->Model()->IndexOfNode(node));
}

QString cell(qint32 spid, int column)
{
    const int node = page()->Model()->Chains().NodeOfSpid(spid);
    return page()->Model()->IndexOfNode(node, column).data().toString();
}

int count(const QStringList &list, const QString &what)
{
    int n = 0;
    for (const QString &s : list)
        n += s.contains(what) ? 1 : 0;
    return n;
}

// The spid of a tsql session, as it tells it.
qint32 spidOf(simit::Tsql &session)
{
    EXPECT_TRUE(session.run("select @@spid as myspid, 1 as one"));
    const auto rows = simit::resultRows(session.last(), "myspid");
    return rows.empty() ? 0 : std::stoi(rows.front().front());
}

// Reads the list again (F5) until cond holds: the server may need a moment after a kill before the
// sessions that waited have their locks and end their statements.
bool refreshUntil(const std::function<bool()> &cond, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        MainFRM->RefreshAll->trigger();
        if (waitUntil(cond, 250))
            return true;
    }
    return false;
}

void setAutoRefresh(int seconds)
{
    QComboBox *box = page()->AutoRefreshBox;
    box->setCurrentIndex(box->findData(seconds));
    emit box->activated(box->currentIndex());
}

class BlockingPage : public ::testing::Test
{
protected:
    void SetUp() override { QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick")).clear(); }
};

TEST_F(BlockingPage, RealSessionsDemoChainsStatementsAutoRefreshAndKillingTheHeads)
{
    testsupport::SimServer sim({QStringLiteral("--scenario"), testsupport::SimServer::scenario(QStringLiteral("demo.json")),
                                QStringLiteral("--login"), QStringLiteral("tester:secret")});
    ASSERT_TRUE(sim.isRunning());
    const int port = sim.port();
    simit::Tsql holder(port, "tester", "secret", "7.1");
    simit::Tsql waiter(port, "tester", "secret", "7.1");
    ASSERT_TRUE(holder.loggedIn());
    ASSERT_TRUE(waiter.loggedIn());
    const qint32 head = spidOf(holder);
    const qint32 victim = spidOf(waiter);
    const std::string update = "begin tran\nupdate pubs..authors set au_fname = au_fname where au_id = '172-32-1176'";
    ASSERT_TRUE(holder.run(update));
    waiter.send("update pubs..authors set au_lname = au_lname");

    QTemporaryDir work;
    ErrorRecorder errors;
    ProgramRun run(work.path(), sim.serverName());
    MainFRM->resize(1200, 760);
    // The first page stays the active one at start.
    EXPECT_EQ(MainFRM->RzPageControl1->currentIndex(), 0);
    EXPECT_EQ(MainFRM->RzPageControl1->tabText(1), QStringLiteral("Blocking"));
    ASSERT_TRUE(run.connect());

    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
    const int readingsBefore = count(sim.statements(), QStringLiteral("sysprocesses"));
    MainFRM->RefreshAll->trigger(); // F5 reads the list for this page: the same process query, once
    EXPECT_EQ(count(sim.statements(), QStringLiteral("sysprocesses")), readingsBefore + 1);
    ASSERT_TRUE(waitUntil([&] { return blockerOf(victim) == head; }, 5000));

    // Heads on top: the tsql session and the demo's 56 and 63; victims under them at every depth.
    const TBlockingChains &chains = page()->Model()->Chains();
    QList<qint32> tops;
    for (int r : chains.Roots())
        tops << chains.Nodes()[static_cast<size_t>(r)].spid;
    EXPECT_TRUE(tops.contains(head) && tops.contains(56) && tops.contains(63)) << qPrintable(page()->SummaryLabel->text());
    EXPECT_EQ(blockerOf(54), 55);
    EXPECT_EQ(blockerOf(55), 56);
    EXPECT_EQ(nodeOf(56)->waiters, 2);
    EXPECT_EQ(nodeOf(67)->kind, TChainNode::Special);
    EXPECT_EQ(cell(67, TBlockingTreeModel::ColNote), QStringLiteral("orphaned distributed transaction (-2)"));
    EXPECT_EQ(nodeOf(66), nullptr) << "a parallel query that waits for itself stands in no chain";
    EXPECT_TRUE(page()->SummaryLabel->text().startsWith(QStringLiteral("3 chains, 6 processes waiting, longest wait 1 min 38 s")))
        << qPrintable(page()->SummaryLabel->text());
    EXPECT_TRUE(page()->LastReadLabel->text().startsWith(QStringLiteral("Last read ")));

    // The waiter's resource names the table, resolved on the server; the demo's scenario object too.
    EXPECT_TRUE(cell(victim, TBlockingTreeModel::ColWaitResource).startsWith(QStringLiteral("pubs.dbo.authors (TAB: 5:1977058079 []")))
        << qPrintable(cell(victim, TBlockingTreeModel::ColWaitResource));
    EXPECT_TRUE(cell(54, TBlockingTreeModel::ColWaitResource).startsWith(QStringLiteral("pubs.dbo.publishers")));

    // The head's last statement is the update its session really sent, read when it is selected.
    const int dbccBefore = count(sim.statements(), QStringLiteral("DBCC INPUTBUFFER"));
    select(head);
    const QString pane = page()->DetailsMemo->toPlainText();
    EXPECT_TRUE(pane.contains(QStringLiteral("Language Event")) && pane.contains(QStringLiteral("begin tran"))
                && pane.contains(QStringLiteral("update pubs..authors set au_fname = au_fname where au_id = '172-32-1176'")))
        << qPrintable(pane);
    EXPECT_EQ(count(sim.statements(), QStringLiteral("DBCC INPUTBUFFER")), dbccBefore + 1);
    // In the system's fixed-pitch face, which the pane takes when the page is first shown.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFontInfo paneFont(page()->DetailsMemo->font());
    EXPECT_EQ(paneFont.family(), QFontInfo(fixed).family());
    EXPECT_EQ(paneFont.pointSizeF(), QFontInfo(fixed).pointSizeF());
    EXPECT_TRUE(paneFont.fixedPitch());
    EXPECT_TRUE(sim.statements().contains(QStringLiteral("DBCC INPUTBUFFER(%1) WITH NO_INFOMSGS").arg(head)));
    // The statements that named the tables, once per object on this connection.
    const int nameQueries = count(sim.statements(), QStringLiteral("..sysobjects"));
    MainFRM->RefreshAll->trigger();
    ASSERT_TRUE(waitUntil([&] { return blockerOf(victim) == head; }, 5000));
    EXPECT_EQ(count(sim.statements(), QStringLiteral("..sysobjects")), nameQueries);
    EXPECT_EQ(page()->Model()->NodeOf(page()->BlockingTree->currentIndex()), page()->Model()->Chains().NodeOfSpid(head))
        << "the selected node stays selected";
    EXPECT_TRUE(sim.statements().contains(
        QStringLiteral("select u.name as schema_name, o.name as object_name from [pubs]..sysobjects o join [pubs]..sysusers u on u.uid = o.uid where o.id = 1977058079")));

    // The confirmation of one kill names who it is and what it ran last.
    const QString question = page()->KillConfirmationText(page()->SelectedNode());
    EXPECT_TRUE(question.startsWith(QStringLiteral("Kill process \u2116%1?\nlogin tester, host ").arg(head))) << qPrintable(question);
    EXPECT_TRUE(question.endsWith(QStringLiteral("last statement: begin tran"))) << qPrintable(question);

    // Auto-refresh at 2 s, remembered: a new block shows within 3 s without F5.
    setAutoRefresh(2);
    EXPECT_EQ(QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick")).value(QStringLiteral("BlockingPage/AutoRefreshSeconds")).toInt(), 2);
    simit::Tsql third(port, "tester", "secret", "7.1");
    ASSERT_TRUE(third.loggedIn());
    const qint32 secondVictim = spidOf(third);
    third.send("select count(*) from pubs..authors");
    // The 2 s interval shows it by itself; how soon is a matter for the timer, not for this test, which
    // only bounds its wait.
    QElapsedTimer shown;
    shown.start();
    EXPECT_TRUE(waitUntil([&] { return blockerOf(secondVictim) == head; }, 10000)) << "auto-refresh did not show the new block";
    ::testing::Test::RecordProperty("new_block_shown_after_ms", static_cast<int>(shown.elapsed()));
    setAutoRefresh(0);
    // A picture of the page for whoever asks for one (TARNWICK_SCREENSHOT_DIR), with the head selected.
    if (const QString dir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR"); !dir.isEmpty()) {
        select(head);
        QCoreApplication::processEvents();
        EXPECT_TRUE(MainFRM->grab().save(QDir(dir).filePath(QStringLiteral("blocking.png"))));
    }

    // Kill head blockers: the heads only, each with its kill entry; 63 survives its first kill. Its box
    // takes Enter as No: several kills want the Yes button itself.
    const std::vector<int> heads = page()->Model()->Chains().HeadNodes();
    EXPECT_EQ(heads.size(), 3u);
    EXPECT_TRUE(page()->HeadsConfirmationText(heads).startsWith(QStringLiteral("Kill 3 head blockers? The processes they block live on.")));
    {
        ModalDriver no(&ModalDriver::pressEnter);
        page()->BtnKillHeads->click();
        EXPECT_EQ(no.handled(), 1);
    }
    EXPECT_FALSE(sim.statements().contains(QStringLiteral("Kill %1").arg(head))) << "Enter killed nothing";
    const int readings = count(sim.statements(), QStringLiteral("Select * from "));
    const int checks = count(sim.statements(), QStringLiteral("as waiters"));
    {
        ModalDriver yes(&ModalDriver::clickYes);
        page()->BtnKillHeads->click();
        EXPECT_EQ(yes.handled(), 1);
    }
    EXPECT_EQ(count(sim.statements(), QStringLiteral("Select * from ")), readings + 1) << "the list is read once, at the end";
    EXPECT_EQ(count(sim.statements(), QStringLiteral("as waiters")), checks + 3) << "each head looked at right before its kill";
    for (qint32 spid : {head, qint32(56), qint32(63)})
        EXPECT_TRUE(sim.statements().contains(QStringLiteral("Kill %1").arg(spid))) << spid;
    EXPECT_FALSE(sim.statements().contains(QStringLiteral("Kill %1").arg(victim)));
    EXPECT_FALSE(sim.statements().contains(QStringLiteral("Kill 55")));
    ASSERT_TRUE(run.waitForLog());
    const QStringList log = run.logLines();
    EXPECT_EQ(count(log, QStringLiteral("Kill process \u2116")), 3) << qPrintable(log.join('\n'));
    EXPECT_EQ(count(log, QStringLiteral("Kill process \u2116%1 (DB - ").arg(head)), 1);
    ASSERT_TRUE(refreshUntil([&] { return blockerOf(victim) == 0 && blockerOf(secondVictim) == 0; }));
    EXPECT_EQ(blockerOf(60), 63) << "the survivor still blocks after its first kill";
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));

    // A second pass kills the new head (55, once 56 went) and not again what rolls back from the
    // first: the box says so, the history once. Kill process on it is the DBA's own choice.
    const QString second = page()->HeadsConfirmationText(page()->Model()->Chains().HeadNodes());
    EXPECT_TRUE(second.startsWith(QStringLiteral("Kill 1 head blocker?"))) << qPrintable(second);
    EXPECT_TRUE(second.contains(QStringLiteral("\n\u2116""55 (1 waiting): "))) << qPrintable(second);
    EXPECT_TRUE(second.contains(QStringLiteral("\u2116""63: it is rolling back from an earlier kill."))) << qPrintable(second);
    {
        ModalDriver yes(&ModalDriver::clickYes);
        page()->BtnKillHeads->click();
        EXPECT_EQ(yes.handled(), 1);
    }
    EXPECT_EQ(count(sim.statements(), QStringLiteral("Kill 55")), 1);
    EXPECT_EQ(count(sim.statements(), QStringLiteral("Kill 63")), 1);
    ASSERT_TRUE(run.waitForLog());
    EXPECT_EQ(count(run.logLines(), QStringLiteral("Process \u2116""63 is rolling back (0%): not killed again")), 1)
        << qPrintable(run.logLines().join('\n'));
    ASSERT_TRUE(refreshUntil([] { return nodeOf(63) != nullptr && nodeOf(54) == nullptr; }));
    select(63);
    {
        ModalDriver yes(&ModalDriver::pressEnter);
        page()->BtnKillProcess->click();
        EXPECT_EQ(yes.handled(), 1);
    }
    EXPECT_EQ(count(sim.statements(), QStringLiteral("Kill 63")), 2);
    // 67 and 68 of the demo wait on no process and are counted apart.
    EXPECT_TRUE(refreshUntil([] {
        return page()->SummaryLabel->text()
            == QStringLiteral("No chains; 2 processes wait on something other than a process (orphaned distributed transaction, latch)");
    }))
        << qPrintable(page()->SummaryLabel->text());
    waiter.finish(std::chrono::seconds(5));
    third.finish(std::chrono::seconds(5));
}

// A list read while the page was hidden: shown later, the page says when it was read, not when it
// was shown; read again, now.
TEST_F(BlockingPage, LastReadSaysWhenTheListWasReadNotWhenThePageWasShown)
{
    SimFolder folder({QStringLiteral("--login"), QStringLiteral("tester:secret")});
    ErrorRecorder errors;
    ProgramRun run(folder.path(), folder.sim->serverName());
    const QTime before = QTime::currentTime();
    ASSERT_TRUE(run.connect());
    const QTime after = QTime::currentTime();
    // The first page stays shown while the clock goes on by two seconds at least.
    ASSERT_TRUE(waitUntil([after] { return QTime::currentTime() >= after.addSecs(2); }, 5000));
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
    ASSERT_TRUE(waitUntil([] { return page()->LastReadLabel->text().startsWith(QStringLiteral("Last read ")); }));
    const QTime shown = QTime::fromString(page()->LastReadLabel->text().mid(10, 8), QStringLiteral("HH:mm:ss"));
    ASSERT_TRUE(shown.isValid()) << qPrintable(page()->LastReadLabel->text());
    EXPECT_GE(shown, before.addMSecs(-before.msec()));
    EXPECT_LE(shown, after) << qPrintable(page()->LastReadLabel->text());
    // Read again now, on this page: now.
    const QTime again = QTime::currentTime();
    MainFRM->RefreshAll->trigger();
    ASSERT_TRUE(waitUntil([again] {
        const QTime t = QTime::fromString(page()->LastReadLabel->text().mid(10, 8), QStringLiteral("HH:mm:ss"));
        return t.isValid() && t >= again.addMSecs(-again.msec());
    })) << qPrintable(page()->LastReadLabel->text());
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

// While another reading waits for a slow server, the window's timers run (its box shows after half a
// second): auto-refresh's tick then waits for its turn instead of failing on the busy connection,
// which turned auto-refresh off without a word.
TEST_F(BlockingPage, AutoRefreshStaysOnWhileF5sReadingsWaitForASlowServer)
{
    SimFolder folder({QStringLiteral("--login"), QStringLiteral("tester:secret"), QStringLiteral("--fault"), QStringLiteral("delay-ms=700")});
    ErrorRecorder errors;
    ProgramRun run(folder.path(), folder.sim->serverName());
    ASSERT_TRUE(run.connect());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
    setAutoRefresh(2);
    const int readings = folder.processQueries().size();
    QElapsedTimer clock;
    clock.start();
    // F5 after F5, for longer than two of auto-refresh's intervals: its ticks come during their waits.
    while (clock.elapsed() < 5000)
        MainFRM->RefreshAll->trigger();
    EXPECT_NE(page()->AutoRefreshSeconds(), 0) << "auto-refresh was turned off";
    EXPECT_EQ(page()->AutoRefreshBox->currentData().toInt(), 2);
    EXPECT_GT(folder.processQueries().size(), readings + 4);
    setAutoRefresh(0);
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

TEST_F(BlockingPage, ARefusedStatementShowsInThePaneAndTheHistoryWithoutAMessageBox)
{
    QTemporaryDir scenarioDir;
    const QString scenario = scenarioDir.filePath(QStringLiteral("refusal.json"));
    {
        QFile f(scenario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"logins": [{"name": "monitor", "password": "watch", "viewServerState": false}],
                    "processes": [{"spid": 60, "blocked": 61, "waittime": 4000, "waitresource": "TAB: 9:117575457 []"},
                                  {"spid": 61, "inputBuffer": "update secret set x = 1"}]})");
    }
    testsupport::SimServer sim({QStringLiteral("--scenario"), scenario});
    QTemporaryDir work;
    ErrorRecorder errors;
    ProgramRun run(work.path(), sim.serverName(), QStringLiteral("monitor"), QStringLiteral("watch"));
    ASSERT_TRUE(run.connect());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
    ASSERT_TRUE(waitUntil([] { return blockerOf(60) == 61; }, 5000));
    select(61);
    const QString refusal = QStringLiteral("User 'monitor' does not have permission to run DBCC inputbuffer.");
    EXPECT_TRUE(page()->DetailsMemo->toPlainText().contains(refusal)) << qPrintable(page()->DetailsMemo->toPlainText());
    ASSERT_TRUE(run.waitForLog());
    EXPECT_GE(count(run.logLines(), refusal), 1);
    // A database that does not exist: the resource keeps its ids.
    EXPECT_EQ(cell(60, TBlockingTreeModel::ColWaitResource), QStringLiteral("TAB: 9:117575457 []"));
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

TEST_F(BlockingPage, AFailedRefreshTurnsAutoRefreshOffAndShowsItsErrorOnce)
{
    auto sim = std::make_unique<testsupport::SimServer>(
        QStringList{QStringLiteral("--scenario"), testsupport::SimServer::scenario(QStringLiteral("chain.json")),
                    QStringLiteral("--login"), QStringLiteral("tester:secret")});
    QTemporaryDir work;
    ErrorRecorder errors;
    ProgramRun run(work.path(), sim->serverName());
    EXPECT_EQ(page()->AutoRefreshSeconds(), 0) << "Off by default";
    setAutoRefresh(5);
    EXPECT_TRUE(page()->AutoRefreshTimer->isActive());
    {
        // The chosen interval comes back with the next window.
        TBlockingViewFRA next;
        EXPECT_EQ(next.AutoRefreshSeconds(), 5);
        EXPECT_EQ(next.AutoRefreshTimer->interval(), 5000);
    }
    // Nothing runs while disconnected or while the page is not shown.
    EXPECT_FALSE(page()->AutoRefreshMayRun());
    ASSERT_TRUE(run.connect());
    EXPECT_FALSE(page()->AutoRefreshMayRun());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
    EXPECT_TRUE(page()->AutoRefreshMayRun());
    MainFRM->showMinimized();
    EXPECT_TRUE(waitUntil([] { return !page()->AutoRefreshMayRun(); }, 2000)) << "minimised";
    MainFRM->showNormal();
    waitUntil([] { return page()->AutoRefreshMayRun(); }, 2000);

    sim.reset(); // the server goes away
    page()->AutoRefreshTimerTimer(page()->AutoRefreshTimer);
    EXPECT_EQ(errors.messages.size(), 1) << qPrintable(errors.messages.join('\n'));
    EXPECT_FALSE(page()->AutoRefreshTimer->isActive());
    EXPECT_EQ(page()->AutoRefreshSeconds(), 0);
    page()->AutoRefreshTimerTimer(page()->AutoRefreshTimer);
    EXPECT_EQ(errors.messages.size(), 1) << "a tick after the failure does nothing";
    // The user's interval stays remembered for the next start.
    EXPECT_EQ(QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick")).value(QStringLiteral("BlockingPage/AutoRefreshSeconds")).toInt(), 5);
}

} // namespace

namespace {

TEST_F(BlockingPage, HeadsThatCannotBeKilledAreSkippedWithANoteAndTheOthersDie)
{
    QTemporaryDir scenarioDir;
    const QString scenario = scenarioDir.filePath(QStringLiteral("heads.json"));
    {
        QFile f(scenario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 40 stands where the server keeps its own processes; 60 runs an extended procedure.
        f.write(R"({"logins": [{"name": "tester", "password": "secret"}],
                    "processes": [{"spid": 40, "loginame": "sa"}, {"spid": 41, "blocked": 40},
                                  {"spid": 60, "extendedProcedure": true}, {"spid": 61, "blocked": 60},
                                  {"spid": 70, "loginame": "etl"}, {"spid": 71, "blocked": 70}]})");
    }
    testsupport::SimServer sim({QStringLiteral("--scenario"), scenario});
    QTemporaryDir work;
    ErrorRecorder errors;
    ProgramRun run(work.path(), sim.serverName());
    ASSERT_TRUE(run.connect());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
    ASSERT_TRUE(waitUntil([] { return page()->Model()->Chains().HeadNodes().size() == 3; }, 5000));
    EXPECT_TRUE(page()->HeadsConfirmationText(page()->Model()->Chains().HeadNodes())
                    .contains(QStringLiteral("Not killed (each gets a note in the history):\n\u2116""40: it is a system process.")));
    {
        ModalDriver yes(&ModalDriver::clickYes);
        page()->BtnKillHeads->click();
        EXPECT_EQ(yes.handled(), 1);
    }
    // A head that is no longer there is not killed: one note, no kill entry.
    TBlockingData data;
    data.KillHeadBlockers({TConfirmedSession{99, QDateTime(), QString()}});
    ASSERT_TRUE(run.waitForLog());
    const QStringList log = run.logLines();
    EXPECT_EQ(count(log, QStringLiteral("Process \u2116""40 skipped: it is a system process.")), 1) << qPrintable(log.join('\n'));
    EXPECT_EQ(count(log, QStringLiteral("Process \u2116""60 skipped: ")), 1);
    EXPECT_EQ(count(log, QStringLiteral("Only user processes can be killed.")), 2) << "the error entry and the note";
    EXPECT_EQ(count(log, QStringLiteral("Kill process \u2116""70 (DB - ")), 1);
    EXPECT_EQ(count(log, QStringLiteral("Process \u2116""99 has ended: not killed")), 1);
    EXPECT_EQ(count(log, QStringLiteral("Kill process \u2116""99")), 0);
    EXPECT_FALSE(sim.statements().contains(QStringLiteral("Kill 40")));
    EXPECT_TRUE(sim.statements().contains(QStringLiteral("Kill 70")));
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
    ASSERT_TRUE(waitUntil([] { return page()->Model()->Chains().HeadNodes().size() == 2; }, 5000));
}

} // namespace

namespace {

TEST_F(BlockingPage, OnACurrentServerALongStatementWithNulAndLineBreaksShowsWholeAndTablesAreNamedByFunction)
{
    QString statement = QStringLiteral("update pubs..authors set au_fname = 'x'\r\n-- ");
    statement += QChar(0);
    statement += QString(4000 - statement.size(), QLatin1Char('y'));
    QJsonObject holder{{QStringLiteral("spid"), 81}, {QStringLiteral("inputBuffer"), statement}};
    QJsonObject waiter{{QStringLiteral("spid"), 80}, {QStringLiteral("blocked"), 81},
                       {QStringLiteral("waitresource"), QStringLiteral("OBJECT: 5:1977058079:0 ")}};
    QJsonObject root{{QStringLiteral("logins"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("tester")},
                                                                       {QStringLiteral("password"), QStringLiteral("secret")}}}},
                     {QStringLiteral("processes"), QJsonArray{holder, waiter}}};
    QTemporaryDir scenarioDir;
    const QString scenario = scenarioDir.filePath(QStringLiteral("long.json"));
    {
        QFile f(scenario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(root).toJson());
    }
    testsupport::SimServer sim({QStringLiteral("--scenario"), scenario, QStringLiteral("--profile"), QStringLiteral("sql2019")});
    QTemporaryDir work;
    ErrorRecorder errors;
    ProgramRun run(work.path(), sim.serverName());
    ASSERT_TRUE(run.connect());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
    ASSERT_TRUE(waitUntil([] { return blockerOf(80) == 81; }, 5000));
    select(81);
    const QString pane = page()->DetailsMemo->toPlainText();
    EXPECT_TRUE(pane.contains(QStringLiteral("update pubs..authors set au_fname = 'x'"))) << qPrintable(pane.left(300));
    EXPECT_TRUE(pane.contains(QStringLiteral("<NUL>")));
    EXPECT_TRUE(pane.endsWith(QString(100, QLatin1Char('y'))));
    EXPECT_GE(pane.size(), 4000);
    EXPECT_TRUE(cell(80, TBlockingTreeModel::ColWaitResource).startsWith(QStringLiteral("pubs.dbo.authors (OBJECT: 5:1977058079:0")))
        << qPrintable(cell(80, TBlockingTreeModel::ColWaitResource));
    EXPECT_TRUE(sim.statements().contains(
        QStringLiteral("select OBJECT_SCHEMA_NAME(1977058079, 5) as schema_name, OBJECT_NAME(1977058079, 5) as object_name")));
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

} // namespace
