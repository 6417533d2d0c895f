// The Timeline through the real window: a chain of real tsql sessions begins and ends under
// auto-refresh and becomes one episode with the head's own statement; a head killed from the Blocking
// page; the same episode after the program starts again; the chart's ranges, zoom, pan, hover and
// gaps; and the report, opened in a real browser.

#include "ProgramRun.h"
#include "SimClients.h"

#include "data/DModule.h"
#include "data/recording/Recorder.h"
#include "data/recording/ProgramRecording.h"
#include "platform/charts/TimeChart.h"
#include "platform/widgets/PageControl.h"
#include "ui/BlockingTree.h"
#include "ui/BlockingTreeModel.h"
#include "ui/BlockingViewFrame.h"
#include "ui/MainForm.h"
#include "ui/RecordingPane.h"
#include "ui/TimelineChartHost.h"
#include "ui/TimelineLanes.h"
#include "ui/TimelineViewFrame.h"
#include "data/recording/EpisodeText.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStringList>

#include <limits>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>

using namespace mainwindow_test;

namespace {

TTimelineViewFRA *timeline()
{
    return MainFRM->TimelineViewFRA1;
}

qint32 spidOf(simit::Tsql &session)
{
    EXPECT_TRUE(session.run("select @@spid as myspid, 1 as one"));
    const auto rows = simit::resultRows(session.last(), "myspid");
    return rows.empty() ? 0 : std::stoi(rows.front().front());
}

bool headsChain(qint32 head)
{
    const TBlockingChains &c = MainFRM->BlockingViewFRA1->Model()->Chains();
    for (int h : c.HeadNodes()) {
        if (c.Nodes()[size_t(h)].spid == head && c.Nodes()[size_t(h)].waiters >= 2)
            return true;
    }
    return false;
}

bool noChains()
{
    return MainFRM->BlockingViewFRA1->Model()->Chains().HeadNodes().empty();
}

void setAutoRefresh(int seconds)
{
    QComboBox *box = MainFRM->BlockingViewFRA1->AutoRefreshBox;
    box->setCurrentIndex(box->findData(seconds));
    emit box->activated(box->currentIndex());
}

// Shows the Timeline page and waits for its next answer from the recording.
bool showTimeline()
{
    const int before = timeline()->Answers();
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet3);
    return waitUntil([before] { return timeline()->Answers() > before; }, 10000);
}

const TEpisodeRecord *episodeOf(qint32 spid)
{
    for (const TEpisodeRecord &e : timeline()->Episodes()) {
        if (e.spid == spid)
            return &e;
    }
    return nullptr;
}

QString lookDir()
{
    const QString dir = QStringLiteral(TARNWICK_LOOK_DIR);
    QDir().mkpath(dir);
    return dir;
}

class TimelinePage : public ::testing::Test
{
protected:
    void SetUp() override { QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick")).clear(); }
};

const std::string kUpdate = "begin tran\nupdate pubs..authors set au_fname = au_fname where au_id = '172-32-1176'";

TEST_F(TimelinePage, AChainOfRealSessionsBecomesOneEpisodeWithItsHeadsStatementAndStaysAfterARestart)
{
    testsupport::SimServer sim({QStringLiteral("--login"), QStringLiteral("tester:secret")});
    ASSERT_TRUE(sim.isRunning());
    simit::Tsql holder(sim.port(), "tester", "secret", "7.1");
    simit::Tsql first(sim.port(), "tester", "secret", "7.1");
    simit::Tsql second(sim.port(), "tester", "secret", "7.1");
    ASSERT_TRUE(holder.loggedIn() && first.loggedIn() && second.loggedIn());
    const qint32 head = spidOf(holder);

    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("recording.sqlite"));
    qint64 began = 0, ended = 0;
    {
        ErrorRecorder errors;
        ProgramRun run(work.path(), sim.serverName());
        MainFRM->resize(1200, 800);
        run.record(file);
        ASSERT_TRUE(run.connect());
        EXPECT_EQ(MainFRM->RzPageControl1->tabText(2), QStringLiteral("Timeline"));
        // "Recording" from the start; the tooltip names the file once the recorder's thread has it open.
        EXPECT_EQ(MainFRM->RecordingPane->text(), QStringLiteral("Recording"));
        EXPECT_TRUE(waitUntil([&] { return MainFRM->RecordingPane->toolTip().startsWith(QDir::toNativeSeparators(file)); }))
            << qPrintable(MainFRM->RecordingPane->toolTip());
        EXPECT_EQ(MainFRM->RecordingPane->text(), QStringLiteral("Recording"));

        MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
        setAutoRefresh(2);
        ASSERT_TRUE(holder.run(kUpdate));
        began = QDateTime::currentMSecsSinceEpoch();
        first.send("update pubs..authors set au_lname = au_lname");
        second.send("update pubs..authors set phone = phone");
        ASSERT_TRUE(waitUntil([head] { return headsChain(head); }, 10000));
        // Two more readings of it recorded; then the head commits and the others go on.
        const qint64 recorded = Recorder->Status().recorded;
        ASSERT_TRUE(waitUntil([recorded] { return Recorder->Status().recorded >= recorded + 2; }, 10000));
        ASSERT_TRUE(holder.run("commit tran"));
        ended = QDateTime::currentMSecsSinceEpoch();
        ASSERT_TRUE(first.finish() && second.finish());
        ASSERT_TRUE(waitUntil([] { return noChains(); }, 10000));
        setAutoRefresh(0);

        ASSERT_TRUE(showTimeline());
        ASSERT_TRUE(waitUntil([head] { return episodeOf(head) != nullptr && episodeOf(head)->ending != TEpisodeRecord::Ongoing; }, 10000));
        // The head's statement, read at the episode's start on the window's own connection.
        ASSERT_TRUE(waitUntil([&] {
            timeline()->ShowRange(timeline()->FromMs(), timeline()->ToMs(), true);
            return episodeOf(head) && episodeOf(head)->statementAtStart.contains(QStringLiteral("update pubs..authors"));
        }, 10000));
        EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
    }

