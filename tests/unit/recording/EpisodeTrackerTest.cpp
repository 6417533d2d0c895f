// Episodes derived reading by reading: when one begins and ends, how it ended, what it caused, and
// which statements are asked for.

#include "RecordingRows.h"

#include "data/recording/EpisodeTracker.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <string>

using namespace recording_test;

namespace {

struct TKill
{
    qint64 t;
    qint32 spid;
    int login;
};

struct TStepIn
{
    qint64 t;
    std::vector<R> rows;
};

struct EpisodeCase
{
    const char *name;
    std::vector<TStepIn> readings;
    std::vector<TKill> kills;
    bool lostAtEnd;
    // Each episode: "spid kind start-end ending most=N blocked=MS interval=MS".
    std::vector<std::string> expected;
};

void PrintTo(const EpisodeCase &c, std::ostream *os)
{
    *os << c.name;
}

const char *endingText(TEpisodeRecord::Ending e)
{
    switch (e) {
    case TEpisodeRecord::Ongoing: return "ongoing";
    case TEpisodeRecord::ByItself: return "by-itself";
    case TEpisodeRecord::Killed: return "killed";
    default: return "unknown";
    }
}

std::string describe(const TEpisodeRecord &e)
{
    const char *kind = e.kind == THeadFigures::Cycle ? "cycle" : e.kind == THeadFigures::Unlisted ? "unlisted" : "head";
    return std::to_string(e.spid) + " " + kind + " " + std::to_string(e.startMs) + "-" + std::to_string(e.endMs) + " "
        + endingText(e.ending) + " most=" + std::to_string(e.mostWaiting) + " blocked=" + std::to_string(e.blockedMs)
        + " interval=" + std::to_string(e.intervalMs);
}

// Every episode as last written, by its place in the order of its first appearance: as the store
// would give them ids.
void keepWritten(std::vector<TEpisodeRecord> &last, const std::vector<TEpisodeRecord *> &changed)
{
    for (TEpisodeRecord *e : changed) {
        if (e->id == 0)
            e->id = qint64(last.size()) + 1;
        if (size_t(e->id) > last.size())
            last.resize(size_t(e->id));
        last[size_t(e->id) - 1] = *e;
    }
}

class EpisodeDerivation : public ::testing::TestWithParam<EpisodeCase>
{
};

TEST_P(EpisodeDerivation, FromTheReadings)
{
    const EpisodeCase &c = GetParam();
    TEpisodeTracker tracker;
    // Every episode as last written, by its place in the order of its first appearance.
    std::vector<TEpisodeRecord> last;
    const auto take = [&last](const std::vector<TEpisodeRecord *> &changed) { keepWritten(last, changed); };
    size_t kill = 0;
    for (const TStepIn &step : c.readings) {
        while (kill < c.kills.size() && c.kills[kill].t < step.t) {
            const TKill &k = c.kills[kill++];
            if (TEpisodeRecord *e = tracker.Killed(1, k.spid, loginTime(k.login), k.t, QStringLiteral("Kill process №%1").arg(k.spid)))
                take({e});
        }
        take(tracker.Read(1, 7, step.t, readingOf(step.rows), false).changed);
    }
    if (c.lostAtEnd)
        take(tracker.Lost(1).changed);
    std::vector<std::string> got;
    for (const TEpisodeRecord &e : last)
        got.push_back(describe(e));
    EXPECT_EQ(got, c.expected);
}

const std::vector<R> kChain = {{55, 0, 0, 1, "sleeping", 1}, {56, 55, 1000}, {57, 56, 900}};

INSTANTIATE_TEST_SUITE_P(
    Readings, EpisodeDerivation,
    ::testing::Values(
        EpisodeCase{"ChainBeginsAndEndsByItself",
                    {{0, {{55}, {56}}}, {2000, kChain}, {4000, kChain}, {6000, {{55}, {56}, {57}}}},
                    {},
                    false,
                    {"55 head 2000-6000 by-itself most=2 blocked=8000 interval=2000"}},
        EpisodeCase{"OngoingUntilTheConnectionCloses",
                    {{2000, kChain}, {4000, kChain}},
                    {},
                    true,
                    {"55 head 2000-4000 unknown most=2 blocked=4000 interval=2000"}},
        EpisodeCase{"GrowingChainCountsItsWaitersBetweenReadings",
                    {{2000, {{55}, {56, 55}}}, {4000, kChain}, {9000, {{55}, {56}}}},
                    {},
                    false,
                    {"55 head 2000-9000 by-itself most=2 blocked=12000 interval=5000"}},
        EpisodeCase{"SpidTakenByAnotherLoginIsAnotherEpisode",
                    {{2000, {{55, 0, 0, 1}, {56, 55}}}, {4000, {{55, 0, 0, 2}, {56, 55}}}, {6000, {{55, 0, 0, 2}, {56}}}},
                    {},
                    false,
                    {"55 head 2000-4000 by-itself most=1 blocked=2000 interval=2000",
                     "55 head 4000-6000 by-itself most=1 blocked=2000 interval=2000"}},
        EpisodeCase{"HeadKilledFromTheProgram",
                    {{2000, kChain}, {4000, {{56}, {57}}}},
                    {{3000, 55, 1}},
                    false,
                    {"55 head 2000-4000 killed most=2 blocked=4000 interval=2000"}},
        EpisodeCase{"KillOfAnotherSessionOnTheSameSpidEndsNothing",
                    {{2000, kChain}, {4000, {{56}, {57}}}},
                    {{3000, 55, 2}},
                    false,
                    {"55 head 2000-4000 by-itself most=2 blocked=4000 interval=2000"}},
        EpisodeCase{"CycleByItsLowestMember",
                    {{2000, {{52, 51}, {51, 52}, {60, 51}}}, {4000, {{52}, {51}, {60}}}},
                    {},
                    false,
                    {"51 cycle 2000-4000 by-itself most=3 blocked=6000 interval=2000"}},
        EpisodeCase{"BlockerThatTheListDoesNotShow",
                    {{2000, {{56, 99}}}, {4000, {{56}}}},
                    {},
                    false,
                    {"99 unlisted 2000-4000 by-itself most=1 blocked=2000 interval=2000"}},
        EpisodeCase{"GapInTheRecordingEndsWhatWasOpenUnseen",
                    {{2000, kChain}, {2000 + 10 * 60 * 1000, kChain}},
                    {},
                    false,
                    {"55 head 2000-2000 unknown most=2 blocked=0 interval=2000",
                     "55 head 602000-0 ongoing most=2 blocked=0 interval=2000"}},
        // The one that holds up more comes first; an ongoing one's figures are written at its end.
        EpisodeCase{"TwoHeadsAtOnce",
                    {{2000, {{55}, {56, 55}, {60}, {61, 60}, {62, 60}}}, {4000, {{55}, {56}, {60}, {61, 60}}}},
                    {},
                    true,
                    {"60 head 2000-4000 unknown most=2 blocked=4000 interval=2000",
                     "55 head 2000-4000 by-itself most=1 blocked=2000 interval=2000"}}),
    [](const auto &info) { return testsupport::CaseName(info.param.name); });

TEST(EpisodeStatements, AskedForTheHeadsThatHoldUpMostAndAtTheEndOnlyForSessionsStillListed)
{
    TEpisodeTracker tracker;
    std::vector<R> rows;
    // Eight heads; head 100+i holds up i+1 processes.
    for (int i = 0; i < 8; ++i) {
        rows.push_back({100 + i});
        for (int w = 0; w <= i; ++w)
            rows.push_back({200 + i * 10 + w, 100 + i});
    }
    const auto start = tracker.Read(1, 1, 2000, readingOf(rows), true);
    ASSERT_EQ(start.wanted.size(), size_t(TEpisodeTracker::kStatementsPerReading));
    std::vector<qint32> asked;
    for (const TStatementRequest &r : start.wanted) {
        EXPECT_TRUE(r.atStart);
        asked.push_back(r.spid);
    }
    EXPECT_EQ(asked, (std::vector<qint32>{107, 106, 105, 104, 103}));

    // All end; only 107's session is still there to be asked.
    const auto listed = [](qint32 spid, const QDateTime &) { return spid == 107; };
    const auto end = tracker.Read(1, 1, 4000, readingOf({{107}, {106}}), true, listed);
    ASSERT_EQ(end.wanted.size(), 1u);
    EXPECT_EQ(end.wanted[0].spid, 107);
    EXPECT_FALSE(end.wanted[0].atStart);
    TEpisodeRecord *e = tracker.Statement(end.wanted[0].episode, false, QStringLiteral("COMMIT"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->statementAtEnd, QStringLiteral("COMMIT"));
    EXPECT_EQ(e->ending, TEpisodeRecord::ByItself);
}

TEST(EpisodeStatements, RollbackOfAKilledHeadIsKeptWithItsEpisode)
{
    TEpisodeTracker tracker;
    tracker.Read(1, 1, 2000, readingOf(kChain), false);
    ASSERT_NE(tracker.Killed(1, 55, loginTime(1), 2500, QStringLiteral("Kill process №55")), nullptr);
    // Still the head while it rolls back; then gone.
    tracker.Read(1, 1, 4000, readingOf(kChain), false);
    const auto step = tracker.Read(1, 1, 6000, readingOf({{56}, {57}}), false);
    ASSERT_EQ(step.changed.size(), 1u);
    EXPECT_EQ(step.changed[0]->ending, TEpisodeRecord::Killed);
    TEpisodeRecord *e = tracker.RolledBack(1, 55, loginTime(1), 14000);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->rolledBackMs, 14000);
    EXPECT_EQ(tracker.RolledBack(1, 56, loginTime(1), 1000), nullptr) << "56 was never killed";
}

// The window and the Servers page reading one server: one set of episodes, whichever read it; a
// watcher that goes away ends nothing while the other still reads.
struct SourceStep
{
    qint64 t;
    TReadingSource source;
    bool lost;              // the source stopped reading; rows unused
    std::vector<R> rows;
};

struct SourcesCase
{
    const char *name;
    std::vector<SourceStep> steps;
    std::vector<std::string> expected;
};

void PrintTo(const SourcesCase &c, std::ostream *os)
{
    *os << c.name;
}

class EpisodeSources : public ::testing::TestWithParam<SourcesCase>
{
};

TEST_P(EpisodeSources, FromTheReadingsOfBothWatchers)
{
    TEpisodeTracker tracker;
    std::vector<TEpisodeRecord> last;
    const auto take = [&last](const std::vector<TEpisodeRecord *> &changed) { keepWritten(last, changed); };
    for (const SourceStep &step : GetParam().steps) {
        if (step.lost) {
            take(tracker.Lost(1, step.source).changed);
            continue;
        }
        TReading r = readingOf(step.rows, step.source == TReadingSource::Fleet ? 5000 : 2000);
        r.source = step.source;
        take(tracker.Read(1, 7, step.t, r, false).changed);
    }
    std::vector<std::string> got;
    for (const TEpisodeRecord &e : last)
        got.push_back(describe(e));
    EXPECT_EQ(got, GetParam().expected);
}

constexpr TReadingSource kWindow = TReadingSource::Window;
constexpr TReadingSource kFleet = TReadingSource::Fleet;

INSTANTIATE_TEST_SUITE_P(
    Watchers, EpisodeSources,
    ::testing::Values(
        SourcesCase{"ThePageLetsGoWhileTheWindowReads",
                    {{2000, kWindow, false, kChain}, {3000, kFleet, false, kChain}, {3500, kFleet, true, {}},
                     {4000, kWindow, false, kChain}, {6000, kWindow, false, {{55}, {56}, {57}}}},
                    {"55 head 2000-6000 by-itself most=2 blocked=8000 interval=2000"}},
        SourcesCase{"TheWindowDisconnectsWhileThePageReads",
                    {{2000, kWindow, false, kChain}, {3000, kFleet, false, kChain}, {3500, kWindow, true, {}},
                     {8000, kFleet, false, kChain}, {13000, kFleet, false, {{55}, {56}, {57}}}},
                    {"55 head 2000-13000 by-itself most=2 blocked=22000 interval=5000"}},
        SourcesCase{"BothGoAwayAndTheEpisodeEndsUnknownAtItsLastReading",
                    {{2000, kWindow, false, kChain}, {3000, kFleet, false, kChain}, {3500, kFleet, true, {}},
                     {4000, kWindow, false, kChain}, {4500, kWindow, true, {}}},
                    {"55 head 2000-4000 unknown most=2 blocked=4000 interval=2000"}},
        SourcesCase{"AWatcherThatNeverReadItEndsNothing",
                    {{2000, kWindow, false, kChain}, {2500, kFleet, true, {}}, {4000, kWindow, false, {{55}, {56}, {57}}}},
                    {"55 head 2000-4000 by-itself most=2 blocked=4000 interval=2000"}},
        SourcesCase{"AloneTheWindowsDisconnectEndsItUnknownAsBefore",
                    {{2000, kWindow, false, kChain}, {4000, kWindow, false, kChain}, {4500, kWindow, true, {}}},
                    {"55 head 2000-4000 unknown most=2 blocked=4000 interval=2000"}}),
    [](const auto &info) { return testsupport::CaseName(info.param.name); });

TEST(EpisodeStatements, AnEpisodeThePageBeganHasItsStatementAskedAtTheWindowsFirstReadingOfIt)
{
    TEpisodeTracker tracker;
    TReading fleet = readingOf(kChain, 5000);
    fleet.source = TReadingSource::Fleet;
    // The page's readings cannot ask; the window's first reading of the head does, once.
    EXPECT_TRUE(tracker.Read(1, 1, 2000, fleet, false).wanted.empty());
    const auto first = tracker.Read(1, 1, 3000, readingOf(kChain), true);
    ASSERT_EQ(first.wanted.size(), 1u);
    EXPECT_EQ(first.wanted[0].spid, 55);
    EXPECT_TRUE(first.wanted[0].atStart);
    EXPECT_TRUE(tracker.Read(1, 1, 5000, readingOf(kChain), true).wanted.empty());
}

TEST(EpisodeStatements, HeadsPastTheBoundOfTheWindowsOwnFirstReadingAreNotAskedLater)
{
    TEpisodeTracker tracker;
    std::vector<R> rows;
    for (int i = 0; i < 8; ++i) {
        rows.push_back({100 + i});
        rows.push_back({200 + i, 100 + i});
    }
    EXPECT_EQ(tracker.Read(1, 1, 2000, readingOf(rows), true).wanted.size(), size_t(TEpisodeTracker::kStatementsPerReading));
    EXPECT_TRUE(tracker.Read(1, 1, 4000, readingOf(rows), true).wanted.empty());
}

} // namespace
