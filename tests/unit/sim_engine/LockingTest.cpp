// Real blocking between real sessions: table locks held to the end of a transaction, waits that
// show in sysprocesses and syslocks, and the ways a wait ends.

#include "EngineFixture.h"

#include <thread>

using namespace simtest;

namespace {

constexpr int64_t kAuthors = 1977058079;

struct Row
{
    int64_t blocked = -1;
    int64_t waittime = -1;
    std::u16string lastwaittype, waitresource, status, cmd;
    int64_t openTran = -1;
    std::vector<uint8_t> waittype;
};

Row processRow(EngineHarness &h, int32_t observer, int32_t spid)
{
    const sim::ResultSet rs = h.query(observer, u"select blocked, waittime, lastwaittype, waitresource, status, cmd, open_tran, waittype "
                                                u"from master..sysprocesses where spid = " + sim::numberText(spid));
    Row r;
    if (rs.rows.empty())
        return r;
    r.blocked = intAt(rs, 0, "blocked");
    r.waittime = intAt(rs, 0, "waittime");
    r.lastwaittype = textAt(rs, 0, "lastwaittype");
    r.waitresource = textAt(rs, 0, "waitresource");
    r.status = textAt(rs, 0, "status");
    r.cmd = textAt(rs, 0, "cmd");
    r.openTran = intAt(rs, 0, "open_tran");
    r.waittype = std::get<sim::SharedBytes>(rs.rows[0][7]).bytes();
    return r;
}

std::vector<std::pair<int64_t, int64_t>> locksOf(EngineHarness &h, int32_t observer, int32_t spid)
{
    const sim::ResultSet rs = h.query(observer, u"select id, type from master..syslocks where spid = " + sim::numberText(spid));
    std::vector<std::pair<int64_t, int64_t>> out;
    for (size_t i = 0; i < rs.rows.size(); ++i)
        out.emplace_back(intAt(rs, i, "id"), intAt(rs, i, "type"));
    return out;
}

std::u16string firstAuthor(EngineHarness &h, int32_t spid)
{
    const sim::ResultSet rs = h.query(spid, u"select au_lname from pubs..authors where au_id = '172-32-1176'");
    return rs.rows.empty() ? u"" : textAt(rs, 0, "au_lname");
}

} // namespace

TEST(Locking, AWriterInATransactionMakesAReaderWait)
{
    EngineHarness h;
    const int32_t writer = h.connect(u"writer");
    const int32_t reader = h.connect(u"reader");
    const int32_t observer = h.connect(u"observer");
    h.run(writer, u"begin tran\nupdate pubs..authors set au_lname = 'Black' where au_id = '172-32-1176'");
    auto waiting = h.start(reader, u"select au_lname from pubs.dbo.authors where au_id = '172-32-1176'");
    h.pump();
    EXPECT_FALSE(waiting.done());

    const Row r = processRow(h, observer, reader);
    EXPECT_EQ(r.blocked, writer);
    EXPECT_GE(r.waittime, 0);
    EXPECT_EQ(r.lastwaittype, u"LCK_M_S");
    EXPECT_EQ(r.waitresource, u"TAB: 5:1977058079 []");
    EXPECT_EQ(r.waittype, (std::vector<uint8_t>{0x00, 0x03}));
    EXPECT_EQ(r.status, u"sleeping");
    EXPECT_EQ(r.cmd, u"SELECT");
    EXPECT_EQ(processRow(h, observer, writer).openTran, 1);
    EXPECT_EQ(locksOf(h, observer, writer), (std::vector<std::pair<int64_t, int64_t>>{{kAuthors, 1 + 256}}));

    // The wait time grows while the reader waits.
    bool grew = false;
    for (int i = 0; i < 200 && !grew; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        grew = processRow(h, observer, reader).waittime > r.waittime;
    }
    EXPECT_TRUE(grew);

    // The process query shows the chain: the reader blocked, the writer's lock counted.
    const sim::ResultSet list = h.query(observer, processQuery(u"spid ASC"));
    for (size_t i = 0; i < list.rows.size(); ++i) {
        if (intAt(list, i, "spid") == reader) {
            EXPECT_EQ(intAt(list, i, "blocked"), writer);
        }
        if (intAt(list, i, "spid") == writer) {
            EXPECT_EQ(intAt(list, i, "block_count"), 1);
        }
    }
}