    // Started again: the episode comes from the file.
    ProgramRun again(work.path(), sim.serverName());
    MainFRM->resize(1200, 800);
    again.record(file);
    ASSERT_TRUE(showTimeline());
    ASSERT_TRUE(waitUntil([head] { return episodeOf(head) != nullptr; }, 10000));
    const TEpisodeRecord e = *episodeOf(head);
    EXPECT_EQ(timeline()->Episodes().size(), 1u);
    EXPECT_EQ(e.ending, TEpisodeRecord::ByItself);
    EXPECT_EQ(e.login, QStringLiteral("tester"));
    EXPECT_EQ(e.mostWaiting, 2);
    EXPECT_EQ(e.intervalMs > 0 && e.intervalMs <= 4000, true) << e.intervalMs;
    // Within one interval of the true times, and a little for the readings' own time.
    EXPECT_GE(e.startMs, began - 500);
    EXPECT_LE(e.startMs, began + e.intervalMs + 1500);
    EXPECT_GE(e.endMs, ended - 500);
    EXPECT_LE(e.endMs, ended + e.intervalMs + 1500);
    EXPECT_TRUE(e.statementAtStart.contains(QStringLiteral("update pubs..authors set au_fname = au_fname"))) << qPrintable(e.statementAtStart);
    EXPECT_TRUE(timeline()->NoteLabel->text().startsWith(QStringLiteral("Readings every 2 s: a block shorter than that may be missed.")))
        << qPrintable(timeline()->NoteLabel->text());
    timeline()->SelectEpisode(0);
    EXPECT_TRUE(waitUntil([] { return timeline()->DetailsMemo->toPlainText().contains(QStringLiteral("The processes it held up:\n  №")); }))
        << qPrintable(timeline()->DetailsMemo->toPlainText());
    EXPECT_TRUE(timeline()->DetailsMemo->toPlainText().contains(QStringLiteral("How it ended: ended by itself")));
    EXPECT_TRUE(MainFRM->grab().save(QDir(lookDir()).filePath(QStringLiteral("timeline-episode.png"))));
}


