// DBCC INPUTBUFFER per generation, and the object names that wait resources resolve to.

#include "EngineFixture.h"

#include "sim/model/Scenario.h"

#include <cctype>
#include <cstdio>
#include <string>

#include <unistd.h>

using namespace simtest;

namespace {

const char kScenario[] = R"({
  "logins": [{"name": "monitor", "password": "watch", "viewServerState": false}],
  "objects": [{"dbid": 5, "id": 2009058193, "name": "publishers"},
              {"dbid": 5, "id": 2041058307, "name": "orders", "owner": "sales"}],
  "processes": [
    {"spid": 60, "inputBuffer": "update titles set price = price * 1.1"},
    {"spid": 61, "inputBuffer": {"eventType": "RPC Event", "parameters": 0, "eventInfo": "dbo.sp_load_orders;1"}},
    {"spid": 62}
  ]})";

class InputBufferTest : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        // ctest runs each case in a process of its own, side by side: each needs a file of its own.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char &c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        m_path = ::testing::TempDir() + "/sim_engine_input_buffer_" + name + "_" + std::to_string(::getpid()) + ".json";
        FILE *f = std::fopen(m_path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(kScenario, 1, sizeof kScenario - 1, f);
        std::fclose(f);
        sim::EngineConfig config = EngineHarness::defaultConfig("");
        config.scenarioFile = m_path;
        config.profile = GetParam();
        m_harness = std::make_unique<EngineHarness>(config);
    }
    void TearDown() override { std::remove(m_path.c_str()); }

    bool modern() const { return std::string(GetParam()) != "sql2000"; }

    int32_t login(const std::u16string &name, const std::u16string &password)
    {
        sim::LoginInfo info;
        info.userName = name;
        info.password = password;
        info.appName = u"Tarnwick";
        const sim::LoginResult r = m_harness->engine().login(info);
        EXPECT_TRUE(r.ok);
        return r.spid;
    }

    sim::ResultSet inputBuffer(int32_t from, int32_t spid)
    {
        return m_harness->query(from, u"DBCC INPUTBUFFER(" + sim::toUtf16(std::to_string(spid)) + u") WITH NO_INFOMSGS");
    }

    std::string m_path;
    std::unique_ptr<EngineHarness> m_harness;
};

TEST_P(InputBufferTest, ColumnsPerGenerationAndTheCompletionMessage)
{
    const int32_t me = m_harness->connect();
    const sim::BatchOutcome o = m_harness->run(me, u"dbcc inputbuffer (60)");
    ASSERT_EQ(o.statements.size(), 1u);
    const sim::StatementOutcome &s = o.statements[0];
    ASSERT_TRUE(s.result.has_value());
    const sim::ResultSet &rs = *s.result;
    ASSERT_EQ(rs.columns.size(), 3u);
    EXPECT_EQ(rs.columns[0].name, "EventType");
    EXPECT_EQ(rs.columns[0].type.kind, sim::ColumnType::NVarChar);
    EXPECT_EQ(rs.columns[0].type.length, 30);
    EXPECT_EQ(rs.columns[1].name, "Parameters");
    EXPECT_EQ(rs.columns[1].type.kind, sim::ColumnType::Int);
    EXPECT_EQ(rs.columns[2].name, "EventInfo");
    EXPECT_EQ(rs.columns[2].type.length, modern() ? 4000 : 255);
    ASSERT_EQ(rs.rows.size(), 1u);
    EXPECT_EQ(textAt(rs, 0, "EventType"), u"Language Event");
    EXPECT_EQ(intAt(rs, 0, "Parameters"), 0);
    EXPECT_EQ(textAt(rs, 0, "EventInfo"), u"update titles set price = price * 1.1");
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_FALSE(s.messages[0].isError);
    EXPECT_EQ(s.messages[0].number, 2528);
    EXPECT_EQ(s.messages[0].severity, 10);
    EXPECT_EQ(s.messages[0].text, u"DBCC execution completed. If DBCC printed error messages, contact your system administrator.");
    // WITH NO_INFOMSGS keeps the message back.
    const sim::BatchOutcome quiet = m_harness->run(me, u"DBCC INPUTBUFFER(60) WITH NO_INFOMSGS");
    EXPECT_TRUE(quiet.statements.at(0).messages.empty());
}

