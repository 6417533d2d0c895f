// The fleet's readings in the recording: every good reading of a watched server kept under the name
// the page knows it by, with its episodes, which end "unknown" when the server is no longer read.
#include "FleetFixture.h"

#include "tests/integration/recording/RecordingFixture.h"

#include "data/recording/Recorder.h"

namespace fleettest {
namespace {

class FleetRecording : public FleetFixture
{
protected:
    void TearDown() override
    {
        FleetFixture::TearDown();
        Recorder = nullptr;
        recorder.reset();
    }
    QTemporaryDir dir;
    std::unique_ptr<recording_test::TTestRecorder> recorder;
};

TEST_F(FleetRecording, EveryReadingOfAWatchedServerIsRecordedUnderItsNameWithItsEpisodes)
{
    recorder = std::make_unique<recording_test::TTestRecorder>(dir.filePath(QStringLiteral("recordings.sqlite")));
    ASSERT_TRUE(recorder->Started());
    ASSERT_EQ(recorder->recorder->Status().state, TRecordingStatus::Recording) << recorder->recorder->Status().reason.toStdString();
    Recorder = recorder->recorder.get();

    makeFleet(QString(), 200);
    testsupport::SimServer &blocking = startScenario("chain.json");
    testsupport::SimServer &quiet = startScenario("empty.json", "sql2019");
    const int b = add(blocking.serverName(), QStringLiteral("Payroll"));
    const int q = add(quiet.serverName());
    ASSERT_TRUE(waitUntil([&] { return readingsSince(b, 0) >= 3 && readingsSince(q, 0) >= 3; }));
    fleet->Remove(b);
    ASSERT_TRUE(recorder->Flushed());

    const auto servers = recorder->Ask<std::vector<TRecordedServer>>([](IRecordingStore *s) { return s->Servers(); });
    std::map<QString, TRecordedServer> byName;
    for (const TRecordedServer &s : servers)
        byName[s.identity.name] = s;
    ASSERT_EQ(byName.count(blocking.serverName()), 1u);
    ASSERT_EQ(byName.count(quiet.serverName()), 1u);
    EXPECT_GE(byName[blocking.serverName()].readings, 3);
    EXPECT_TRUE(byName[blocking.serverName()].identity.version.startsWith(QLatin1String("Microsoft SQL Server  2000")));
    EXPECT_TRUE(byName[quiet.serverName()].identity.version.startsWith(QLatin1String("Microsoft SQL Server 2019")));
    EXPECT_FALSE(byName[quiet.serverName()].identity.serverName.isEmpty());

    const qint64 id = byName[blocking.serverName()].id;
    const auto readings = recorder->Ask<std::vector<TReadingSummary>>(
        [id](IRecordingStore *s) { return s->Readings(id, 0, std::numeric_limits<qint64>::max(), 100); });
    ASSERT_FALSE(readings.empty());
    EXPECT_EQ(readings.back().figures.blocked, 2);
    EXPECT_EQ(readings.back().figures.heads, 1);
    EXPECT_EQ(readings.back().figures.summedWaitMs, 57000);
    EXPECT_GT(readings.back().figures.processes, 3);
    EXPECT_EQ(readings.back().intervalMs, 200);
    EXPECT_EQ(readings.back().rowsKept, 3);

    // One episode, of the head (53), ended "unknown" once the server was removed.
    const auto episodes = recorder->Ask<std::vector<TEpisodeRecord>>(
        [id](IRecordingStore *s) { return s->Episodes(id, 0, std::numeric_limits<qint64>::max()); });
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes.front().spid, 53);
    EXPECT_EQ(episodes.front().ending, TEpisodeRecord::Unknown);
}

// A server that stops answering after good readings: the watch says so from its own thread, after its
// last reading, and the episode it saw ends "unknown" at that reading; no later reading of the watch
// reopens it.
TEST_F(FleetRecording, AServerLostAfterGoodReadingsEndsItsEpisodeUnknownAtItsLastReading)
{
    recorder = std::make_unique<recording_test::TTestRecorder>(dir.filePath(QStringLiteral("recordings.sqlite")));
    ASSERT_TRUE(recorder->Started());
    Recorder = recorder->recorder.get();
    makeFleet(QString(), 200);
    testsupport::SimServer &blocking = startScenario("chain.json");
    const int id = add(blocking.serverName());
    ASSERT_TRUE(waitUntil([&] { return readingsSince(id, 0) >= 3; }));
    blocking.stop();
    ASSERT_TRUE(waitForState(id, TFleetState::Unreachable, 15000)) << status(id).Reason.toStdString();
    ASSERT_TRUE(recorder->Flushed());
    const auto servers = recorder->Ask<std::vector<TRecordedServer>>([](IRecordingStore *s) { return s->Servers(); });
    ASSERT_EQ(servers.size(), 1u);
    const qint64 server = servers.front().id;
    const auto episodes = recorder->Ask<std::vector<TEpisodeRecord>>(
        [server](IRecordingStore *s) { return s->Episodes(server, 0, std::numeric_limits<qint64>::max()); });
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes.front().spid, 53);
    EXPECT_EQ(episodes.front().ending, TEpisodeRecord::Unknown);
    EXPECT_EQ(episodes.front().endMs, episodes.front().lastSeenMs);
    EXPECT_EQ(episodes.front().endMs, servers.front().lastMs) << "ended at the last reading there is";
}

} // namespace
} // namespace fleettest
