// A login without VIEW SERVER STATE on the later servers: the lock view is closed to it.

#include "EngineFixture.h"

#include "sim/model/Scenario.h"

#include <cstdio>

#include <unistd.h>

using namespace simtest;

namespace {

class PermissionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string json = R"({"logins": [{"name": "monitor", "password": "watch", "viewServerState": false},
                                                {"name": "granted", "password": "seen", "viewServerState": true}]})";
        // A file of each case's own: ctest runs the cases side by side, and one's TearDown would take
        // the other's scenario away.
        m_path = ::testing::TempDir() + "/sim_engine_view_server_state_"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(::getpid()) + ".json";
        FILE *f = std::fopen(m_path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(json.data(), 1, json.size(), f);
        std::fclose(f);
        sim::EngineConfig config = EngineHarness::defaultConfig("");
        config.scenarioFile = m_path;
        config.profile = "sql2019";
        m_harness = std::make_unique<EngineHarness>(config);
    }
    void TearDown() override { std::remove(m_path.c_str()); }

    int32_t login(const std::u16string &name, const std::u16string &password)
    {
        sim::LoginInfo info;
        info.userName = name;
        info.password = password;
        info.appName = u"Tarnwick";
        info.hostName = u"WS-TEST";
        const sim::LoginResult r = m_harness->engine().login(info);
        EXPECT_TRUE(r.ok) << sim::toUtf8(r.error.text);
        return r.spid;
    }

    std::string m_path;
    std::unique_ptr<EngineHarness> m_harness;
};

std::u16string dmProcessQuery()
{
    std::u16string q = processQuery(u"spid");
    const std::u16string from = u"left join syslocks sl on (sp.spid=sl.spid)";
    q.replace(q.find(from), from.size(), u"left join sys.dm_tran_locks sl on (sp.spid=sl.request_session_id)");
    const std::u16string count = u"Count(sl.spid)";
    q.replace(q.find(count), count.size(), u"Count(sl.request_session_id)");
    return q;
}

} // namespace

TEST_F(PermissionsTest, WithoutViewServerStateTheLockViewFailsWithTwoErrors)
{
    const int32_t spid = login(u"MONITOR", u"watch"); // login names compare without case
    const sim::BatchOutcome o = m_harness->run(spid, dmProcessQuery());
    ASSERT_EQ(o.statements.size(), 1u);
    const sim::StatementOutcome &s = o.statements[0];
    EXPECT_TRUE(s.error);
    EXPECT_FALSE(s.result.has_value());
    ASSERT_EQ(s.messages.size(), 2u);
    EXPECT_TRUE(s.messages[0].isError);
    EXPECT_EQ(s.messages[0].number, 300);
    EXPECT_EQ(s.messages[0].severity, 14);
    EXPECT_EQ(s.messages[0].state, 1);
    EXPECT_EQ(s.messages[0].text, u"VIEW SERVER STATE permission was denied on object 'server', database 'master'.");
    EXPECT_TRUE(s.messages[1].isError);
    EXPECT_EQ(s.messages[1].number, 297);
    EXPECT_EQ(s.messages[1].severity, 16);
    EXPECT_EQ(s.messages[1].state, 1);
    EXPECT_EQ(s.messages[1].text, u"The user does not have permission to perform this action.");

    // Only the lock view is closed: the same session still reads sysprocesses and names the view.
    EXPECT_FALSE(m_harness->query(spid, u"select count(*) from master..sysprocesses").rows.empty());
    const sim::ResultSet id = m_harness->query(spid, u"select object_id('sys.dm_tran_locks')");
    ASSERT_EQ(id.rows.size(), 1u);
    EXPECT_FALSE(sim::isNull(id.rows[0][0]));
}

TEST_F(PermissionsTest, WithThePermissionTheLockViewIsRead)
{
    for (const auto &[name, password] : {std::pair<std::u16string, std::u16string>{u"granted", u"seen"},
                                         std::pair<std::u16string, std::u16string>{u"tester", u"secret"}}) {
        const int32_t spid = login(name, password);
        const sim::ResultSet rs = m_harness->query(spid, dmProcessQuery());
        EXPECT_FALSE(rs.rows.empty()) << sim::toUtf8(name);
        EXPECT_GE(columnIndex(rs, "block_count"), 0) << sim::toUtf8(name);
    }
}

TEST(ScenarioLogins, ViewServerStateMustBeABoolean)
{
    EXPECT_THROW(sim::parseScenario(R"({"logins": [{"name": "a", "password": "b", "viewServerState": "no"}]})", "x.json",
                                    sim::DateTimeValue{45000, 0}),
                 std::runtime_error);
    const sim::Scenario s = sim::parseScenario(
        R"({"logins": [{"name": "a", "password": "b", "viewServerState": false}, {"name": "c", "password": "d"}]})",
        "x.json", sim::DateTimeValue{45000, 0});
    EXPECT_EQ(s.logins.size(), 2u);
    EXPECT_EQ(s.withoutViewServerState, std::vector<std::string>{"a"});
}
