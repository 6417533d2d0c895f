// The store itself: retention by age and by size, and the chart's columns with their gaps.

#include "RecordingFixture.h"

#include "data/recording/sqlite/SqliteStore.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace recording_test;

namespace {

constexpr qint64 kT0 = 1799064000000;
constexpr qint64 kDay = 24 * 3600 * 1000;

std::unique_ptr<IRecordingStore> open(const QString &path)
{
    TStoreOptions o;
    o.path = path;
    o.programVersion = QStringLiteral("3.0.0.5");
    TStoreStatus s;
    std::unique_ptr<IRecordingStore> store(TSqliteStore::Open(o, s));
    EXPECT_TRUE(s.ok()) << qPrintable(s.message);
    return store;
}

// Readings of one server at the given timeline times, one transaction each.
void write(IRecordingStore &store, const std::vector<qint64> &times, const std::vector<R> &rows, int intervalMs = 2000)
{
    qint64 run = 0, server = 0;
    ASSERT_TRUE(store.BeginRun(times.front(), QStringLiteral("t"), run).ok());
    TReading r = readingAt(rows, times.front(), 0, intervalMs);
    ASSERT_TRUE(store.ServerId(r.server, server).ok());
    for (qint64 t : times) {
        TReadingWrite w{run, server, t, &r, {}};
        ASSERT_TRUE(store.WriteReading(w).ok());
    }
}

TEST(RecordingStore, OldReadingsAndTheirEpisodesGoFirst)
{
    QTemporaryDir dir;
    auto store = open(dir.filePath(QStringLiteral("r.sqlite")));
    std::vector<qint64> times;
    for (int i = 0; i < 100; ++i)
        times.push_back(kT0 - 20 * kDay + i * 2000);
    for (int i = 0; i < 100; ++i)
        times.push_back(kT0 + i * 2000);
    write(*store, times, chain());
    ASSERT_TRUE(store->Prune(kT0 - 14 * kDay, qint64(1) << 40).ok());
    const auto servers = store->Servers();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].readings, 100);
    EXPECT_EQ(servers[0].firstMs, kT0);
}

TEST(RecordingStore, ABoundOnTheSizeDropsTheOldestUntilTheFileFits)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.sqlite"));
    auto store = open(path);
    std::vector<R> rows{{51}};
    for (int i = 0; i < 300; ++i)
        rows.push_back({100 + i, 51, 1000 + i * 13});
    std::vector<qint64> times;
    for (int i = 0; i < 1500; ++i)
        times.push_back(kT0 + i * 2000);
    write(*store, times, rows);
    const qint64 big = store->FileBytes();
    ASSERT_GT(big, 2 * 1024 * 1024);
    ASSERT_TRUE(store->Prune(0, 1024 * 1024).ok());
    EXPECT_LE(QFileInfo(path).size(), 1024 * 1024);
    EXPECT_LE(store->FileBytes(), 1024 * 1024 + 64 * 1024) << "the log is cut back too";
    const auto servers = store->Servers();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_LT(servers[0].readings, 1500);
    EXPECT_GT(servers[0].readings, 100);
    EXPECT_EQ(servers[0].lastMs, times.back()) << "the newest stay";
}

TEST(RecordingStore, ChartColumnsKeepTheExtremesAndBreakAtGaps)
{
    QTemporaryDir dir;
    auto store = open(dir.filePath(QStringLiteral("r.sqlite")));
    qint64 run = 0, server = 0;
    ASSERT_TRUE(store->BeginRun(kT0, QStringLiteral("t"), run).ok());
    TReading quietReading = readingAt(quiet(), kT0, 0);
    TReading busy = readingAt({{55}, {56, 55, 1000}, {57, 55, 4000}}, kT0, 0);
    ASSERT_TRUE(store->ServerId(busy.server, server).ok());
    // Ten readings 2 s apart, one busy among them; then nothing for ten minutes; then five more.
    std::vector<std::pair<qint64, TReading *>> plan;
    for (int i = 0; i < 10; ++i)
        plan.emplace_back(kT0 + i * 2000, i == 4 ? &busy : &quietReading);
    for (int i = 0; i < 5; ++i)
        plan.emplace_back(kT0 + 600000 + i * 2000, &quietReading);
    for (auto &[t, r] : plan) {
        TReadingWrite w{run, server, t, r, {}};
        ASSERT_TRUE(store->WriteReading(w).ok());
    }
    // Two columns per minute: each column holds what falls in it, at least and at most.
    const TSeries s = store->Series(server, kT0, kT0 + 620000, 20);
    ASSERT_FALSE(s.columns.empty());
    EXPECT_EQ(s.readings, 15);
    EXPECT_EQ(s.columns[0].maxBlocked, 2);
    EXPECT_EQ(s.columns[0].minBlocked, 0);
    EXPECT_EQ(s.columns[0].maxWaitMs, 4000);
    int gaps = 0;
    for (const TSeriesColumn &c : s.columns)
        gaps += c.gapBefore ? 1 : 0;
    EXPECT_EQ(gaps, 1) << "the ten minutes without readings, and nothing else";
    EXPECT_EQ(s.columns.back().readings, 5);
}

} // namespace
