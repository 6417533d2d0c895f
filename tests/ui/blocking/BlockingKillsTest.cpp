// Kills through the real window against the simulator and real tsql sessions: the session confirmed
// is the one killed or none, a rollback shows its progress on the node and in the status bar until
// its one entry, and what the kill did to the chain follows. On a real X11 display
// (x11_blocking_kills_look) the window is kept as pictures in build/tests/x11/look/; with
// TARNWICK_KILLS_DEMO=1 the rollbacks last as long as a DBA would see them (20,000 rows, 10 s).

#include "ProgramRun.h"
#include "SimClients.h"

#include "data/BlockingChains.h"
#include "data/DModule.h"
#include "data/KillFollowUp.h"
#include "platform/db/MSQuery.h"
#include "platform/widgets/PageControl.h"
#include "platform/widgets/StatusBar.h"
#include "ui/BlockingTree.h"
#include "ui/BlockingTreeModel.h"
#include "ui/BlockingViewFrame.h"
#include "ui/MainForm.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

using namespace mainwindow_test;

namespace {

bool demo()
{
    return qEnvironmentVariableIntValue("TARNWICK_KILLS_DEMO") == 1;
}

TBlockingViewFRA *page()
{
    return MainFRM->BlockingViewFRA1;
}

int nodeOf(qint32 spid)
{
    return page()->Model()->Chains().NodeOfSpid(spid);
}

qint32 blockerOf(qint32 spid)
{
    const int n = nodeOf(spid);
    if (n < 0)
        return 0;
    const TChainNode &node = page()->Model()->Chains().Nodes()[static_cast<size_t>(n)];
    return node.parent < 0 ? 0 : page()->Model()->Chains().Nodes()[static_cast<size_t>(node.parent)].spid;
}

QString noteOf(qint32 spid)
{
    const int n = nodeOf(spid);
    return n < 0 ? QString() : page()->Model()->IndexOfNode(n, TBlockingTreeModel::ColNote).data().toString();
}

// The percent of "rolling back: 45%, about 12 s left" in a node's note; -1 when it has none.
int rollbackPercent(const QString &note)
{
    static const QRegularExpression progress(QStringLiteral("rolling back: (\\d+)%"));
    const QRegularExpressionMatch m = progress.match(note);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

qint32 spidOf(simit::Tsql &session)
{
    EXPECT_TRUE(session.loggedIn());
    EXPECT_TRUE(session.run("select @@spid as myspid, 1 as one"));
    const auto rows = simit::resultRows(session.last(), "myspid");
    return rows.empty() ? 0 : std::stoi(rows.front().front());
}

int count(const QStringList &list, const QString &what)
{
    int n = 0;
    for (const QString &s : list)
        n += s.contains(what) ? 1 : 0;
    return n;
}

// The log lines written since `from`, without their time.
QStringList linesSince(ProgramRun &run, int from)
{
    EXPECT_TRUE(run.waitForLog());
    QStringList out;
    const QStringList all = run.logLines();
    for (int i = from; i < all.size(); ++i)
        out << all[i].section(QStringLiteral(", "), 1);
    return out;
}

void screenshot(const QString &name, QWidget *what = nullptr)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const QString dir = QStringLiteral(TARNWICK_LOOK_DIR);
    QDir().mkpath(dir);
    QCoreApplication::processEvents();
    EXPECT_TRUE((what ? what : MainFRM)->grab().save(QDir(dir).filePath(name))) << qPrintable(name);
}

void selectNode(qint32 spid)
{
    const int node = nodeOf(spid);
    ASSERT_GE(node, 0) << spid;
    page()->BlockingTree->setCurrentIndex(page()->Model()->IndexOfNode(node));
}

// F5 until cond holds, within timeoutMs.
bool refreshUntil(const std::function<bool()> &cond, int timeoutMs = 8000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        MainFRM->RefreshAll->trigger();
        if (waitUntil(cond, 200))
            return true;
    }
    return false;
}

class BlockingKills : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override { QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick")).clear(); }
    QString profile() const { return QString::fromLatin1(GetParam()); }
    std::string tdsVersion() const { return std::string(GetParam()) == "sql2000" ? "7.1" : "7.4"; }
};

