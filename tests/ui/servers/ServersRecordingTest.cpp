// The Servers page's readings in the recording, through the real window against the simulator and
// real tsql sessions: a watched server the window is not connected to is in the Timeline's picker,
// with the episode its readings saw; and a server that the window and the page both watch under one
// name keeps one episode per chain, which neither watcher's going away ends "unknown" while the other
// still reads it.
#include "ProgramRun.h"
#include "SimClients.h"

#include "tests/support/SecretService.h"

#include "data/DModule.h"
#include "data/Fleet.h"
#include "data/ServerWatch.h"
#include "data/recording/EpisodeText.h"
#include "data/recording/Recorder.h"
#include "platform/widgets/PageControl.h"
#include "platform/widgets/ToolButton.h"
#include "ui/BlockingTreeModel.h"
#include "ui/BlockingViewFrame.h"
#include "ui/MainForm.h"
#include "ui/ServersViewFrame.h"
#include "ui/TimelineViewFrame.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>

#include <limits>

using namespace mainwindow_test;

namespace {

TFleet *fleet()
{
    return MainFRM->ServersViewFRA1->Fleet();
}

TTimelineViewFRA *timeline()
{
    return MainFRM->TimelineViewFRA1;
}

const TFleet::TEntry *entryOf(int id)
{
    return fleet()->Entry(id);
}

qint32 spidOf(simit::Tsql &session)
{
    EXPECT_TRUE(session.run("select @@spid as myspid, 1 as one"));
    const auto rows = simit::resultRows(session.last(), "myspid");
    return rows.empty() ? 0 : std::stoi(rows.front().front());
}

// The episodes of the server the Timeline shows, asked again until cond holds.
bool episodesUntil(const std::function<bool(const std::vector<TEpisodeRecord> &)> &cond, int timeoutMs = 10000)
{
    return waitUntil([&] {
        timeline()->ShowRange(timeline()->FromMs(), timeline()->ToMs(), true);
        return cond(timeline()->Episodes());
    }, timeoutMs);
}

std::vector<TEpisodeRecord> episodesOf(const std::vector<TEpisodeRecord> &all, qint32 spid)
{
    std::vector<TEpisodeRecord> out;
    for (const TEpisodeRecord &e : all) {
        if (e.spid == spid)
            out.push_back(e);
    }
    return out;
}

// Whether the fleet has read the server at least `more` times since the reading it had at `since`.
bool readAgain(int id, const QDateTime &since, int more = 2)
{
    QDateTime last = since;
    int seen = 0;
    return waitUntil([&] {
        const TFleet::TEntry *e = entryOf(id);
        if (e && e->Status.HasFigures && e->Status.LastRead > last) {
            last = e->Status.LastRead;
            ++seen;
        }
        return seen >= more;
    }, 10000);
}

bool windowSeesChain(qint32 head, bool present)
{
    MainFRM->RefreshAll->trigger();
    const TBlockingChains &c = MainFRM->BlockingViewFRA1->Model()->Chains();
    const bool heads = c.NodeOfSpid(head) >= 0 && c.Nodes()[size_t(c.NodeOfSpid(head))].waiters > 0;
    return heads == present;
}

// Whether the recording has an open episode of the head with its statement at the start.
bool statementRecorded(qint32 head)
{
    bool answered = false, found = false;
    Recorder->Ask<bool>(
        MainFRM,
        [head](IRecordingStore *store) {
            if (!store)
                return false;
            for (const TRecordedServer &s : store->Servers()) {
                for (const TEpisodeRecord &e : store->Episodes(s.id, 0, std::numeric_limits<qint64>::max())) {
                    if (e.spid == head && e.ending == TEpisodeRecord::Ongoing && !e.statementAtStart.isEmpty())
                        return true;
                }
            }
            return false;
        },
        [&](bool r) {
            found = r;
            answered = true;
        });
    return waitUntil([&] { return answered; }) && found;
}

class ServersRecording : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick")).clear();
        qputenv("TARNWICK_LOGIN_TIMEOUT", "2");
        qputenv("TARNWICK_QUERY_TIMEOUT", "2");
    }
    void TearDown() override
    {
        EXPECT_TRUE(TServerWatch::WaitForAll(30000));
        qunsetenv("TARNWICK_LOGIN_TIMEOUT");
        qunsetenv("TARNWICK_QUERY_TIMEOUT");
    }
    // No secret store on this run's bus: the passwords are kept in memory for the run.
    bool withoutSecretStore()
    {
        return testsupport::chooseSessionBus(QStringLiteral("unix:path=") + m_noBus.filePath(QStringLiteral("bus")));
    }
    int watch(const QString &name)
    {
        QString why;
        const int id = fleet()->Add({name, TFleetAuth::Sql, QStringLiteral("tester"), {}}, db::TSecret(u"secret"), &why);
        EXPECT_NE(id, 0) << why.toStdString();
        // Quicker than the page offers, so that the test is short.
        fleet()->SetIntervalMs(300);
        return id;
    }
    QTemporaryDir work;

