// A head killed from the Blocking page that rolls back before it goes, through the real window against
// the simulator and real tsql sessions of each generation: its episode ends "killed from Tarnwick at
// HH:MM:SS, rolled back in N s", the kill's time and the rollback's length those of the history's own
// entries, on the Timeline's details and in the saved report.

#include "ProgramRun.h"
#include "SimClients.h"

#include "data/DModule.h"
#include "data/KillFollowUp.h"
#include "data/recording/EpisodeText.h"
#include "data/recording/Recorder.h"
#include "platform/widgets/PageControl.h"
#include "platform/widgets/ToolButton.h"
#include "ui/BlockingTree.h"
#include "ui/BlockingTreeModel.h"
#include "ui/BlockingViewFrame.h"
#include "ui/MainForm.h"
#include "ui/ProcessViewFrame.h"
#include "platform/db/MSQuery.h"
#include "ui/TimelineViewFrame.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTreeWidget>

using namespace mainwindow_test;

namespace {

TTimelineViewFRA *timeline()
{
    return MainFRM->TimelineViewFRA1;
}

TBlockingViewFRA *page()
{
    return MainFRM->BlockingViewFRA1;
}

qint32 spidOf(simit::Tsql &session)
{
    EXPECT_TRUE(session.run("select @@spid as myspid, 1 as one"));
    const auto rows = simit::resultRows(session.last(), "myspid");
    return rows.empty() ? 0 : std::stoi(rows.front().front());
}

qint32 blockerOf(qint32 spid)
{
    const TBlockingChains &c = page()->Model()->Chains();
    const int n = c.NodeOfSpid(spid);
    if (n < 0)
        return 0;
    const TChainNode &node = c.Nodes()[size_t(n)];
    return node.parent < 0 ? 0 : c.Nodes()[size_t(node.parent)].spid;
}

bool refreshUntil(const std::function<bool()> &cond, int timeoutMs = 10000)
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

int episodeIndexOf(qint32 spid)
{
    const auto &episodes = timeline()->Episodes();
    for (size_t i = 0; i < episodes.size(); ++i) {
        if (episodes[i].spid == spid)
            return int(i);
    }
    return -1;
}

// The history line that starts with text, without its time; and its time ("HH:MM:SS").
QString logLine(ProgramRun &run, const QString &text, QString *time = nullptr)
{
    EXPECT_TRUE(run.waitForLog());
    for (const QString &line : run.logLines()) {
        const QString entry = line.section(QStringLiteral(", "), 1);
        if (entry.startsWith(text)) {
            if (time)
                *time = line.section(QStringLiteral(", "), 0, 0).right(8);
            return entry;
        }
    }
    return QString();
}

int seconds(const QString &hhmmss)
{
    const QTime t = QTime::fromString(hhmmss, QStringLiteral("HH:mm:ss"));
    return t.isValid() ? t.msecsSinceStartOfDay() / 1000 : -1;
}

// How the head is killed, and what makes it roll back.
struct TKillCase
{
    const char *name;
    const char *profile;
    enum Way { BlockingPageKill, KillHeadBlockers, GridKill } way;
};

// A scenario head that rolls back for a second and a half, and one process waiting for it.
QString rollingBackScenario(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("rollback.json"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"logins": [{"name": "tester", "password": "secret"}],
                "processes": [{"spid": 60, "rollbackSeconds": 1.5, "cmd": "UPDATE", "open_tran": 1, "loginame": "etl",
                               "program_name": "Nightly load"},
                              {"spid": 61, "blocked": 60, "waittime": 9000}]})");
    return path;
}

