// Killed processes that roll back over a time of their own: listed as KILLED/ROLLBACK with their
// locks, reported by KILL ... WITH STATUSONLY in each generation's words, gone when the time is over.

#include "EngineFixture.h"

#include "sim/engine/Rollbacks.h"

#include <cstdio>
#include <regex>

using namespace simtest;

namespace {

constexpr int64_t kAuthors = 1977058079;

std::string writeScenario(const std::string &name, const std::string &json)
{
    const std::string path = ::testing::TempDir() + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(json.data(), 1, json.size(), f);
    std::fclose(f);
    return path;
}

sim::EngineConfig configWith(const std::string &path, const std::string &profile)
{
    sim::EngineConfig config = EngineHarness::defaultConfig("");
    config.scenarioFile = path;
    config.profile = profile;
    return config;
}

struct Listed
{
    bool listed = false;
    std::u16string cmd, status;
    int64_t blocked = 0;
};

Listed rowOf(EngineHarness &h, int32_t me, int spid)
{
    const sim::ResultSet rs = h.query(me, u"select cmd, status, blocked from master..sysprocesses where spid = " + sim::numberText(spid));
    Listed l;
    if (rs.rows.empty())
        return l;
    l.listed = true;
    l.cmd = textAt(rs, 0, "cmd");
    l.status = textAt(rs, 0, "status");
    l.blocked = intAt(rs, 0, "blocked");
    return l;
}

// The one message of a batch that must have one.
sim::ServerMessage onlyMessage(const sim::BatchOutcome &o)
{
    const std::vector<sim::ServerMessage> m = messages(o);
    EXPECT_EQ(m.size(), 1u);
    return m.empty() ? sim::ServerMessage{} : m.front();
}

struct Generation
{
    const char *profile;
    const char *statusWhileRollingBack;
    const char *progress; // the report's text, as a pattern
};

void PrintTo(const Generation &g, std::ostream *os)
{
    *os << g.profile;
}

class RollbackOfAScenarioProcess : public ::testing::TestWithParam<Generation>
{
};

INSTANTIATE_TEST_SUITE_P(
    Generations, RollbackOfAScenarioProcess,
    ::testing::Values(Generation{"sql2000", "runnable",
                                 R"(spid 60: Transaction rollback in progress\. Estimated rollback completion: \d+% Estimated time left: \d+ seconds\.)"},
                      Generation{"sql2019", "rollback",
                                 R"(SPID 60: transaction rollback in progress\. Estimated rollback completion: \d+%\. Estimated time remaining: \d+ seconds\.)"}),
    [](const ::testing::TestParamInfo<Generation> &info) { return std::string(info.param.profile); });

TEST_P(RollbackOfAScenarioProcess, ListedWithItsLocksReportedThenGone)
{
    const std::string path = writeScenario(std::string("rollback_") + GetParam().profile + ".json",
                                           R"({"processes": [{"spid": 60, "rollbackSeconds": 9.9996, "cmd": "UPDATE", "open_tran": 1,
                                               "locks": [{"dbid": 5, "id": 1977058079, "type": 1}]},
                                              {"spid": 61, "blocked": 60}, {"spid": 62}]})");
    EngineHarness h(configWith(path, GetParam().profile));
    const int32_t me = h.connect();
    // Not rolling back yet: the report is refused.
    const sim::BatchOutcome before = h.run(me, u"KILL 60 WITH STATUSONLY");
    ASSERT_NE(firstError(before), nullptr);
    EXPECT_EQ(firstError(before)->number, 6120);
    EXPECT_EQ(firstError(before)->severity, 16);
    EXPECT_EQ(sim::toUtf8(firstError(before)->text), "Status report cannot be obtained. Rollback operation for Process ID 60 is not in progress.");

    EXPECT_EQ(firstError(h.run(me, u"Kill 60")), nullptr);
    Listed l = rowOf(h, me, 60);
    ASSERT_TRUE(l.listed) << "it rolls back before it goes";
    EXPECT_EQ(l.cmd, u"KILLED/ROLLBACK");
    EXPECT_EQ(sim::toUtf8(l.status), GetParam().statusWhileRollingBack);
    EXPECT_EQ(rowOf(h, me, 61).blocked, 60) << "its waiter still waits";
    // Its table lock still keeps a real session out.
    auto reader = h.start(me, u"select count(*) from pubs..authors");
    h.pump();
    EXPECT_FALSE(reader.done());
    const int32_t other = h.connect();

    // The report and a second plain kill say the same and kill nothing again.
    for (const std::u16string &ask : {std::u16string(u"KILL 60 WITH STATUSONLY"), std::u16string(u"Kill 60")}) {
        const sim::ServerMessage m = onlyMessage(h.run(other, ask));
        EXPECT_FALSE(m.isError);
        EXPECT_EQ(m.number, 6109);
        EXPECT_EQ(m.severity, 10);
        EXPECT_TRUE(std::regex_match(sim::toUtf8(m.text), std::regex(GetParam().progress))) << sim::toUtf8(m.text);
    }
    EXPECT_TRUE(rowOf(h, other, 60).listed);

    h.advance(std::chrono::seconds(10));
    EXPECT_FALSE(rowOf(h, other, 60).listed);
    EXPECT_EQ(rowOf(h, other, 61).blocked, 0);
    EXPECT_TRUE(reader.done()) << "the lock went with the process";
    EXPECT_EQ(firstError(h.run(other, u"KILL 60 WITH STATUSONLY"))->number, 6120);
    // Of a process that was never killed, and of one that is not there at all.
    EXPECT_EQ(firstError(h.run(other, u"KILL 62 WITH STATUSONLY"))->number, 6120);
    EXPECT_EQ(firstError(h.run(other, u"kill 999 with statusonly"))->number, 6120);
    EXPECT_TRUE(rowOf(h, other, 62).listed) << "STATUSONLY kills nothing";
    std::remove(path.c_str());
}

