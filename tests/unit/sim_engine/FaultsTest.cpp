// What the command line adds for tests: the statement log and faults.

#include "EngineFixture.h"

#include <fstream>
#include <sstream>

using namespace simtest;

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(Faults, TheStatementLogHoldsEveryBatchExactly)
{
    const std::string path = ::testing::TempDir() + "/sim_engine_statements.log";
    std::remove(path.c_str());
    sim::EngineConfig config = EngineHarness::defaultConfig();
    config.statementLog = path;
    EngineHarness h(config);
    const int32_t me = h.connect();
    const std::u16string batches[] = {processQuery(u"cpu DESC,spid ASC"), u"select @@version", u"Kill 999", u"select from",
                                      u"print N'Кириллица 漢字'\r\n"};
    std::string expected;
    for (const auto &b : batches) {
        h.run(me, b);
        expected += sim::toUtf8(b) + "\n-- end of batch --\n";
    }
    EXPECT_EQ(readFile(path), expected);
    std::remove(path.c_str());
}

TEST(Faults, RefusedLogins)
{
    sim::EngineConfig config = EngineHarness::defaultConfig();
    config.refuseLogins = true;
    auto engine = sim::makeEngine(config);
    sim::LoginInfo info;
    info.userName = u"tester";
    info.password = u"secret";
    const sim::LoginResult r = engine->login(info);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.number, 18456);
    EXPECT_EQ(r.error.text, u"Login failed for user 'tester'.");
}

TEST(Faults, LoginChecks)
{
    struct Case
    {
        std::u16string user, password, database;
        int32_t error; // 0: accepted
    };
    const Case cases[] = {
        {u"tester", u"secret", u"", 0},
        {u"TESTER", u"secret", u"pubs", 0},
        {u"tester", u"SECRET", u"", 18456},
        {u"tester", u"", u"", 18456},
        {u"sa", u"", u"", 18456},
        {u"tester", u"secret", u"nowhere", 4060},
    };
    EngineHarness h;
    for (const Case &c : cases) {
        sim::LoginInfo info;
        info.userName = c.user;
        info.password = c.password;
        info.database = c.database;
        const sim::LoginResult r = h.engine().login(info);
        EXPECT_EQ(r.ok, c.error == 0) << sim::toUtf8(c.user);
        if (c.error) {
            EXPECT_EQ(r.error.number, c.error);
            continue;
        }
        ASSERT_EQ(r.infos.size(), 2u);
        EXPECT_EQ(r.infos[0].number, 5701);
        EXPECT_EQ(r.infos[1].number, 5703);
        EXPECT_EQ(r.envChanges.at(0).newValue, c.database.empty() ? u"master" : c.database);
        h.engine().logout(r.spid);
    }
}

TEST(Faults, ABatchWithThePrefixGetsAnError)
{
    sim::EngineConfig config = EngineHarness::defaultConfig();
    config.errorStatementPrefix = "select @@version";
    EngineHarness h(config);
    const int32_t me = h.connect();
    const sim::BatchOutcome refused = h.run(me, u"  SELECT @@VERSION");
    ASSERT_NE(firstError(refused), nullptr);
    EXPECT_TRUE(refused.statements.at(0).error);
    EXPECT_EQ(firstError(h.run(me, u"select @@spid")), nullptr);
}

TEST(Faults, EveryBatchCanBeginWithAFloodOfMessagesBeforeItsOwnAnswer)
{
    sim::EngineConfig config = EngineHarness::defaultConfig();
    config.messagesPerBatch = 3;
    config.errorStatementPrefix = "kill";
    EngineHarness h(config);
    const int32_t me = h.connect();
    for (const std::u16string batch : {u"select 1", u"kill 99"}) {
        const sim::BatchOutcome o = h.run(me, batch);
        const auto all = messages(o);
        ASSERT_GE(all.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(all[size_t(i)].isError);
            EXPECT_EQ(all[size_t(i)].number, 0);
            EXPECT_EQ(all[size_t(i)].text, u"Message " + sim::numberText(i + 1) + u" of 3.");
        }
        const bool refused = batch == u"kill 99";
        EXPECT_EQ(firstError(o) != nullptr, refused);
        if (!refused) {
            EXPECT_TRUE(o.statements.back().result.has_value());
        }
    }
    // With a prefix, only the batches that begin with it.
    config.messagesPrefix = "print";
    EngineHarness only(config);
    const int32_t spid = only.connect();
    EXPECT_TRUE(messages(only.run(spid, u"select 1")).empty());
    EXPECT_EQ(messages(only.run(spid, u"PRINT 'x'")).size(), 4u);
}

TEST(Faults, KilledConnectionsGoAtOnceAndTheirSpidWaitsForTheLogout)
{
    EngineHarness h;
    const int32_t victim = h.connect(u"victim");
    const int32_t killer = h.connect(u"killer");
    h.run(victim, u"begin tran update pubs..authors set zip = zip");
    EXPECT_EQ(firstError(h.run(killer, u"kill " + sim::numberText(victim))), nullptr);
    EXPECT_TRUE(h.query(killer, u"select spid from sysprocesses where spid = " + sim::numberText(victim)).rows.empty());
    EXPECT_TRUE(h.query(killer, u"select spid from syslocks").rows.empty());
    h.pump();
    EXPECT_EQ(h.killed, std::vector<int32_t>{victim});
    // Nobody else gets the spid until the server has closed the killed connection.
    const int32_t next = h.connect();
    EXPECT_NE(next, victim);
    h.engine().logout(victim);
    h.engine().logout(next);
    EXPECT_EQ(h.connect(), victim);
    // A batch for the killed session after all is answered by nobody.
    bool answered = false;
    h.engine().executeBatch(next, u"select 1", [&](sim::BatchOutcome) { answered = true; });
    h.pump();
    EXPECT_FALSE(answered);
}

TEST(Faults, WaitforEndsOnItsDelayOrAnAttention)
{
    EngineHarness h;
    const int32_t me = h.connect();
    const int32_t observer = h.connect();
    auto p = h.start(me, u"waitfor delay '00:00:30' print 'woke'");
    EXPECT_FALSE(p.done());
    EXPECT_EQ(textAt(h.query(observer, u"select cmd from sysprocesses where spid = " + sim::numberText(me)), 0, "cmd"), u"WAITFOR");
    h.engine().cancel(me);
    ASSERT_TRUE(p.done());
    EXPECT_TRUE(p.get().cancelled);
    EXPECT_TRUE(messages(p.get()).empty());
    h.advance(std::chrono::seconds(30)); // the timer's late run finds nothing to do
    auto q = h.start(me, u"waitfor delay '00:00:00.010' print 'woke'");
    h.advance(std::chrono::milliseconds(9));
    EXPECT_FALSE(q.done());
    h.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(q.done());
    EXPECT_EQ(messages(q.get()).at(0).text, u"woke");
    // An attention while nothing waits changes nothing.
    h.engine().cancel(me);
    EXPECT_EQ(firstError(h.run(me, u"select 1")), nullptr);
}