TEST_P(InputBufferTest, EachKindOfProcessShowsItsOwnLastRequest)
{
    const int32_t me = m_harness->connect();
    const int32_t other = m_harness->connect(u"tsql", u"WS-OTHER");
    // Not sent anything yet.
    EXPECT_EQ(textAt(inputBuffer(me, other), 0, "EventType"), u"No Event");
    // The text exactly as sent: line breaks, a NUL and all; cut to the generation's width.
    std::u16string batch = u"begin tran\r\nupdate pubs..authors set au_fname = au_fname -- ";
    batch.push_back(u'\0');
    batch += std::u16string(4200, u'x');
    m_harness->run(other, batch);
    const sim::ResultSet real = inputBuffer(me, other);
    EXPECT_EQ(textAt(real, 0, "EventType"), u"Language Event");
    EXPECT_EQ(textAt(real, 0, "EventInfo"), batch.substr(0, modern() ? 4000 : 255));

    const sim::ResultSet rpc = inputBuffer(me, 61);
    EXPECT_EQ(textAt(rpc, 0, "EventType"), u"RPC Event");
    EXPECT_EQ(textAt(rpc, 0, "EventInfo"), u"dbo.sp_load_orders;1");
    const sim::ResultSet none = inputBuffer(me, 62);
    EXPECT_EQ(textAt(none, 0, "EventType"), u"No Event");
    EXPECT_EQ(textAt(none, 0, "EventInfo"), u"");
    // A procedure call leaves its name only.
    sim::RpcCall call;
    call.procedure = u"sp_executesql";
    call.parameters.push_back(sim::RpcParameter{u"", sim::ColumnType{sim::ColumnType::NVarChar, 0, false}, sim::Value(std::u16string(u"select 1 as one"))});
    bool answered = false;
    m_harness->engine().executeRpc(other, call, [&answered](sim::BatchOutcome) { answered = true; });
    m_harness->pump();
    EXPECT_TRUE(answered);
    const sim::ResultSet afterRpc = inputBuffer(me, other);
    EXPECT_EQ(textAt(afterRpc, 0, "EventType"), u"RPC Event");
    EXPECT_EQ(textAt(afterRpc, 0, "EventInfo"), u"sp_executesql");
    // A session asking of itself sees the DBCC it runs.
    EXPECT_EQ(textAt(inputBuffer(me, me), 0, "EventInfo"), u"DBCC INPUTBUFFER(" + sim::toUtf16(std::to_string(me)) + u") WITH NO_INFOMSGS");
}

TEST_P(InputBufferTest, RefusalsAsTheRealServerSendsThem)
{
    const int32_t monitor = login(u"monitor", u"watch");
    const sim::BatchOutcome refused = m_harness->run(monitor, u"DBCC INPUTBUFFER(60)");
    const sim::StatementOutcome &s = refused.statements.at(0);
    EXPECT_TRUE(s.error);
    EXPECT_FALSE(s.result.has_value());
    if (modern()) {
        ASSERT_EQ(s.messages.size(), 2u);
        EXPECT_EQ(s.messages[0].number, 300);
        EXPECT_EQ(s.messages[1].number, 297);
    } else {
        ASSERT_EQ(s.messages.size(), 1u);
        EXPECT_EQ(s.messages[0].number, 2571);
        EXPECT_EQ(s.messages[0].severity, 14);
        EXPECT_EQ(s.messages[0].text, u"User 'monitor' does not have permission to run DBCC inputbuffer.");
    }
    // Its own session is open to every login.
    EXPECT_EQ(inputBuffer(monitor, monitor).rows.size(), 1u);

    const int32_t me = m_harness->connect();
    const sim::BatchOutcome unknown = m_harness->run(me, u"DBCC INPUTBUFFER(4321)");
    const sim::ServerMessage *gone = firstError(unknown);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->number, 7940);
    EXPECT_EQ(gone->text, u"Invalid SPID 4321 specified.");
    EXPECT_NE(firstError(m_harness->run(me, u"DBCC INPUTBUFFER")), nullptr);
    EXPECT_NE(firstError(m_harness->run(me, u"DBCC CHECKDB(5)")), nullptr);
}

