// The recording through the recorder and its module, on real SQLite files: readings, episodes and
// what the Timeline reads of them; earlier runs; the clock set back; two writers on one file.

#include "RecordingFixture.h"

#include "data/recording/EpisodeText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <thread>

using namespace recording_test;

namespace {

constexpr qint64 kT0 = 1799064000000; // 2027-01-04 12:00 UTC

QString journalModeOf(const QString &path)
{
    QString mode;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next())
                mode = q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return mode;
}

TEST(Recording, ReadingsAndTheirEpisodeComeBackFromTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/tarnwick/recordings.sqlite"));
    TTestRecorder r(path, true);
    ASSERT_TRUE(r.Started());
    ASSERT_EQ(r.recorder->Status().state, TRecordingStatus::Recording) << qPrintable(r.recorder->Status().reason);
    r.recorder->Record(readingAt(quiet(), kT0, 0));
    r.recorder->Record(readingAt(chain(), kT0 + 2000, 2000));
    r.recorder->Record(readingAt(chain(), kT0 + 4000, 4000));
    r.recorder->Record(readingAt(quiet(), kT0 + 6000, 6000));
    ASSERT_TRUE(r.Flushed());
    EXPECT_TRUE(r.notes.isEmpty()) << qPrintable(r.notes.join('\n'));
    EXPECT_EQ(r.recorder->Status().recorded, 4);

    // Readable by its user alone, in a folder of the same; a write-ahead log.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).permissions() & 0x0777,
              QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(journalModeOf(path), QStringLiteral("wal"));

    const auto servers = r.Ask<std::vector<TRecordedServer>>([](IRecordingStore *s) { return s->Servers(); });
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].identity.name, QStringLiteral("127.0.0.1,1433"));
    EXPECT_EQ(servers[0].identity.serverName, QStringLiteral("SIM"));
    EXPECT_EQ(servers[0].readings, 4);
    const qint64 server = servers[0].id;

    const TSeries series = r.Ask<TSeries>([=](IRecordingStore *s) { return s->Series(server, kT0 - 1000, kT0 + 7000, 800); });
    EXPECT_EQ(series.readings, 4);
    EXPECT_EQ(series.typicalIntervalMs, 2000);
    int most = 0;
    for (const TSeriesColumn &c : series.columns) {
        most = std::max(most, c.maxBlocked);
        EXPECT_FALSE(c.gapBefore);
    }
    EXPECT_EQ(most, 2);

    const auto episodes = r.Ask<std::vector<TEpisodeRecord>>([=](IRecordingStore *s) { return s->Episodes(server, kT0, kT0 + 7000); });
    ASSERT_EQ(episodes.size(), 1u);
    const TEpisodeRecord &e = episodes[0];
    EXPECT_EQ(e.spid, 55);
    EXPECT_EQ(e.login, QStringLiteral("login55"));
    EXPECT_EQ(e.loginTime, loginTime(1));
    EXPECT_EQ(e.startMs, kT0 + 2000);
    EXPECT_EQ(e.endMs, kT0 + 6000);
    EXPECT_EQ(e.ending, TEpisodeRecord::ByItself);
    EXPECT_EQ(e.mostWaiting, 2);
    EXPECT_EQ(e.blockedMs, 8000);
    EXPECT_EQ(e.intervalMs, 2000);

    const TEpisodeDetail detail = r.Ask<TEpisodeDetail>([=](IRecordingStore *s) { return s->EpisodeDetail(e, 1000); });
    ASSERT_EQ(detail.waitingOverTime.size(), 3u);
    EXPECT_EQ(detail.waitingOverTime[0], std::make_pair(kT0 + 2000, 2));
    EXPECT_EQ(detail.waitingOverTime[2].second, 0);
    ASSERT_EQ(detail.processes.size(), 2u);
    EXPECT_EQ(detail.processes[0].spid, 56);
    EXPECT_EQ(detail.processes[0].longestWaitMs, 1000);

    const auto readings = r.Ask<std::vector<TReadingSummary>>([=](IRecordingStore *s) { return s->Readings(server, 0, kT0 * 2, 100); });
    ASSERT_EQ(readings.size(), 4u);
    EXPECT_EQ(readings[1].figures.blocked, 2);
    EXPECT_EQ(readings[1].figures.heads, 1);
    EXPECT_EQ(readings[1].figures.idleHeads, 1);
    EXPECT_EQ(readings[1].figures.processes, 4);
    EXPECT_EQ(readings[1].tookMs, 12);
    EXPECT_EQ(readings[1].rowsKept, 3);
    const auto near = r.Ask<std::optional<TReadingSummary>>([=](IRecordingStore *s) { return s->ReadingNear(server, kT0 + 4900); });
    ASSERT_TRUE(near.has_value());
    EXPECT_EQ(near->timeMs, kT0 + 4000);
}

