// The words of the kills' follow-up, from plain values: what a kill did to its chain, a rollback's
// report read in either generation's words, and why a confirmed kill does not go.

#include "data/ChainEffect.h"
#include "data/RollbackProgress.h"
#include "data/SessionCheck.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct ChainCase
{
    const char *name;
    std::vector<qint32> killed;
    std::vector<qint32> formerWaiters;
    std::vector<std::pair<qint32, qint32>> now; // spid, blocked
    const char *text;
};

void PrintTo(const ChainCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChainEffectCases : public ::testing::TestWithParam<ChainCase>
{
};

INSTANTIATE_TEST_SUITE_P(
    Lines, ChainEffectCases,
    ::testing::Values(
        ChainCase{"ClearedAllWentOn", {56}, {57, 58, 59}, {{57, 0}, {58, 0}, {59, 0}},
                  "The chain of process №56 is cleared: 3 processes went on"},
        ChainCase{"ClearedOneOfThemEnded", {56}, {57}, {}, "The chain of process №56 is cleared: 1 process went on"},
        ChainCase{"NewHeadBlocksSome", {56}, {57, 58, 59, 60}, {{57, 0}, {58, 57}, {59, 58}, {60, 0}},
                  "Process №57 now blocks 2 of the processes that №56 blocked; 2 went on"},
        ChainCase{"TwoNewHeadsLargestFirst", {56}, {57, 58, 59, 60, 61},
                  {{57, 0}, {58, 57}, {60, 0}, {61, 60}, {59, 60}},
                  "Process №60 now blocks 2 of the processes that №56 blocked; process №57 now blocks 1; 2 went on"},
        ChainCase{"TheKilledStillBlocks", {56}, {57, 58}, {{56, 0}, {57, 56}, {58, 57}},
                  "Process №56 still blocks 2 of the processes it blocked"},
        ChainCase{"ABlockerTheListDoesNotShow", {56}, {57}, {{57, 99}},
                  "Process №99 (not listed) now blocks 1 of the processes that №56 blocked"},
        ChainCase{"ACycleIsNamedByItsLowestMember", {56}, {57, 58, 59}, {{57, 58}, {58, 57}, {59, 58}},
                  "Process №57 now blocks 3 of the processes that №56 blocked"},
        ChainCase{"SeveralKilledOfOneCommand", {53, 52, 60}, {51, 61, 62}, {{51, 0}, {61, 0}, {62, 0}},
                  "The chains of processes №53, №52 and №60 are cleared: 3 processes went on"},
        ChainCase{"ManyKilledAreCounted", {51, 52, 53, 54, 55, 56, 57}, {60}, {{60, 0}},
                  "The chains of processes №51, №52, №53, №54, №55 and 2 more are cleared: 1 process went on"},
        ChainCase{"ASelfBlockedContextIsNoWait", {56}, {57}, {{57, 57}},
                  "The chain of process №56 is cleared: 1 process went on"},
        ChainCase{"NothingWaitedBehindIt", {56}, {}, {{57, 56}}, ""}),
    [](const ::testing::TestParamInfo<ChainCase> &info) { return std::string(info.param.name); });

TEST_P(ChainEffectCases, Line)
{
    const ChainCase &c = GetParam();
    EXPECT_EQ(ChainEffectText(c.killed, c.formerWaiters, TWaitGraph::FromPairs(c.now)).toStdString(), c.text);
}

TEST(WaitGraph, WaitersBehindAtEveryDepthOnceEvenInACycle)
{
    const TWaitGraph g = TWaitGraph::FromPairs({{51, 52}, {52, 53}, {54, 53}, {55, 51}, {60, 61}, {61, 60}, {53, 0}, {53, 70}});
    EXPECT_EQ(g.WaitersBehind(53), (std::vector<qint32>{51, 52, 54, 55})) << "the second context's wait counts too";
    EXPECT_EQ(g.WaitersBehind(60), (std::vector<qint32>{61}));
    EXPECT_TRUE(g.WaitersBehind(55).empty());
    EXPECT_TRUE(g.Blocks(53));
    EXPECT_FALSE(g.Blocks(55));
    EXPECT_EQ(g.BlockerOf(53), 70);
}

struct ReportCase
{
    const char *name;
    const char *text;
    int percent;
    qint64 secondsLeft;
    const char *line;
};

void PrintTo(const ReportCase &c, std::ostream *os)
{
    *os << c.name;
}

class RollbackReportCases : public ::testing::TestWithParam<ReportCase>
{
};

INSTANTIATE_TEST_SUITE_P(
    Reports, RollbackReportCases,
    ::testing::Values(
        ReportCase{"CurrentGeneration",
                   "SPID 56: transaction rollback in progress. Estimated rollback completion: 45%. Estimated time remaining: 12 seconds.",
                   45, 12, "Process №56 rolling back: 45%, about 12 s left"},
        ReportCase{"OldGeneration",
                   "spid 56: Transaction rollback in progress. Estimated rollback completion: 80% Estimated time left: 10 seconds.", 80,
                   10, "Process №56 rolling back: 80%, about 10 s left"},
        ReportCase{"WithTheDriversPrefix",
                   "[FreeTDS][SQL Server]SPID 56: transaction rollback in progress. Estimated rollback completion: 0%. Estimated "
                   "time remaining: 125 seconds.",
                   0, 125, "Process №56 rolling back: 0%, about 2 min 5 s left"},
        ReportCase{"NoNumbersKeepsTheWordsSafely", "Rollback\r\nunder way", -1, -1,
                   "Process №56 rolling back (the server says: Rollback<CR><LF>under way)"},
        ReportCase{"APercentAboveAHundredIsHeldThere",
                   "SPID 56: transaction rollback in progress. Estimated rollback completion: 250%. Estimated time remaining: 1 second.",
                   100, 1, "Process №56 rolling back: 100%, about 1 s left"}),
    [](const ::testing::TestParamInfo<ReportCase> &info) { return std::string(info.param.name); });

TEST_P(RollbackReportCases, Read)
{
    const ReportCase &c = GetParam();
    const TRollbackProgress p = ParseRollbackProgress(QString::fromUtf8(c.text));
    EXPECT_EQ(p.percent, c.percent);
    EXPECT_EQ(p.secondsLeft, c.secondsLeft);
    EXPECT_EQ(RollbackProgressLine(56, p).toStdString(), c.line);
}

TEST(SessionCheck, WhyAConfirmedKillDoesNotGo)
{
    const QDateTime at(QDate(2027, 1, 4), QTime(3, 12, 5, 120));
    const TConfirmedSession confirmed{55, at, QStringLiteral("payroll")};
    const auto now = [&](bool listed, const QDateTime &t, const char *login, int waiters, bool waits) {
        return TSessionNow{listed, t, QString::fromUtf8(login), waiters, waits};
    };
    const struct
    {
        const char *name;
        TSessionNow now;
        bool mustHead;
        const char *note;
    } cases[] = {
        {"the same session", now(true, at, "payroll", 0, false), false, ""},
        {"the same head", now(true, at, "payroll", 3, false), true, ""},
        {"ended", now(false, QDateTime(), "", 0, false), false, "Process №55 has ended: not killed"},
        {"another login time", now(true, at.addMSecs(3), "payroll", 3, false), false,
         "Process №55 is now another session (logged in 03:12:05): not killed"},
        {"another login", now(true, at, "webuser", 3, false), true,
         "Process №55 is now another session (logged in 03:12:05): not killed"},
        {"blocks nobody any more", now(true, at, "payroll", 0, false), true, "Process №55 no longer heads a chain: not killed"},
        {"waits for another", now(true, at, "payroll", 2, true), true, "Process №55 no longer heads a chain: not killed"},
        {"waits, but the grid's kill asks for no head", now(true, at, "payroll", 2, true), false, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NotTheConfirmedSession(confirmed, c.now, c.mustHead).toStdString(), c.note) << c.name;
}

TEST(SessionCheck, TheStatementHoldsOnlyTheNumber)
{
    EXPECT_EQ(SessionCheckStatement(55).toStdString(),
              "select p.login_time, p.loginame, (select count(*) from master..sysprocesses w where w.blocked = 55 and w.spid <> 55) "
              "as waiters, (select count(*) from master..sysprocesses b where b.spid = 55 and b.blocked > 0 and b.blocked <> 55) as "
              "waits from master..sysprocesses p where p.spid = 55 and p.ecid = 0");
}

} // namespace