TEST_P(InputBufferTest, ObjectNamesByGeneration)
{
    const int32_t me = m_harness->connect();
    // The catalog of a database, with the owner's name from its users: both generations.
    const sim::ResultSet owners = m_harness->query(
        me, u"select o.name, u.name as owner from [pubs]..sysobjects o join [pubs]..sysusers u on u.uid = o.uid where o.id in (1977058079, 2041058307) order by o.id");
    ASSERT_EQ(owners.rows.size(), 2u);
    EXPECT_EQ(textAt(owners, 0, "name"), u"authors");
    EXPECT_EQ(textAt(owners, 0, "owner"), u"dbo");
    EXPECT_EQ(textAt(owners, 1, "name"), u"orders");
    EXPECT_EQ(textAt(owners, 1, "owner"), u"sales");
    EXPECT_TRUE(m_harness->query(me, u"select name from [pubs]..sysobjects where id = 12345").rows.empty());

    if (modern()) {
        const sim::ResultSet rs = m_harness->query(
            me, u"select OBJECT_SCHEMA_NAME(2009058193, 5) as s, OBJECT_NAME(2009058193, 5) as n, OBJECT_NAME(1977058079, 5) as a, "
                u"OBJECT_NAME(12345, 5) as gone, OBJECT_NAME(1977058079, 77) as nodb, OBJECT_NAME(1977058079) as here");
        EXPECT_EQ(textAt(rs, 0, "s"), u"dbo");
        EXPECT_EQ(textAt(rs, 0, "n"), u"publishers");
        EXPECT_EQ(textAt(rs, 0, "a"), u"authors");
        EXPECT_TRUE(nullAt(rs, 0, "gone"));
        EXPECT_TRUE(nullAt(rs, 0, "nodb"));
        EXPECT_TRUE(nullAt(rs, 0, "here")); // master holds no such object
    } else {
        for (const auto &[sql, number] : {std::pair<std::u16string, int>{u"select OBJECT_SCHEMA_NAME(2009058193)", 195},
                                          std::pair<std::u16string, int>{u"select OBJECT_NAME(2009058193, 5)", 174}}) {
            const sim::BatchOutcome o = m_harness->run(me, sql);
            ASSERT_NE(firstError(o), nullptr);
            EXPECT_EQ(firstError(o)->number, number);
        }
        m_harness->run(me, u"use pubs");
        EXPECT_EQ(textAt(m_harness->query(me, u"select OBJECT_NAME(2009058193) as n"), 0, "n"), u"publishers");
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, InputBufferTest, ::testing::Values("sql2000", "sql2019"));

TEST(ScenarioObjects, BadEntriesNameTheirPlace)
{
    const sim::DateTimeValue t{45000, 0};
    for (const char *json : {R"({"objects": [{"dbid": 5, "id": 1}]})", R"({"objects": [{"dbid": 5, "id": 1, "name": "a", "colour": 1}]})",
                             R"({"processes": [{"spid": 60, "inputBuffer": 5}]})",
                             R"({"processes": [{"spid": 60, "inputBuffer": {"eventType": "Other"}}]})"}) {
        EXPECT_THROW(sim::parseScenario(json, "x.json", t), std::runtime_error) << json;
    }
}

} // namespace