TEST(Recording, KilledHeadEndsItsEpisodeAndTheNextRunShowsIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.sqlite"));
    {
        TTestRecorder r(path);
        ASSERT_TRUE(r.Started());
        r.recorder->Record(readingAt(chain(), kT0, 0));
        TKillRecord kill{QStringLiteral("127.0.0.1,1433"), 55, loginTime(1), QDateTime::fromMSecsSinceEpoch(kT0 + 1000, Qt::UTC),
                         1000, QStringLiteral("Kill process №55 (DB - pubs, User - login55, Program - app)")};
        r.recorder->RecordKill(kill);
        r.recorder->Record(readingAt(quiet(), kT0 + 2000, 2000));
        r.recorder->RecordRollback(QStringLiteral("127.0.0.1,1433"), 55, loginTime(1), 14000, 13400);
        // A second head, still open when the program ends.
        r.recorder->Record(readingAt({{60}, {61, 60, 500}}, kT0 + 4000, 4000));
        ASSERT_TRUE(r.Flushed());
    }
    TTestRecorder again(path);
    ASSERT_TRUE(again.Started());
    const auto episodes = again.Ask<std::vector<TEpisodeRecord>>([](IRecordingStore *s) {
        const auto servers = s->Servers();
        return servers.empty() ? std::vector<TEpisodeRecord>() : s->Episodes(servers[0].id, 0, kT0 * 2);
    });
    ASSERT_EQ(episodes.size(), 2u);
    const auto &killed = episodes[0].spid == 55 ? episodes[0] : episodes[1];
    const auto &open = episodes[0].spid == 55 ? episodes[1] : episodes[0];
    EXPECT_EQ(killed.ending, TEpisodeRecord::Killed);
    EXPECT_EQ(killed.killMs, kT0 + 1000);
    EXPECT_TRUE(killed.killHistory.startsWith(QStringLiteral("Kill process №55")));
    EXPECT_EQ(killed.rolledBackMs, 14000);
    EXPECT_EQ(killed.rolledBackAliveMs, 13400);
    EXPECT_EQ(EndingText(killed).section(QStringLiteral(", "), 1), QStringLiteral("rolled back in 14 s"));
    EXPECT_EQ(killed.endMs, kT0 + 2000);
    // The program ended with it open: nobody saw how it ended.
    EXPECT_EQ(open.spid, 60);
    EXPECT_EQ(open.ending, TEpisodeRecord::Unknown);
    EXPECT_EQ(open.endMs, kT0 + 4000);
}

TEST(Recording, TheClockSetBackAnHourKeepsTheReadingsInOrder)
{
    QTemporaryDir dir;
    TTestRecorder r(dir.filePath(QStringLiteral("r.sqlite")));
    ASSERT_TRUE(r.Started());
    const qint64 hour = 3600 * 1000;
    const qint64 utc[] = {kT0, kT0 + 2000, kT0 + 4000 - hour, kT0 + 6000 - hour, kT0 + 8000 - hour};
    for (int i = 0; i < 5; ++i)
        r.recorder->Record(readingAt(i % 2 ? chain() : quiet(), utc[i], i * 2000));
    ASSERT_TRUE(r.Flushed());
    ASSERT_EQ(r.notes.size(), 1);
    EXPECT_TRUE(r.notes[0].startsWith(QStringLiteral("The system clock went back by 1 h 0 min"))) << qPrintable(r.notes[0]);
    const auto readings = r.Ask<std::vector<TReadingSummary>>([](IRecordingStore *s) {
        const auto servers = s->Servers();
        return s->Readings(servers.at(0).id, 0, kT0 * 2, 100);
    });
    ASSERT_EQ(readings.size(), 5u);
    for (size_t i = 1; i < readings.size(); ++i) {
        EXPECT_EQ(readings[i].timeMs - readings[i - 1].timeMs, 2000) << i;
        EXPECT_EQ(readings[i].utc.toMSecsSinceEpoch(), utc[i]) << "what the clock said is kept too";
    }
}

TEST(Recording, ReadingsHandedOverFromOtherThreadsAllArrive)
{
    QTemporaryDir dir;
    TTestRecorder r(dir.filePath(QStringLiteral("r.sqlite")));
    ASSERT_TRUE(r.Started());
    // A fleet's watchers: each on a thread of its own, each a server of its own.
    std::vector<std::thread> watchers;
    for (int w = 0; w < 4; ++w) {
        watchers.emplace_back([&r, w] {
            for (int i = 0; i < 25; ++i) {
                TReading reading = readingAt(i % 2 ? chain() : quiet(), kT0 + i * 5000, i * 5000, 5000);
                reading.server.name = QStringLiteral("server%1").arg(w);
                r.recorder->Record(std::move(reading));
            }
        });
    }
    for (std::thread &t : watchers)
        t.join();
    ASSERT_TRUE(r.Flushed());
    const auto servers = r.Ask<std::vector<TRecordedServer>>([](IRecordingStore *s) { return s->Servers(); });
    ASSERT_EQ(servers.size(), 4u);
    for (const TRecordedServer &s : servers)
        EXPECT_EQ(s.readings, 25) << qPrintable(s.identity.name);
    EXPECT_EQ(r.recorder->Status().dropped, 0);
}

} // namespace