TEST(Locking, AWaitEndsWhenItsHolderFinishes)
{
    struct Case
    {
        const char *name;
        std::u16string ender; // run by the writer, or by a third session for "kill"
        bool kill = false;
        bool cancel = false;
        std::u16string seen;  // what the reader reads once it goes on
    };
    const Case cases[] = {
        {"commit", u"commit tran", false, false, u"Black"},
        {"rollback", u"rollback", false, false, u"White"},
        {"kill", u"", true, false, u"White"},
        {"cancel", u"", false, true, u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        const int32_t writer = h.connect(u"writer");
        const int32_t reader = h.connect(u"reader");
        const int32_t third = h.connect(u"third");
        h.run(writer, u"BEGIN TRANSACTION UPDATE [pubs]..[authors] SET au_lname = N'Black' WHERE au_id = '172-32-1176'");
        auto waiting = h.start(reader, u"use pubs print 'before' select au_lname from authors where au_id = '172-32-1176'");
        h.pump();
        ASSERT_FALSE(waiting.done());
        EXPECT_EQ(firstError(h.run(third, u"select count(*) from pubs..titles")), nullptr); // others go on meanwhile

        if (c.kill) {
            EXPECT_EQ(firstError(h.run(third, u"kill " + sim::numberText(writer))), nullptr);
            h.pump();
            EXPECT_EQ(h.killed, std::vector<int32_t>{writer});
        } else if (c.cancel) {
            h.engine().cancel(reader);
        } else {
            h.run(writer, c.ender);
        }
        h.pump();
        ASSERT_TRUE(waiting.done());
        const sim::BatchOutcome &o = waiting.get();
        EXPECT_EQ(o.cancelled, c.cancel);
        ASSERT_GE(o.statements.size(), 2u);
        EXPECT_EQ(o.statements[1].messages.at(0).text, u"before");
        if (c.cancel) {
            EXPECT_EQ(o.statements.size(), 2u);
        } else {
            ASSERT_EQ(o.statements.size(), 3u);
            ASSERT_TRUE(o.statements[2].result.has_value());
            EXPECT_EQ(sim::trimRight(std::get<sim::SharedText>(o.statements[2].result->rows.at(0).at(0)).str()), c.seen);
        }
        const Row r = processRow(h, third, reader);
        EXPECT_EQ(r.blocked, 0);
        EXPECT_EQ(r.waitresource, u"");
        EXPECT_EQ(r.cmd, u"AWAITING COMMAND");
        EXPECT_TRUE(locksOf(h, third, reader).empty());
    }
}

TEST(Locking, OutsideATransactionAnUpdateHoldsItsLockForTheStatementOnly)
{
    EngineHarness h;
    const int32_t a = h.connect();
    const int32_t b = h.connect();
    const sim::BatchOutcome o = h.run(a, u"update pubs..authors set au_lname = 'Grey' where au_id = '172-32-1176'");
    EXPECT_EQ(o.statements.at(0).rowCount.value_or(0), 1u);
    EXPECT_TRUE(locksOf(h, b, a).empty());
    EXPECT_EQ(firstAuthor(h, b), u"Grey");
    EXPECT_EQ(processRow(h, b, a).openTran, 0);
}

TEST(Locking, HintsChooseTheLock)
{
    struct Case
    {
        std::u16string holder;  // run in a transaction by the first session
        std::u16string other;   // run by the second
        bool waits;
        int64_t lockType;       // the holder's lock while the other is or is not waiting
        std::u16string waitType;
    };
    const Case cases[] = {
        {u"select * from pubs..authors with (holdlock)", u"select count(*) from pubs..authors", false, 2, u""},
        {u"select * from pubs..authors with (holdlock)", u"update pubs..authors set zip = zip", true, 2 + 256, u"LCK_M_X"},
        {u"select * from pubs..authors (tablockx)", u"select count(*) from pubs..authors", true, 1 + 256, u"LCK_M_S"},
        {u"select * from pubs..authors with (nolock)", u"update pubs..authors set zip = zip", false, -1, u""},
        {u"select * from pubs..authors", u"update pubs..authors set zip = zip", false, -1, u""},
        {u"update pubs..authors set zip = zip", u"select count(*) from pubs..authors with (nolock)", false, 1, u""},
        {u"update pubs..titles set royalty = royalty", u"select count(*) from pubs..authors", false, 1, u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(sim::toUtf8(c.holder + u" / " + c.other));
        EngineHarness h;
        const int32_t holder = h.connect();
        const int32_t other = h.connect();
        const int32_t observer = h.connect();
        ASSERT_EQ(firstError(h.run(holder, u"begin tran " + c.holder)), nullptr);
        auto p = h.start(other, c.other);
        h.pump();
        EXPECT_EQ(!p.done(), c.waits);
        const auto locks = locksOf(h, observer, holder);
        if (c.lockType < 0) {
            EXPECT_TRUE(locks.empty());
        } else {
            ASSERT_EQ(locks.size(), 1u);
            EXPECT_EQ(locks[0].second, c.lockType);
        }
        if (c.waits) {
            EXPECT_EQ(processRow(h, observer, other).lastwaittype, c.waitType);
        }
        h.run(holder, u"commit");
        h.pump();
        EXPECT_TRUE(p.done());
    }
}

TEST(Locking, RollbackPutsTheRowsBack)
{
    EngineHarness h;
    const int32_t a = h.connect();
    h.run(a, u"begin tran delete from pubs..sales update pubs..authors set au_lname = 'X' "
             u"insert into pubs..authors (au_id, au_lname, au_fname, phone, contract) values ('999-99-9999', 'New', 'One', '000', 1)");
    EXPECT_EQ(intAt(h.query(a, u"select count(*) n from pubs..sales"), 0, "n"), 0);
    EXPECT_EQ(intAt(h.query(a, u"select count(*) n from pubs..authors"), 0, "n"), 7);
    h.run(a, u"rollback");
    EXPECT_EQ(intAt(h.query(a, u"select count(*) n from pubs..sales"), 0, "n"), 5);
    EXPECT_EQ(intAt(h.query(a, u"select count(*) n from pubs..authors"), 0, "n"), 6);
    EXPECT_EQ(firstAuthor(h, a), u"White");
}

TEST(Locking, ADeadlockChoosesTheNewcomerAsVictim)
{
    EngineHarness h;
    const int32_t a = h.connect();
    const int32_t b = h.connect();
    h.run(a, u"begin tran update pubs..authors set zip = zip");
    h.run(b, u"begin tran update pubs..titles set royalty = royalty");
    auto first = h.start(a, u"select count(*) from pubs..titles");
    h.pump();
    ASSERT_FALSE(first.done());
    const sim::BatchOutcome second = h.run(b, u"select count(*) from pubs..authors");
    const sim::ServerMessage *e = firstError(second);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->number, 1205);
    EXPECT_EQ(e->severity, 13);
    h.pump();
    ASSERT_TRUE(first.done()); // the victim's transaction rolled back and let the other go on
    EXPECT_EQ(intAt(h.query(b, u"select @@trancount t"), 0, "t"), 0);
}

TEST(Locking, AWaitEndsWhenItsHolderLogsOutOrTimesOut)
{
    EngineHarness h;
    const int32_t holder = h.connect();
    const int32_t waiter = h.connect();
    h.run(holder, u"begin tran update pubs..authors set zip = zip");
    const sim::BatchOutcome refused = h.run(waiter, u"set lock_timeout 0 select count(*) from pubs..authors");
    ASSERT_NE(firstError(refused), nullptr);
    EXPECT_EQ(firstError(refused)->number, 1222);
    auto timed = h.start(waiter, u"set lock_timeout 50 select count(*) from pubs..authors print 'after'");
    h.advance(std::chrono::milliseconds(49));
    EXPECT_FALSE(timed.done());
    h.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(timed.done());
    ASSERT_NE(firstError(timed.get()), nullptr);
    EXPECT_EQ(firstError(timed.get())->number, 1222);
    EXPECT_EQ(messages(timed.get()).back().text, u"after"); // a lock time-out ends the statement only

    auto p = h.start(waiter, u"set lock_timeout -1 select count(*) from pubs..authors");
    h.pump();
    ASSERT_FALSE(p.done());
    h.engine().logout(holder);
    h.pump();
    EXPECT_TRUE(p.done());
}

TEST(Locking, ScenarioTableLocksBlockRealSessions)
{
    // A scenario's exclusive lock on pubs..authors stands in the way until its holder is killed.
    const std::string json = R"({"processes": [{"spid": 60, "locks": [{"dbid": 5, "id": 1977058079, "type": 1}]}]})";
    const std::string path = ::testing::TempDir() + "/sim_engine_scenario_lock.json";
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(json.data(), 1, json.size(), f);
        std::fclose(f);
    }
    sim::EngineConfig config = EngineHarness::defaultConfig("");
    config.scenarioFile = path;
    EngineHarness h(config);
    const int32_t a = h.connect();
    const int32_t b = h.connect();
    auto p = h.start(a, u"select count(*) from pubs..authors");
    h.pump();
    ASSERT_FALSE(p.done());
    EXPECT_EQ(processRow(h, b, a).blocked, 60);
    EXPECT_EQ(locksOf(h, b, 60), (std::vector<std::pair<int64_t, int64_t>>{{kAuthors, 257}}));
    h.run(b, u"kill 60");
    h.pump();
    EXPECT_TRUE(p.done());
    std::remove(path.c_str());
}

TEST(Locking, ABatchSentWhileAnotherWaitsRunsAfterIt)
{
    EngineHarness h;
    const int32_t holder = h.connect();
    const int32_t waiter = h.connect();
    h.run(holder, u"begin tran update pubs..titles set royalty = royalty");
    auto first = h.start(waiter, u"select count(*) from pubs..titles");
    auto second = h.start(waiter, u"print 'second'");
    h.pump();
    EXPECT_FALSE(first.done());
    EXPECT_FALSE(second.done());
    h.run(holder, u"commit");
    h.pump();
    ASSERT_TRUE(first.done());
    ASSERT_TRUE(second.done());
    EXPECT_EQ(messages(second.get()).at(0).text, u"second");
}