private:
    QTemporaryDir m_noBus;
};

} // namespace

TEST_F(ServersRecording, AWatchedServerTheWindowIsNotConnectedToIsOnTheTimelineWithTheEpisodeItsReadingsSaw)
{
    if (!withoutSecretStore())
        GTEST_SKIP() << "a session bus was chosen in this process before; run each case alone";
    testsupport::SimServer sim({QStringLiteral("--login"), QStringLiteral("tester:secret"), QStringLiteral("--profile"), QStringLiteral("sql2000")});
    simit::Tsql holder(sim.port(), "tester", "secret", "7.1");
    simit::Tsql waiter(sim.port(), "tester", "secret", "7.1");
    ASSERT_TRUE(holder.loggedIn() && waiter.loggedIn());
    const qint32 head = spidOf(holder);

    ErrorRecorder errors;
    ProgramRun run(work.path());
    MainFRM->resize(1200, 800);
    run.record(work.filePath(QStringLiteral("recording.sqlite")));
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet4);
    const int id = watch(sim.serverName());
    ASSERT_TRUE(waitUntil([id] { return entryOf(id)->Status.State == TFleetState::Quiet; }));
    ASSERT_TRUE(holder.run("begin tran\nupdate pubs..authors set au_fname = au_fname where au_id = '172-32-1176'"));
    waiter.send("update pubs..authors set au_lname = au_lname");
    ASSERT_TRUE(waitUntil([id] { return entryOf(id)->Status.State == TFleetState::Blocking; }));
    ASSERT_TRUE(readAgain(id, entryOf(id)->Status.LastRead));
    ASSERT_TRUE(holder.run("commit tran"));
    ASSERT_TRUE(waiter.finish(std::chrono::seconds(5)));
    ASSERT_TRUE(waitUntil([id] { return entryOf(id)->Status.State == TFleetState::Quiet; }));
    ASSERT_TRUE(Recorder->Flush(10000));
    EXPECT_FALSE(DM->Connected) << "the window itself never connected";

    // The Timeline: the watched server in the picker, its readings and its episode.
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet3);
    ASSERT_TRUE(waitUntil([] { return timeline()->ServerBox && timeline()->ServerBox->count() == 1; }));
    EXPECT_TRUE(timeline()->ServerBox->itemText(0).startsWith(sim.serverName())) << qPrintable(timeline()->ServerBox->itemText(0));
    ASSERT_TRUE(episodesUntil([head](const auto &all) {
        const auto mine = episodesOf(all, head);
        return mine.size() == 1 && mine.front().ending != TEpisodeRecord::Ongoing;
    })) << timeline()->Episodes().size();
    const TEpisodeRecord e = episodesOf(timeline()->Episodes(), head).front();
    EXPECT_EQ(e.ending, TEpisodeRecord::ByItself);
    EXPECT_EQ(e.login, QStringLiteral("tester"));
    EXPECT_EQ(e.mostWaiting, 1);
    EXPECT_LE(e.intervalMs, 2000) << "the page's interval, not the window's";
    EXPECT_GT(timeline()->Series().readings, 4);
    EXPECT_TRUE(timeline()->NoteLabel->text().startsWith(QStringLiteral("Readings every 0.3 s"))
                || timeline()->NoteLabel->text().startsWith(QStringLiteral("Readings every 300 ms")))
        << qPrintable(timeline()->NoteLabel->text());
    timeline()->SelectEpisode(0);
    EXPECT_TRUE(waitUntil([] { return timeline()->DetailsMemo->toPlainText().contains(QStringLiteral("How it ended: ended by itself")); }))
        << qPrintable(timeline()->DetailsMemo->toPlainText());
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