INSTANTIATE_TEST_SUITE_P(Generations, BlockingKills, ::testing::Values("sql2000", "sql2019"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// The head's tsql session ends while the box is open and a new tsql session takes its spid: Yes kills
// nothing of the new session, and the history says why.
TEST_P(BlockingKills, TheHeadsSpidTakenByANewSessionWhileTheBoxIsOpenIsNotKilled)
{
    testsupport::SimServer sim({QStringLiteral("--login"), QStringLiteral("tester:secret"), QStringLiteral("--profile"), profile()});
    const int port = sim.port();
    auto holder = std::make_unique<simit::Tsql>(port, "tester", "secret", tdsVersion());
    simit::Tsql waiter(port, "tester", "secret", tdsVersion());
    const qint32 head = spidOf(*holder);
    const qint32 victim = spidOf(waiter);
    ASSERT_NE(head, 0) << holder->last();
    ASSERT_NE(victim, 0);
    ASSERT_TRUE(holder->run("begin tran\nupdate pubs..authors set au_fname = au_fname where au_id = '172-32-1176'"));
    waiter.send("update pubs..authors set au_lname = au_lname");

    QTemporaryDir work;
    ErrorRecorder errors;
    ProgramRun run(work.path(), sim.serverName());
    MainFRM->resize(1200, 760);
    ASSERT_TRUE(run.connect());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
    ASSERT_TRUE(refreshUntil([&] { return blockerOf(victim) == head; }));
    selectNode(head);
    const int from = run.logLines().size();

    std::unique_ptr<simit::Tsql> newcomer;
    {
        ModalDriver yes([&](QWidget *box) {
            screenshot(QStringLiteral("kills-%1-box-open.png").arg(profile()));
            screenshot(QStringLiteral("kills-%1-box.png").arg(profile()), box);
            // While the DBA reads the box: the session ends, and a while later a new one logs in.
            holder->quit();
            holder.reset();
            QTest::qWait(demo() ? 3000 : 50);
            newcomer = std::make_unique<simit::Tsql>(port, "tester", "secret", tdsVersion());
            EXPECT_EQ(spidOf(*newcomer), head) << "the server hands out the lowest free spid";
            QTest::keyClick(box, Qt::Key_Return);
        });
        page()->BtnKillProcess->click();
        EXPECT_EQ(yes.handled(), 1);
    }
    EXPECT_FALSE(sim.statements().contains(QStringLiteral("Kill %1").arg(head)));
    const QStringList lines = linesSince(run, from);
    ASSERT_EQ(lines.size(), 1) << qPrintable(lines.join('\n'));
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Process \u2116%1 is now another session (logged in ").arg(head)))
        << qPrintable(lines[0]);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("): not killed")));
    EXPECT_TRUE(newcomer->run("select 1 as alive")) << "the new session lives on";
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
    screenshot(QStringLiteral("kills-%1-not-killed.png").arg(profile()));
    waiter.finish(std::chrono::seconds(5));
}

// A tsql session updates rows in a transaction and holds it, two others wait for it; Kill process:
// the node shows the rollback's progress rising (asked once a second), the status bar too; then one
// "rolled back" entry, then the chain's line.
TEST_P(BlockingKills, ARollbackShowsItsProgressOnTheNodeThenOneEntryThenTheChainsLine)
{
    // 20,000 rows at 0.5 ms (10 s) for the demo; in the suite about 3 s of rows at 70 ms.
    const double msPerRow = demo() ? 0.5 : 70;
    const int rowsWanted = demo() ? 20000 : 43;
    testsupport::SimServer sim({QStringLiteral("--login"), QStringLiteral("tester:secret"), QStringLiteral("--profile"), profile(),
                                QStringLiteral("--rollback-ms-per-row"), QString::number(msPerRow)});
    const int port = sim.port();
    simit::Tsql holder(port, "tester", "secret", tdsVersion());
    simit::Tsql first(port, "tester", "secret", tdsVersion());
    simit::Tsql second(port, "tester", "secret", tdsVersion());
    const qint32 head = spidOf(holder);
    const qint32 waiterA = spidOf(first);
    const qint32 waiterB = spidOf(second);
    ASSERT_TRUE(holder.run("select count(*) as authors, 1 as one from pubs..authors"));
    const auto counted = simit::resultRows(holder.last(), "authors");
    ASSERT_FALSE(counted.empty());
    const int authors = std::stoi(counted.front().front());
    const int updates = (rowsWanted + authors - 1) / authors;
    std::string batch = "begin tran\n";
    for (int i = 0; i < updates; ++i)
        batch += "update pubs..authors set au_lname = au_lname\n";
    ASSERT_TRUE(holder.run(batch, std::chrono::seconds(60)));
    first.send("update pubs..authors set au_fname = au_fname");
    second.send("select count(*) from pubs..authors");

    QTemporaryDir work;
    ErrorRecorder errors;
    ProgramRun run(work.path(), sim.serverName());
    MainFRM->resize(1200, 760);
    ASSERT_TRUE(run.connect());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
    ASSERT_TRUE(refreshUntil([&] { return blockerOf(waiterA) == head && blockerOf(waiterB) == head; }));
    selectNode(head);
    const int from = run.logLines().size();
    {
        ModalDriver yes(&ModalDriver::pressEnter);
        page()->BtnKillProcess->click();
        EXPECT_EQ(yes.handled(), 1);
    }
    // Once the page has built the reading that followed the kill.
    EXPECT_TRUE(waitUntil([&] { return rollbackPercent(noteOf(head)) >= 0; }, 2000)) << qPrintable(noteOf(head));
    EXPECT_TRUE(MainFRM->RollbackPane->isVisible());
    EXPECT_TRUE(MainFRM->RollbackPane->Caption().startsWith(QStringLiteral("Process \u2116%1 rolling back: ").arg(head)));

    // The page asks once a second by itself; the percent only rises.
    QList<int> percents;
    int shots = 0;
    QElapsedTimer clock;
    clock.start();
    while (DM->KillFollowUp->RollbacksUnderWay() && clock.elapsed() < 60000) {
        QTest::qWait(100);
        const int percent = rollbackPercent(noteOf(head));
        if (percent >= 0 && (percents.isEmpty() || percents.last() != percent))
            percents << percent;
        if (percents.size() > shots && shots < (demo() ? 3 : 1))
            screenshot(QStringLiteral("kills-%1-rolling-back-%2.png").arg(profile()).arg(++shots));
    }
    ASSERT_FALSE(DM->KillFollowUp->RollbacksUnderWay());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << qPrintable(QString::number(percents.size()));
    EXPECT_GE(percents.size(), 2) << "seen rising";
    EXPECT_FALSE(MainFRM->RollbackPane->isVisible());
    const QStringList lines = linesSince(run, from);
    ASSERT_EQ(lines.size(), 3) << qPrintable(lines.join('\n'));
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Kill process \u2116%1 (DB - ").arg(head)));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Process \u2116%1 rolled back in ").arg(head)));
    EXPECT_EQ(lines[2], QStringLiteral("The chain of process \u2116%1 is cleared: 2 processes went on").arg(head));
    EXPECT_EQ(count(run.logLines(), QStringLiteral("transaction rollback in progress")), 0) << "no entry for each question";
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
    screenshot(QStringLiteral("kills-%1-rolled-back.png").arg(profile()));
    first.finish(std::chrono::seconds(5));
    second.finish(std::chrono::seconds(5));
}