class TimelineRollback : public ::testing::TestWithParam<TKillCase>
{
protected:
    void SetUp() override { QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick")).clear(); }
    QString profile() const { return QString::fromLatin1(GetParam().profile); }
    std::string tdsVersion() const { return std::string(GetParam().profile) == "sql2000" ? "7.1" : "7.4"; }
};

INSTANTIATE_TEST_SUITE_P(KillPaths, TimelineRollback,
                         ::testing::Values(TKillCase{"BlockingPageKillOfATsqlSession_sql2000", "sql2000", TKillCase::BlockingPageKill},
                                           TKillCase{"BlockingPageKillOfATsqlSession_sql2019", "sql2019", TKillCase::BlockingPageKill},
                                           TKillCase{"KillHeadBlockersOfAScenarioProcess_sql2000", "sql2000", TKillCase::KillHeadBlockers},
                                           TKillCase{"KillHeadBlockersOfAScenarioProcess_sql2019", "sql2019", TKillCase::KillHeadBlockers},
                                           TKillCase{"GridKillOfATsqlSession_sql2019", "sql2019", TKillCase::GridKill}),
                         [](const ::testing::TestParamInfo<TKillCase> &info) { return std::string(info.param.name); });

TEST_P(TimelineRollback, AHeadKilledThatRollsBackEndsKilledFromTarnwickAndRolledBackOnThePageAndInTheReport)
{
    const TKillCase c = GetParam();
    QTemporaryDir work;
    QStringList simArgs = {QStringLiteral("--profile"), profile()};
    if (c.way == TKillCase::KillHeadBlockers)
        simArgs << QStringLiteral("--scenario") << rollingBackScenario(work.path());
    else
        // Every author updated twice: a second or two of rollback at 40 ms a row.
        simArgs << QStringLiteral("--login") << QStringLiteral("tester:secret") << QStringLiteral("--rollback-ms-per-row") << QStringLiteral("40");
    testsupport::SimServer sim(simArgs);
    std::unique_ptr<simit::Tsql> holder, waiter;
    qint32 head = 60, waiting = 61;
    if (c.way != TKillCase::KillHeadBlockers) {
        holder = std::make_unique<simit::Tsql>(sim.port(), "tester", "secret", tdsVersion());
        waiter = std::make_unique<simit::Tsql>(sim.port(), "tester", "secret", tdsVersion());
        ASSERT_TRUE(holder->loggedIn() && waiter->loggedIn());
        head = spidOf(*holder);
        waiting = spidOf(*waiter);
        ASSERT_TRUE(holder->run("begin tran\nupdate pubs..authors set au_lname = au_lname\nupdate pubs..authors set au_fname = au_fname"));
        waiter->send("update pubs..authors set phone = phone");
    }

    ErrorRecorder errors;
    ProgramRun run(work.path(), sim.serverName());
    MainFRM->resize(1200, 800);
    run.record(work.filePath(QStringLiteral("recording.sqlite")));
    ASSERT_TRUE(run.connect());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
    ASSERT_TRUE(refreshUntil([&] { return blockerOf(waiting) == head; }));
    if (c.way == TKillCase::GridKill) {
        MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet1);
        ASSERT_TRUE(DM->ProcessQuery->Locate(QStringLiteral("spid"), head));
        ModalDriver yes(&ModalDriver::pressEnter);
        MainFRM->ProcessViewFRA1->BtnDelete->click();
        EXPECT_EQ(yes.handled(), 1);
        // The rollback is followed at each reading of the list; the Blocking page asks once a second.
        MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
    } else if (c.way == TKillCase::KillHeadBlockers) {
        ModalDriver yes(&ModalDriver::clickYes);
        page()->BtnKillHeads->click();
        EXPECT_EQ(yes.handled(), 1);
    } else {
        page()->BlockingTree->setCurrentIndex(page()->Model()->IndexOfNode(page()->Model()->Chains().NodeOfSpid(head)));
        ModalDriver yes(&ModalDriver::pressEnter);
        page()->BtnKillProcess->click();
        EXPECT_EQ(yes.handled(), 1);
    }
    // The page follows the rollback by itself, once a second, until the session is gone.
    ASSERT_TRUE(waitUntil([] { return DM->KillFollowUp->RollbacksUnderWay(); }, 3000));
    ASSERT_TRUE(waitUntil([] { return !DM->KillFollowUp->RollbacksUnderWay(); }, 30000));
    QString killedAt;
    const QString kill = logLine(run, QStringLiteral("Kill process \u2116%1 (").arg(head), &killedAt);
    const QString rolledBack = logLine(run, QStringLiteral("Process \u2116%1 rolled back in ").arg(head));
    ASSERT_FALSE(kill.isEmpty());
    ASSERT_FALSE(rolledBack.isEmpty()) << qPrintable(run.logLines().join('\n'));
    const QString length = rolledBack.section(QStringLiteral(" rolled back in "), 1);
    if (waiter)
        waiter->finish(std::chrono::seconds(5));

    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet3);
    ASSERT_TRUE(waitUntil([head] {
        timeline()->ShowRange(timeline()->FromMs(), timeline()->ToMs(), true);
        const int i = episodeIndexOf(head);
        return i >= 0 && timeline()->Episodes()[size_t(i)].rolledBackMs >= 0;
    }, 10000));
    const int index = episodeIndexOf(head);
    const TEpisodeRecord e = timeline()->Episodes()[size_t(index)];
    EXPECT_EQ(e.ending, TEpisodeRecord::Killed);
    EXPECT_EQ(e.killHistory, kill);
    const QString ending = EndingText(e);
    static const QRegularExpression shape(QStringLiteral("^killed from Tarnwick at (\\d\\d:\\d\\d:\\d\\d), rolled back in (.+)$"));
    const QRegularExpressionMatch m = shape.match(ending);
    ASSERT_TRUE(m.hasMatch()) << qPrintable(ending);
    EXPECT_EQ(m.captured(2), length) << "the rollback's length as the history gave it";
    EXPECT_LE(std::abs(seconds(m.captured(1)) - seconds(killedAt)), 1) << qPrintable(m.captured(1)) << " " << qPrintable(killedAt);

    // The page's details and its list.
    timeline()->SelectEpisode(index);
    EXPECT_TRUE(waitUntil([&] { return timeline()->DetailsMemo->toPlainText().contains(QStringLiteral("How it ended: ") + ending + QLatin1Char('\n')); }))
        << qPrintable(timeline()->DetailsMemo->toPlainText());
    bool listed = false;
    for (int i = 0; i < timeline()->EpisodeList->topLevelItemCount(); ++i)
        listed = listed || timeline()->EpisodeList->topLevelItem(i)->text(7) == ending;
    EXPECT_TRUE(listed);

    // The saved report.
    const QString path = work.filePath(QStringLiteral("incident.html"));
    QSignalSpy saved(timeline(), &TTimelineViewFRA::ReportSaved);
    timeline()->SaveReport(path);
    ASSERT_TRUE(waitUntil([&] { return saved.count() == 1; }));
    EXPECT_EQ(saved.at(0).at(1).toString(), QString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(ending.toHtmlEscaped())) << qPrintable(ending);
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

} // namespace