TEST_F(ServersRecording, TheWindowAndThePageWatchingOneServerUnderOneNameKeepOneEpisodeWhicheverStopsFirst)
{
    if (!withoutSecretStore())
        GTEST_SKIP() << "a session bus was chosen in this process before; run each case alone";
    testsupport::SimServer sim({QStringLiteral("--login"), QStringLiteral("tester:secret")});
    simit::Tsql holder(sim.port(), "tester", "secret", "7.1");
    simit::Tsql waiter(sim.port(), "tester", "secret", "7.1");
    ASSERT_TRUE(holder.loggedIn() && waiter.loggedIn());
    const qint32 head = spidOf(holder);
    const std::string hold = "begin tran\nupdate pubs..authors set au_fname = au_fname where au_id = '172-32-1176'";

    ErrorRecorder errors;
    ProgramRun run(work.path(), sim.serverName());
    MainFRM->resize(1200, 800);
    run.record(work.filePath(QStringLiteral("recording.sqlite")));
    ASSERT_TRUE(run.connect());
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet2);

    // First chain: both watch it; the page stops watching; the window alone sees it end.
    int id = watch(sim.serverName());
    ASSERT_TRUE(holder.run(hold));
    waiter.send("update pubs..authors set au_lname = au_lname");
    ASSERT_TRUE(waitUntil([id] { return entryOf(id)->Status.State == TFleetState::Blocking; }));
    ASSERT_TRUE(waitUntil([head] { return windowSeesChain(head, true); }));
    ASSERT_TRUE(readAgain(id, entryOf(id)->Status.LastRead));
    fleet()->Remove(id);
    ASSERT_TRUE(waitUntil([head] { return windowSeesChain(head, true); }));
    ASSERT_TRUE(holder.run("commit tran"));
    ASSERT_TRUE(waiter.finish(std::chrono::seconds(5)));
    ASSERT_TRUE(waitUntil([head] { return windowSeesChain(head, false); }));

    // Second chain: both watch it; the window disconnects; the page alone sees it end.
    id = watch(sim.serverName());
    ASSERT_TRUE(waitUntil([id] { return entryOf(id)->Status.State == TFleetState::Quiet; }));
    ASSERT_TRUE(holder.run(hold));
    waiter.send("update pubs..authors set au_lname = au_lname");
    ASSERT_TRUE(waitUntil([head] { return windowSeesChain(head, true); }));
    ASSERT_TRUE(waitUntil([id] { return entryOf(id)->Status.State == TFleetState::Blocking; }));
    ASSERT_TRUE(waitUntil([head] { return statementRecorded(head); }));
    MainFRM->BtnDisconect->click();
    ASSERT_FALSE(DM->Connected);
    ASSERT_TRUE(readAgain(id, entryOf(id)->Status.LastRead));
    ASSERT_TRUE(holder.run("commit tran"));
    ASSERT_TRUE(waiter.finish(std::chrono::seconds(5)));
    ASSERT_TRUE(waitUntil([id] { return entryOf(id)->Status.State == TFleetState::Quiet; }));
    ASSERT_TRUE(Recorder->Flush(10000));

    // One server in the picker; two episodes of the head, each ended by itself, none "unknown".
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet3);
    ASSERT_TRUE(waitUntil([] { return timeline()->ServerBox && timeline()->ServerBox->count() >= 1; }));
    EXPECT_EQ(timeline()->ServerBox->count(), 1) << "one server, whichever watcher read it";
    // Both record @@version's first line, as each shows it.
    bool answered = false;
    std::vector<TRecordedServer> servers;
    Recorder->Ask<std::vector<TRecordedServer>>(
        MainFRM, [](IRecordingStore *store) { return store ? store->Servers() : std::vector<TRecordedServer>(); },
        [&](std::vector<TRecordedServer> r) {
            servers = std::move(r);
            answered = true;
        });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_TRUE(servers[0].identity.version.startsWith(QStringLiteral("Microsoft SQL Server"))) << qPrintable(servers[0].identity.version);
    EXPECT_FALSE(servers[0].identity.version.contains(QLatin1Char('\n'))) << qPrintable(servers[0].identity.version);
    ASSERT_TRUE(episodesUntil([head](const auto &all) {
        const auto mine = episodesOf(all, head);
        return mine.size() >= 2 && std::none_of(mine.begin(), mine.end(), [](const TEpisodeRecord &e) { return e.ending == TEpisodeRecord::Ongoing; });
    })) << timeline()->Episodes().size();
    const std::vector<TEpisodeRecord> mine = episodesOf(timeline()->Episodes(), head);
    ASSERT_EQ(mine.size(), 2u) << [&] {
        QStringList all;
        for (const TEpisodeRecord &e : mine)
            all << LocalClockText(e.startMs) + QStringLiteral("-") + LocalClockText(e.endMs) + QStringLiteral(" ") + EndingText(e);
        return all.join(QStringLiteral("; ")).toStdString();
    }();
    for (const TEpisodeRecord &e : mine)
        EXPECT_EQ(EndingText(e), QStringLiteral("ended by itself"));
    // The head's statement, read by the window once it saw the chain, whoever saw it first.
    for (const TEpisodeRecord &e : mine)
        EXPECT_TRUE(e.statementAtStart.contains(QStringLiteral("update pubs..authors"))) << qPrintable(e.statementAtStart);
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}