// Kill head blockers over three heads of which one rolls back for a while: each is killed once; a
// second Kill head blockers meanwhile kills nothing again; one line on the three chains at the end.
TEST_P(BlockingKills, KillHeadBlockersOverThreeHeadsOneRollingBackKillsEachOnce)
{
    QTemporaryDir scenarioDir;
    const QString scenario = scenarioDir.filePath(QStringLiteral("heads.json"));
    {
        QFile f(scenario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral(R"({"logins": [{"name": "tester", "password": "secret"}],
                    "processes": [{"spid": 60, "rollbackSeconds": %1, "cmd": "UPDATE", "open_tran": 1, "loginame": "etl",
                                   "program_name": "Nightly load"},
                                  {"spid": 61, "blocked": 60, "waittime": 9000},
                                  {"spid": 70, "loginame": "web"}, {"spid": 71, "blocked": 70, "waittime": 4000},
                                  {"spid": 80, "loginame": "reports"}, {"spid": 81, "blocked": 80, "waittime": 2000}]})")
                    .arg(demo() ? 10 : 1.5)
                    .toUtf8());
    }
    testsupport::SimServer sim({QStringLiteral("--scenario"), scenario, QStringLiteral("--profile"), profile()});
    QTemporaryDir work;
    ErrorRecorder errors;
    ProgramRun run(work.path(), sim.serverName());
    MainFRM->resize(1200, 760);
    ASSERT_TRUE(run.connect());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
    ASSERT_TRUE(waitUntil([] { return page()->Model()->Chains().HeadNodes().size() == 3; }, 5000));
    const int from = run.logLines().size();
    {
        ModalDriver yes(&ModalDriver::clickYes);
        page()->BtnKillHeads->click();
        EXPECT_EQ(yes.handled(), 1);
    }
    ASSERT_TRUE(waitUntil([] { return noteOf(60).startsWith(QStringLiteral("rolling back")); }, 3000));
    screenshot(QStringLiteral("kills-%1-heads-rolling-back.png").arg(profile()));
    // Meanwhile a second Kill head blockers has nothing to try: 60 still rolls back from the first.
    {
        ModalDriver info([](QWidget *box) {
            EXPECT_TRUE(box->findChildren<QPushButton *>().size() == 1) << "an information box, not a question";
            QTest::keyClick(box, Qt::Key_Return);
        });
        page()->BtnKillHeads->click();
        EXPECT_EQ(info.handled(), 1);
    }
    ASSERT_TRUE(waitUntil([] { return !DM->KillFollowUp->RollbacksUnderWay(); }, 30000));
    for (int spid : {60, 70, 80})
        EXPECT_EQ(sim.statements().count(QStringLiteral("Kill %1").arg(spid)), 1) << spid;
    const QStringList lines = linesSince(run, from);
    ASSERT_EQ(lines.size(), 5) << qPrintable(lines.join('\n'));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(lines[i].startsWith(QStringLiteral("Kill process \u2116"))) << qPrintable(lines[i]);
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Process \u2116""60 rolled back in ")));
    EXPECT_EQ(lines[4], QStringLiteral("The chains of processes \u2116""60, \u2116""70 and \u2116""80 are cleared: 3 processes went on"));
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
    screenshot(QStringLiteral("kills-%1-heads-done.png").arg(profile()));
}

} // namespace