TEST_F(TimelinePage, AHeadKilledFromTheBlockingPageEndsItsEpisodeKilledFromTarnwick)
{
    testsupport::SimServer sim({QStringLiteral("--login"), QStringLiteral("tester:secret")});
    simit::Tsql holder(sim.port(), "tester", "secret", "7.1");
    simit::Tsql waiter(sim.port(), "tester", "secret", "7.1");
    ASSERT_TRUE(holder.loggedIn() && waiter.loggedIn());
    const qint32 head = spidOf(holder);
    QTemporaryDir work;
    ErrorRecorder errors;
    ProgramRun run(work.path(), sim.serverName());
    MainFRM->resize(1200, 800);
    run.record(work.filePath(QStringLiteral("recording.sqlite")));
    ASSERT_TRUE(run.connect());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
    ASSERT_TRUE(holder.run(kUpdate));
    waiter.send("update pubs..authors set au_lname = au_lname");
    ASSERT_TRUE(waitUntil([head] {
        MainFRM->RefreshAll->trigger();
        const TBlockingChains &c = MainFRM->BlockingViewFRA1->Model()->Chains();
        return !c.HeadNodes().empty() && c.Nodes()[size_t(c.HeadNodes().front())].spid == head;
    }, 10000));
    TBlockingViewFRA *page = MainFRM->BlockingViewFRA1;
    page->BlockingTree->setCurrentIndex(page->Model()->IndexOfNode(page->Model()->Chains().NodeOfSpid(head)));
    {
        ModalDriver yes(&ModalDriver::pressEnter);
        page->BtnKillProcess->click();
        EXPECT_EQ(yes.handled(), 1);
    }
    ASSERT_TRUE(waitUntil([] {
        MainFRM->RefreshAll->trigger();
        return noChains();
    }, 10000));
    waiter.finish(std::chrono::seconds(5));
    ASSERT_TRUE(showTimeline());
    ASSERT_TRUE(waitUntil([head] {
        timeline()->ShowRange(timeline()->FromMs(), timeline()->ToMs(), true);
        return episodeOf(head) && episodeOf(head)->ending == TEpisodeRecord::Killed;
    }, 10000));
    const TEpisodeRecord e = *episodeOf(head);
    EXPECT_TRUE(e.killHistory.startsWith(QStringLiteral("Kill process \u2116%1 (DB - ").arg(head))) << qPrintable(e.killHistory);
    EXPECT_TRUE(EndingText(e).startsWith(QStringLiteral("killed from Tarnwick at "))) << qPrintable(EndingText(e));
    EXPECT_EQ(timeline()->EpisodeList->topLevelItem(0)->text(7), EndingText(e));
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

TEST_F(TimelinePage, SlowReadingsStretchTheAutoRefreshWithOneEntryAndTheRecordingKeepsTheirInterval)
{
    // Every answer of this server takes 700 ms: more than a quarter of a 2 s interval.
    testsupport::SimServer sim({QStringLiteral("--login"), QStringLiteral("tester:secret"), QStringLiteral("--fault"),
                                QStringLiteral("delay-ms=700")});
    QTemporaryDir work;
    ErrorRecorder errors;
    ProgramRun run(work.path(), sim.serverName());
    run.record(work.filePath(QStringLiteral("recording.sqlite")));
    ASSERT_TRUE(run.connect());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);
    setAutoRefresh(2);
    const QString stretched = QStringLiteral("Auto-refresh every 4 s instead of 2 s: a reading took ");
    ASSERT_TRUE(waitUntil([&] { return run.waitForLog(100) && run.logLines().filter(stretched).size() == 1; }, 20000))
        << qPrintable(run.logLines().join('\n'));
    const QString label = MainFRM->BlockingViewFRA1->LastReadLabel->text();
    EXPECT_TRUE(label.startsWith(QStringLiteral("Last read ")) && label.contains(QStringLiteral(" in ")) && label.endsWith(QStringLiteral(", every 4 s")))
        << qPrintable(label);
    EXPECT_EQ(MainFRM->BlockingViewFRA1->EffectiveRefreshSeconds(), 4);
    // The next auto-refresh readings are recorded with the interval in effect.
    const qint64 recorded = Recorder->Status().recorded;
    ASSERT_TRUE(waitUntil([recorded] { return Recorder->Status().recorded >= recorded + 2; }, 20000));
    setAutoRefresh(0);
    bool answered = false;
    std::vector<TReadingSummary> readings;
    Recorder->Ask<std::vector<TReadingSummary>>(
        MainFRM,
        [](IRecordingStore *store) {
            const auto servers = store ? store->Servers() : std::vector<TRecordedServer>();
            return servers.empty() ? std::vector<TReadingSummary>() : store->Readings(servers[0].id, 0, std::numeric_limits<qint64>::max(), 1000);
        },
        [&](std::vector<TReadingSummary> r) {
            readings = std::move(r);
            answered = true;
        });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    ASSERT_GE(readings.size(), 3u);
    EXPECT_EQ(readings.back().intervalMs, 4000);
    EXPECT_GE(readings.back().tookMs, 600) << "the reading's own cost is kept";
    ASSERT_TRUE(run.waitForLog());
    EXPECT_EQ(run.logLines().filter(QStringLiteral("Auto-refresh every")).size(), 1) << "one entry for the stretch";
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

} // namespace
