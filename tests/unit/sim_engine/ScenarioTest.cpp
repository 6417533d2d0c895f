// Scenario files and generated process tables.

#include "EngineFixture.h"

#include "sim/model/Generator.h"
#include "sim/model/Scenario.h"

#include <map>
#include <set>

using namespace simtest;

namespace {

sim::Scenario parse(const std::string &json)
{
    return sim::parseScenario(json, "test.json", sim::DateTimeValue{45000, 0});
}

} // namespace

TEST(Scenario, BadFilesStopWithAClearReason)
{
    struct Case
    {
        std::string json;
        std::string reason; // part of the message
    };
    const Case cases[] = {
        {"{ \"processes\": [ ", "scenario test.json: not valid JSON: parse error at line 1, column 18"},
        {"[]", "scenario test.json: the top level must be an object"},
        {R"({"procs": []})", "scenario test.json: procs: unknown key"},
        {R"({"processes": [{"spid": 51, "hostnme": "x"}]})", "processes[0].hostnme: unknown key"},
        {R"({"processes": [{"blocked": 2}]})", "processes[0]: needs a spid"},
        {R"({"processes": [{"spid": "51"}]})", "processes[0].spid: must be a whole number"},
        {R"({"processes": [{"spid": 40000}]})", "processes[0].spid: must be between 1 and 32767"},
        {R"({"processes": [{"spid": 51}, {"spid": 51}]})", "processes[1]: spid 51 ecid 0 is listed twice"},
        {R"({"processes": [{"spid": 51, "cmd": "A COMMAND FAR TOO LONG"}]})", "processes[0].cmd: is longer than 16 characters"},
        {R"({"processes": [{"spid": 51, "waittype": "0x005"}]})", "processes[0].waittype: must be an even number of hex digits"},
        {R"({"processes": [{"spid": 51, "waittype": "0x05"}]})", "processes[0].waittype: must be two bytes"},
        {R"({"processes": [{"spid": 51, "contexts": [{"kpid": 1}]}]})", "processes[0].contexts[0]: needs an ecid"},
        {R"({"processes": [{"spid": 51, "contexts": [{"ecid": 1, "spid": 52}]}]})", "belongs to the process"},
        {R"({"processes": [{"spid": 51, "locks": [{"id": 1}]}]})", "processes[0].locks[0]: needs a type"},
        {R"({"processes": [{"spid": 51, "locks": [{"type": 10}]}]})", "must be a syslocks type"},
        {R"({"processes": [{"spid": 51, "login_time": "yesterday"}]})", "processes[0].login_time: must be"},
        {R"({"logins": [{"name": "x"}]})", "logins[0]: must be {\"name\": text, \"password\": text}"},
        {R"({"databases": [{"dbid": 5, "name": "pubs2"}]})", "databases[0].dbid: must be between 6 and 32767"},
        {R"({"databases": [{"dbid": 7, "name": ""}]})", "databases[0].name: must not be empty"},
        {R"({"databases": [{"dbid": 7, "name": "x", "state": "gone"}]})", "databases[0].state: must be \"online\" or \"offline\""},
        {R"({"objects": [{"dbid": 5, "id": 1, "name": "t", "indexes": [{"name": "i"}]}]})", "objects[0].indexes[0]: must be"},
        {R"({"objects": [{"dbid": 5, "id": 1, "name": "t", "indexes": [{"id": 1, "pages": 3}]}]})",
         "objects[0].indexes[0].pages: must be an array"},
        {R"({"processes": [{"spid": 51, "rollbackSeconds": -1}]})", "processes[0].rollbackSeconds: must be a number of seconds"},
        {R"({"processes": [{"spid": 51, "rollbackSeconds": "10"}]})", "processes[0].rollbackSeconds: must be a number of seconds"},
        {R"({"processes": [{"spid": 51, "ignoresKill": 1}]})", "processes[0].ignoresKill: must be true or false"},
        {R"({"processes": [{"spid": 51, "contexts": [{"ecid": 1, "rollbackSeconds": 2}]}]})", "belongs to the process"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        try {
            parse(c.json);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
        }
    }
}

TEST(Scenario, MakeEngineRefusesAScenarioItCannotUse)
{
    struct Case
    {
        std::string file;
        std::string reason;
    };
    const Case cases[] = {
        {"/nonexistent/scenario.json", "cannot be read"},
        {scenarioPath("README.md"), "not valid JSON"},
    };
    for (const Case &c : cases) {
        sim::EngineConfig config;
        config.scenarioFile = c.file;
        try {
            sim::makeEngine(config);
            ADD_FAILURE() << c.file;
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    sim::EngineConfig system;
    const std::string path = ::testing::TempDir() + "/sim_engine_system_spid.json";
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(R"({"processes": [{"spid": 3}]})", f);
    std::fclose(f);
    system.scenarioFile = path;
    EXPECT_THROW(sim::makeEngine(system), std::runtime_error);
    std::remove(path.c_str());
}

TEST(Scenario, ShippedScenariosLoad)
{
    struct Case
    {
        const char *file;
        size_t rows;
    };
    const Case cases[] = {{"demo.json", 34}, {"chain.json", 3}, {"ecid.json", 5}, {"survivor.json", 2}, {"empty.json", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const sim::Scenario s = sim::loadScenario(scenarioPath(c.file), sim::DateTimeValue{45000, 0});
        EXPECT_EQ(s.processes.size(), c.rows);
    }
}

TEST(Scenario, TheDemoLoginComesFromTheScenario)
{
    sim::EngineConfig config;
    config.scenarioFile = scenarioPath("demo.json");
    auto engine = sim::makeEngine(config);
    sim::LoginInfo info;
    info.userName = u"DEMO";
    info.password = u"demo";
    EXPECT_TRUE(engine->login(info).ok);
    info.password = u"Demo";
    const sim::LoginResult refused = engine->login(info);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error.number, 18456);
    EXPECT_EQ(refused.error.severity, 14);
    EXPECT_EQ(refused.error.text, u"Login failed for user 'DEMO'.");
}

TEST(Scenario, ValuesAndDefaultsReachTheProcessTable)
{
    const sim::Scenario s = parse(R"({"processes": [
        {"spid": 51, "blocked": 52, "hostname": "Склад", "login_time": "2024-05-01 08:30:00", "last_batch": -90,
         "sid": "0x0102", "contexts": [{"ecid": 2, "cpu": 9}], "survivesKill": 2, "locks": [{"id": 7, "type": 257}]}]})");
    ASSERT_EQ(s.processes.size(), 2u);
    const sim::Process &p = s.processes[0];
    EXPECT_EQ(p.hostname, u"Склад");
    EXPECT_EQ(p.lastwaittype, u"LCK_M_X");
    EXPECT_EQ(p.waittype, (std::vector<uint8_t>{0x00, 0x05}));
    EXPECT_EQ(p.cmd, u"AWAITING COMMAND");
    EXPECT_EQ(p.killsToSurvive, 2);
    EXPECT_EQ(p.rollbackMs, 0);
    EXPECT_EQ(p.sid, (std::vector<uint8_t>{0x01, 0x02}));
    EXPECT_EQ(p.loginTime, sim::DateTimeValue({45411, 30 * 60 * 300 + 8 * 3600 * 300}));
    EXPECT_EQ(s.processes[1].ecid, 2);
    EXPECT_EQ(s.processes[1].cpu, 9);
    EXPECT_EQ(s.processes[1].hostname, u"Склад");
    ASSERT_EQ(s.locks.size(), 1u);
    EXPECT_EQ(s.locks[0].type, 1);
    EXPECT_TRUE(s.locks[0].markedBlocking);
    EXPECT_EQ(s.locks[0].dbid, 1);
}

TEST(Scenario, GenerateMakesExactlyTheRowsAskedFor)
{
    for (const int rows : {1, 100, 5000, 32767}) {
        SCOPED_TRACE(rows);
        sim::EngineConfig config = EngineHarness::defaultConfig("");
        config.generate = rows;
        EngineHarness h(config);
        const int32_t me = h.connect();
        const sim::ResultSet rs = h.query(me, processQuery());
        size_t synthetic = 0, blocked = 0, holding = 0;
        std::set<int64_t> spids;
        std::map<int64_t, int64_t> blockers;
        for (size_t i = 0; i < rs.rows.size(); ++i) {
            const int64_t spid = intAt(rs, i, "spid");
            spids.insert(spid);
            if (spid < 51 || spid == me)
                continue;
            ++synthetic;
            if (intAt(rs, i, "blocked") > 0) {
                ++blocked;
                blockers[intAt(rs, i, "blocked")]++;
            }
            if (intAt(rs, i, "block_count") > 0)
                ++holding;
        }
        EXPECT_EQ(synthetic, static_cast<size_t>(rows));
        EXPECT_LE(*spids.rbegin(), 32767);
        if (rows >= 5000) {
            EXPECT_GT(blocked, static_cast<size_t>(rows) / 100);
            EXPECT_LT(blocked, static_cast<size_t>(rows) / 5);
            EXPECT_GT(holding, static_cast<size_t>(rows) / 10);
            for (const auto &[blocker, count] : blockers)
                EXPECT_TRUE(spids.count(blocker)) << "blocked by a process that is not listed: " << blocker;
        }
    }
}

TEST(Scenario, GenerateLeavesRoomForRealConnections)
{
    sim::EngineConfig config = EngineHarness::defaultConfig("demo.json");
    config.generate = 32767;
    EngineHarness h(config);
    std::set<int32_t> seen;
    for (int i = 0; i < 100; ++i) {
        const int32_t spid = h.connect();
        EXPECT_GE(spid, 51);
        EXPECT_TRUE(seen.insert(spid).second);
    }
    sim::EngineConfig tooMany = EngineHarness::defaultConfig("");
    tooMany.generate = 32768;
    EXPECT_THROW(sim::makeEngine(tooMany), std::runtime_error);
}

TEST(Scenario, GenerateIsTheSameEveryRun)
{
    const std::set<int> taken;
    const sim::Scenario a = sim::generateProcesses(3000, taken, sim::DateTimeValue{45000, 0});
    const sim::Scenario b = sim::generateProcesses(3000, taken, sim::DateTimeValue{45000, 0});
    ASSERT_EQ(a.processes.size(), b.processes.size());
    for (size_t i = 0; i < a.processes.size(); ++i) {
        EXPECT_EQ(a.processes[i].spid, b.processes[i].spid);
        EXPECT_EQ(a.processes[i].blocked, b.processes[i].blocked);
        EXPECT_EQ(a.processes[i].hostname, b.processes[i].hostname);
    }
    EXPECT_EQ(a.locks.size(), b.locks.size());
}