TEST(Rollback, ProgressRisesAndTheTimeLeftFallsAsTheRollbackGoes)
{
    sim::Rollbacks r;
    const auto t0 = sim::Rollbacks::Clock::now();
    r.begin(60, std::chrono::milliseconds(10000), nullptr, t0);
    const struct
    {
        int atMs;
        int percent;
        int64_t secondsLeft;
    } cases[] = {{0, 0, 10}, {1, 0, 10}, {4500, 45, 6}, {9999, 99, 1}, {10000, 99, 0}, {20000, 99, 0}};
    for (const auto &c : cases) {
        const sim::Rollbacks::Progress p = r.progress(60, t0 + std::chrono::milliseconds(c.atMs));
        EXPECT_EQ(p.percent, c.percent) << c.atMs;
        EXPECT_EQ(p.secondsLeft, c.secondsLeft) << c.atMs;
    }
    EXPECT_TRUE(r.contains(60));
    EXPECT_EQ(r.finish(60), nullptr);
    EXPECT_FALSE(r.contains(60));
}

TEST(Rollback, AKilledConnectionRollsBackInProportionToTheRowsItChanged)
{
    sim::EngineConfig config = EngineHarness::defaultConfig();
    config.rollbackMsPerRow = 100;
    EngineHarness h(config);
    const int32_t victim = h.connect(u"victim");
    const int32_t killer = h.connect(u"killer");
    const int32_t waiter = h.connect(u"waiter");
    const int64_t authors = intAt(h.query(killer, u"select count(*) as n from pubs..authors"), 0, "n");
    ASSERT_GT(authors, 0);
    h.run(victim, u"begin tran update pubs..authors set au_lname = 'gone'\r\nupdate pubs..authors set au_fname = 'gone'");
    auto waits = h.start(waiter, u"select count(*) as n from pubs..authors where au_lname = 'gone'");
    h.pump();
    ASSERT_FALSE(waits.done());

    EXPECT_EQ(firstError(h.run(killer, u"kill " + sim::numberText(victim))), nullptr);
    h.pump();
    EXPECT_EQ(h.killed, std::vector<int32_t>{victim}) << "its client goes at once";
    EXPECT_EQ(rowOf(h, killer, victim).cmd, u"KILLED/ROLLBACK");
    EXPECT_EQ(rowOf(h, killer, waiter).blocked, victim);
    // The server closing the client does not end the rollback, nor free the spid.
    h.engine().logout(victim);
    h.pump();
    EXPECT_TRUE(rowOf(h, killer, victim).listed);
    const int32_t newcomer = h.connect(u"newcomer");
    EXPECT_NE(newcomer, victim);
    EXPECT_EQ(onlyMessage(h.run(killer, u"KILL " + sim::numberText(victim) + u" WITH STATUSONLY")).number, 6109);

    // Two updates of every row: 2 x authors rows at 100 ms each.
    h.advance(std::chrono::milliseconds(2 * authors * 100 - 1));
    EXPECT_TRUE(rowOf(h, killer, victim).listed);
    h.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(rowOf(h, killer, victim).listed);
    ASSERT_TRUE(waits.done());
    EXPECT_EQ(intAt(waits.get().statements.back().result.value(), 0, "n"), 0) << "its changes were undone";
}

TEST(Rollback, WithoutRowsOrWithoutTheOptionAConnectionGoesAtOnceAsBefore)
{
    for (double msPerRow : {0.0, 100.0}) {
        sim::EngineConfig config = EngineHarness::defaultConfig();
        config.rollbackMsPerRow = msPerRow;
        EngineHarness h(config);
        const int32_t victim = h.connect();
        const int32_t killer = h.connect();
        // A transaction, but with msPerRow 0; or no rows changed with msPerRow 100.
        h.run(victim, msPerRow == 0 ? u"begin tran update pubs..authors set au_lname = au_lname" : u"begin tran");
        h.run(killer, u"kill " + sim::numberText(victim));
        EXPECT_FALSE(rowOf(h, killer, victim).listed) << msPerRow;
    }
}

TEST(Rollback, AProcessThatIgnoresItsKillStaysAsItWasAndIsNotRollingBack)
{
    const std::string path = writeScenario("ignores.json", R"({"processes": [{"spid": 60, "ignoresKill": true, "cmd": "SELECT"}]})");
    EngineHarness h(configWith(path, "sql2000"));
    const int32_t me = h.connect();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(firstError(h.run(me, u"kill 60")), nullptr);
    EXPECT_EQ(rowOf(h, me, 60).cmd, u"SELECT");
    EXPECT_EQ(firstError(h.run(me, u"kill 60 with statusonly"))->number, 6120);
    std::remove(path.c_str());
}

TEST(Rollback, ASurvivorRollsBackForEverAndItsSecondKillIsReported)
{
    EngineHarness h(EngineHarness::defaultConfig("survivor.json"));
    const int32_t me = h.connect();
    EXPECT_TRUE(messages(h.run(me, u"Kill 52")).empty());
    const sim::ServerMessage again = onlyMessage(h.run(me, u"Kill 52"));
    EXPECT_EQ(again.number, 6109);
    EXPECT_EQ(sim::toUtf8(again.text),
              "spid 52: Transaction rollback in progress. Estimated rollback completion: 0% Estimated time left: 0 seconds.");
    EXPECT_EQ(rowOf(h, me, 52).cmd, u"KILLED/ROLLBACK");
    EXPECT_EQ(onlyMessage(h.run(me, u"KILL 52 WITH STATUSONLY")).number, 6109);
}

} // namespace
