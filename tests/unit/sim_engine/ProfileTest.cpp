// The server generations the simulator can pose as.

#include "EngineFixture.h"

using namespace simtest;

namespace {

sim::EngineConfig sql2019(const std::string &scenario = "chain.json")
{
    sim::EngineConfig c = EngineHarness::defaultConfig(scenario);
    c.profile = "sql2019";
    return c;
}

std::u16string firstText(const sim::ResultSet &rs)
{
    return rs.rows.empty() ? u"<none>" : sim::toText(rs.rows[0][0]);
}

} // namespace

TEST(Profile, Sql2019ReportsItsVersion)
{
    EngineHarness h(sql2019());
    EXPECT_EQ(h.engine().versionMajor(), 15);
    EXPECT_EQ(h.engine().maxTdsVersion(), 0x74000004u);
    const std::u16string version = firstText(h.query(h.connect(), u"select @@version"));
    EXPECT_EQ(version.rfind(u"Microsoft SQL Server 2019 (RTM-CU", 0), 0u);
    EXPECT_NE(version.find(u"15.0."), std::u16string::npos);
    EXPECT_NE(version.find(u"\n\tCopyright (C) 2019 Microsoft Corporation\n\tDeveloper Edition (64-bit) on Linux (Ubuntu 20.04.6 LTS) <X64>"),
              std::u16string::npos);
}

TEST(Profile, UnknownProfileIsRefused)
{
    sim::EngineConfig c = EngineHarness::defaultConfig();
    c.profile = "sql6.5";
    EXPECT_THROW(sim::makeEngine(c), std::runtime_error);
}

TEST(Profile, Sql2019HasNoSyslocksButDmTranLocks)
{
    EngineHarness h(sql2019());
    const int32_t me = h.connect();
    const sim::BatchOutcome o = h.run(me, processQuery());
    const sim::ServerMessage *e = firstError(o);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->number, 208);
    EXPECT_EQ(e->text, u"Invalid object name 'syslocks'.");

    std::u16string joined = processQuery(u"spid");
    const std::u16string from = u"left join syslocks sl on (sp.spid=sl.spid)";
    joined.replace(joined.find(from), from.size(), u"left join sys.dm_tran_locks sl on (sp.spid=sl.request_session_id)");
    const std::u16string count = u"Count(sl.spid)";
    joined.replace(joined.find(count), count.size(), u"Count(sl.request_session_id)");
    const sim::ResultSet rs = h.query(me, joined);
    for (size_t i = 0; i < rs.rows.size(); ++i) {
        const int64_t spid = intAt(rs, i, "spid");
        if (spid == 52 || spid == 53) {
            EXPECT_EQ(intAt(rs, i, "block_count"), 1) << spid;
        }
    }

    const sim::ResultSet locks = h.query(me, u"select resource_type, resource_database_id, resource_associated_entity_id, "
                                             u"request_mode, request_status, request_session_id from sys.dm_tran_locks "
                                             u"where request_session_id = 53");
    ASSERT_EQ(locks.rows.size(), 1u);
    EXPECT_EQ(textAt(locks, 0, "resource_type"), u"OBJECT");
    EXPECT_EQ(intAt(locks, 0, "resource_database_id"), 5);
    EXPECT_EQ(intAt(locks, 0, "resource_associated_entity_id"), 2073058421);
    EXPECT_EQ(textAt(locks, 0, "request_mode"), u"X");
    EXPECT_EQ(textAt(locks, 0, "request_status"), u"GRANT");
}

TEST(Profile, Sql2019ShowsWaitsInDmTranLocks)
{
    EngineHarness h(sql2019("empty.json"));
    const int32_t holder = h.connect();
    const int32_t waiter = h.connect();
    const int32_t observer = h.connect();
    h.run(holder, u"begin tran update pubs..authors set zip = zip");
    auto p = h.start(waiter, u"select count(*) from pubs..authors");
    h.pump();
    ASSERT_FALSE(p.done());
    const sim::ResultSet rs = h.query(observer, u"select request_mode, request_status from sys.dm_tran_locks where request_session_id = "
                                                    + sim::numberText(waiter));
    ASSERT_EQ(rs.rows.size(), 1u);
    EXPECT_EQ(textAt(rs, 0, "request_mode"), u"S");
    EXPECT_EQ(textAt(rs, 0, "request_status"), u"WAIT");
    const sim::ResultSet row = h.query(observer, u"select blocked, waitresource, status from sys.sysprocesses where spid = "
                                                     + sim::numberText(waiter));
    EXPECT_EQ(intAt(row, 0, "blocked"), holder);
    EXPECT_EQ(textAt(row, 0, "waitresource"), u"OBJECT: 5:1977058079:0");
    EXPECT_EQ(textAt(row, 0, "status"), u"suspended");
    h.run(holder, u"rollback");
    h.pump();
    EXPECT_TRUE(p.done());
}

TEST(Profile, Sql2019HasSystemSessionsAbove50)
{
    EngineHarness h(sql2019());
    const int32_t me = h.connect();
    const sim::ResultSet rs = h.query(me, u"select spid from sysprocesses where spid > 50 and loginame = 'sa' and program_name = '' "
                                          u"and status = 'background'");
    ASSERT_FALSE(rs.rows.empty());
    for (size_t i = 0; i < rs.rows.size(); ++i) {
        const int64_t spid = intAt(rs, i, "spid");
        EXPECT_NE(spid, 51); // the scenario's processes keep their spids
        const sim::BatchOutcome o = h.run(me, u"kill " + sim::numberText(spid));
        ASSERT_NE(firstError(o), nullptr);
        EXPECT_EQ(firstError(o)->number, 6107);
    }
    EXPECT_GT(me, 53);
}

TEST(Profile, Sql2019ColumnTypes)
{
    struct Case
    {
        const char *column;
        sim::ColumnType::Kind kind;
        int length;
    };
    const Case cases[] = {{"waittime", sim::ColumnType::BigInt, 0},
                          {"sid", sim::ColumnType::Binary, 86},
                          {"hostprocess", sim::ColumnType::NChar, 10},
                          {"spid", sim::ColumnType::SmallInt, 0}};
    EngineHarness h(sql2019());
    const int32_t me = h.connect();
    h.run(me, u"use pubs");
    const sim::ResultSet rs = h.query(me, u"select * from sysprocesses where spid = @@spid");
    for (const Case &c : cases) {
        const sim::Column &col = rs.columns[static_cast<size_t>(columnIndex(rs, c.column))];
        EXPECT_EQ(col.type.kind, c.kind) << c.column;
        EXPECT_EQ(col.type.length, c.length) << c.column;
    }
    EXPECT_EQ(textAt(rs, 0, "status"), u"running");
}
