// The monitoring program's process query, evaluated as the server evaluates it.

#include "EngineFixture.h"

#include "sim/eval/ValueOps.h"

#include <algorithm>

using namespace simtest;
using sim::ColumnType;

namespace {

struct ExpectedColumn
{
    const char *name;
    ColumnType::Kind kind;
    int length;
    bool nullable;
};

// SQL Server 2000's types for the 30 columns the statement yields.
const ExpectedColumn kColumns[] = {
    {"spid", ColumnType::SmallInt, 0, false},       {"kpid", ColumnType::SmallInt, 0, false},
    {"block_count", ColumnType::Int, 0, false},     {"blocked", ColumnType::SmallInt, 0, false},
    {"waittype", ColumnType::Binary, 2, false},     {"waittime", ColumnType::Int, 0, false},
    {"lastwaittype", ColumnType::NChar, 32, false}, {"waitresource", ColumnType::NChar, 256, false},
    {"dbid", ColumnType::SmallInt, 0, false},       {"uid", ColumnType::SmallInt, 0, false},
    {"cpu", ColumnType::Int, 0, false},             {"physical_io", ColumnType::BigInt, 0, false},
    {"memusage", ColumnType::Int, 0, false},        {"login_time", ColumnType::DateTime, 0, false},
    {"last_batch", ColumnType::DateTime, 0, false}, {"ecid", ColumnType::SmallInt, 0, false},
    {"open_tran", ColumnType::SmallInt, 0, false},  {"status", ColumnType::NChar, 30, false},
    {"sid", ColumnType::Binary, 85, false},         {"hostname", ColumnType::NChar, 128, false},
    {"program_name", ColumnType::NChar, 128, false}, {"hostprocess", ColumnType::NChar, 8, false},
    {"cmd", ColumnType::NChar, 16, false},          {"nt_domain", ColumnType::NChar, 128, false},
    {"nt_username", ColumnType::NChar, 128, false}, {"net_address", ColumnType::NChar, 12, false},
    {"net_library", ColumnType::NChar, 12, false},  {"loginame", ColumnType::NChar, 128, false},
    {"suid", ColumnType::Int, 0, false},            {"DBName", ColumnType::NVarChar, 128, true},
};

std::vector<int64_t> spids(const sim::ResultSet &rs)
{
    std::vector<int64_t> out;
    for (size_t i = 0; i < rs.rows.size(); ++i)
        out.push_back(intAt(rs, i, "spid"));
    return out;
}

const sim::Value &cell(const sim::ResultSet &rs, size_t row, const std::string &column)
{
    return rs.rows[row][static_cast<size_t>(columnIndex(rs, column))];
}

size_t rowOf(const sim::ResultSet &rs, int64_t spid, int64_t ecid = 0)
{
    for (size_t i = 0; i < rs.rows.size(); ++i) {
        if (intAt(rs, i, "spid") == spid && intAt(rs, i, "ecid") == ecid)
            return i;
    }
    ADD_FAILURE() << "no row for spid " << spid;
    return 0;
}

} // namespace

TEST(ProcessQuery, YieldsThirtyColumnsWithTheServersTypes)
{
    EngineHarness h;
    const sim::ResultSet rs = h.query(h.connect(), processQuery());
    ASSERT_EQ(rs.columns.size(), std::size(kColumns));
    for (size_t i = 0; i < rs.columns.size(); ++i) {
        SCOPED_TRACE(kColumns[i].name);
        EXPECT_EQ(rs.columns[i].name, kColumns[i].name);
        EXPECT_EQ(rs.columns[i].type.kind, kColumns[i].kind);
        EXPECT_EQ(rs.columns[i].type.length, kColumns[i].length);
        EXPECT_EQ(rs.columns[i].type.nullable, kColumns[i].nullable);
    }
}

// The engine gives each fixed-width column its declared width; the token writer pads the values to
// it on the wire (Tokens tests, byte for byte) and a foreign client sees them at that width (the
// tsql test of fixed-width columns). Values travel unpadded until then, so that a process list of
// thirty thousand rows is not three times its size in memory.
TEST(ProcessQuery, FixedWidthColumnsCarryTheWidthsTheServerSendsThemAt)
{
    EngineHarness h;
    const int32_t me = h.connect(u"Tarnwick", u"WS-TEST");
    const sim::ResultSet rs = h.query(me, processQuery());
    const size_t row = rowOf(rs, me);
    struct Case
    {
        const char *column;
        ColumnType::Kind kind;
        int width;
    };
    const Case cases[] = {
        {"program_name", ColumnType::NChar, 128}, {"hostname", ColumnType::NChar, 128},
        {"loginame", ColumnType::NChar, 128},     {"status", ColumnType::NChar, 30},
        {"cmd", ColumnType::NChar, 16},           {"lastwaittype", ColumnType::NChar, 32},
        {"waitresource", ColumnType::NChar, 256}, {"net_library", ColumnType::NChar, 12},
        {"sid", ColumnType::Binary, 85},          {"waittype", ColumnType::Binary, 2},
    };
    for (const Case &c : cases) {
        const auto column = std::find_if(rs.columns.begin(), rs.columns.end(),
                                         [&](const sim::Column &col) { return col.name == c.column; });
        ASSERT_NE(column, rs.columns.end()) << c.column;
        EXPECT_EQ(column->type.kind, c.kind) << c.column;
        EXPECT_EQ(column->type.length, c.width) << c.column;
    }
    EXPECT_EQ(sim::trimRight(std::get<sim::SharedText>(cell(rs, row, "program_name")).str()), u"Tarnwick");
    for (size_t i = 0; i < rs.columns.size(); ++i) {
        if (rs.columns[i].type.kind == ColumnType::NChar) {
            EXPECT_LE(std::get<sim::SharedText>(rs.rows[row][i]).size(), static_cast<size_t>(rs.columns[i].type.length))
                << rs.columns[i].name;
        }
    }
}

TEST(ProcessQuery, ListsSystemRealAndScenarioProcesses)
{
    EngineHarness h(EngineHarness::defaultConfig("chain.json"));
    const int32_t me = h.connect(u"Tarnwick", u"WS-TEST");
    const sim::ResultSet rs = h.query(me, processQuery());
    const std::vector<int64_t> ids = spids(rs);
    for (int64_t system = 1; system <= 12; ++system)
        EXPECT_NE(std::find(ids.begin(), ids.end(), system), ids.end()) << system;
    EXPECT_EQ(me, 54); // the first spid from 51 up that the scenario leaves free
    const size_t mine = rowOf(rs, me);
    EXPECT_EQ(textAt(rs, mine, "status"), u"runnable"); // it runs this very query
    EXPECT_EQ(textAt(rs, mine, "cmd"), u"SELECT");
    EXPECT_EQ(textAt(rs, mine, "hostname"), u"WS-TEST");
    EXPECT_EQ(textAt(rs, mine, "hostprocess"), u"4242");
    EXPECT_EQ(textAt(rs, mine, "loginame"), u"tester");
    EXPECT_EQ(textAt(rs, mine, "net_library"), u"TCP/IP");
    EXPECT_EQ(textAt(rs, mine, "DBName"), u"master");
    EXPECT_EQ(textAt(rs, rowOf(rs, 1), "loginame"), u"sa");
    EXPECT_EQ(textAt(rs, rowOf(rs, 1), "program_name"), u"");
    EXPECT_EQ(textAt(rs, rowOf(rs, 52), "program_name"), u"Payroll");
}

TEST(ProcessQuery, CountsLockRowsPerProcess)
{
    struct Case
    {
        int64_t spid;
        int64_t blockCount;
        int64_t blocked;
    };
    const Case cases[] = {{51, 1, 52}, {52, 1, 53}, {53, 1, 0}, {1, 0, 0}};
    EngineHarness h(EngineHarness::defaultConfig("chain.json"));
    const sim::ResultSet rs = h.query(h.connect(), processQuery());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spid);
        const size_t row = rowOf(rs, c.spid);
        EXPECT_EQ(intAt(rs, row, "block_count"), c.blockCount);
        EXPECT_EQ(intAt(rs, row, "blocked"), c.blocked);
    }
}

TEST(ProcessQuery, NullsAndConstantsAsTheStatementDefinesThem)
{
    EngineHarness h(EngineHarness::defaultConfig("demo.json"));
    const sim::ResultSet rs = h.query(h.connect(), processQuery());
    for (size_t i = 0; i < rs.rows.size(); ++i) {
        EXPECT_EQ(intAt(rs, i, "suid"), 0);
        EXPECT_FALSE(nullAt(rs, i, "physical_io"));
        EXPECT_FALSE(nullAt(rs, i, "block_count"));
        const int64_t dbid = intAt(rs, i, "dbid");
        EXPECT_EQ(nullAt(rs, i, "DBName"), dbid < 1 || dbid > 5) << "spid " << intAt(rs, i, "spid");
    }
    EXPECT_TRUE(nullAt(rs, rowOf(rs, 70), "DBName")); // dbid 9 names no database
    EXPECT_EQ(textAt(rs, rowOf(rs, 58), "hostname"), u"БУХГАЛТЕРИЯ-01");
    EXPECT_EQ(textAt(rs, rowOf(rs, 59), "program_name"), u"在庫管理システム");
    EXPECT_EQ(intAt(rs, rowOf(rs, 66), "blocked"), 66);
    EXPECT_EQ(intAt(rs, rowOf(rs, 67), "blocked"), -2);
}

TEST(ProcessQuery, ListsEveryExecutionContext)
{
    EngineHarness h(EngineHarness::defaultConfig("ecid.json"));
    const sim::ResultSet rs = h.query(h.connect(), processQuery(u"spid ASC,ecid DESC"));
    std::vector<int64_t> ecids;
    for (size_t i = 0; i < rs.rows.size(); ++i) {
        if (intAt(rs, i, "spid") == 51)
            ecids.push_back(intAt(rs, i, "ecid"));
    }
    EXPECT_EQ(ecids, (std::vector<int64_t>{3, 2, 1, 0}));
    EXPECT_EQ(intAt(rs, rowOf(rs, 51, 2), "block_count"), 1); // the lock rows of the spid, per context row
}

TEST(ProcessQuery, OrdersByAnyColumnsOnTheOuterLevel)
{
    struct Case
    {
        std::u16string orderBy;
        std::vector<std::string> columns;
        std::vector<bool> descending;
    };
    const Case cases[] = {
        {u"spid ASC", {"spid"}, {false}},
        {u"spid DESC", {"spid"}, {true}},
        {u"cpu DESC,spid ASC", {"cpu", "spid"}, {true, false}},
        {u"cpu DESC,spid ASC,DBName DESC", {"cpu", "spid", "DBName"}, {true, false, true}},
        {u"[block_count] DESC,[spid] ASC", {"block_count", "spid"}, {true, false}},
        {u"hostname ASC,ecid DESC", {"hostname", "ecid"}, {false, true}},
        {u"DBName ASC,spid DESC", {"DBName", "spid"}, {false, true}},
        {u"physical_io DESC,suid ASC,spid ASC", {"physical_io", "suid", "spid"}, {true, false, false}},
        {u"last_batch DESC,spid ASC", {"last_batch", "spid"}, {true, false}},
        {u"SPID desc", {"spid"}, {true}},
    };
    EngineHarness h(EngineHarness::defaultConfig("demo.json"));
    const int32_t me = h.connect();
    for (const Case &c : cases) {
        SCOPED_TRACE(sim::toUtf8(c.orderBy));
        const sim::ResultSet rs = h.query(me, processQuery(c.orderBy));
        ASSERT_GT(rs.rows.size(), 40u);
        for (size_t i = 1; i < rs.rows.size(); ++i) {
            int order = 0;
            for (size_t k = 0; k < c.columns.size() && order == 0; ++k) {
                const int cmp = sim::compareForSort(cell(rs, i - 1, c.columns[k]), cell(rs, i, c.columns[k]));
                order = c.descending[k] ? -cmp : cmp;
            }
            EXPECT_LE(order, 0) << "rows " << i - 1 << " and " << i;
        }
    }
}

TEST(ProcessQuery, AcceptsTheStatementWithoutItsLineBreaksAndInOtherCase)
{
    EngineHarness h(EngineHarness::defaultConfig("chain.json"));
    const int32_t me = h.connect();
    std::u16string flat = processQuery(u"spid");
    for (auto &c : flat) {
        if (c == u'\r' || c == u'\n' || c == u'\t')
            c = u' ';
    }
    const sim::ResultSet a = h.query(me, flat);
    const sim::ResultSet b = h.query(me, sim::upper(processQuery(u"spid")) + u" -- trailing comment");
    const sim::ResultSet c = h.query(me, u"/* leading */ " + processQuery(u"spid"));
    EXPECT_EQ(spids(a), spids(b));
    EXPECT_EQ(spids(a), spids(c));
}

TEST(ProcessQuery, RefusesAnUnknownOrderColumn)
{
    struct Case
    {
        std::u16string orderBy;
        std::u16string shown;
    };
    const Case cases[] = {{u"nosuch ASC", u"nosuch"}, {u"[no such] DESC", u"no such"}, {u"spid ASC,Cpu2 DESC", u"Cpu2"}};
    EngineHarness h;
    const int32_t me = h.connect();
    for (const Case &c : cases) {
        const sim::BatchOutcome o = h.run(me, processQuery(c.orderBy));
        const sim::ServerMessage *e = firstError(o);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->number, 207);
        EXPECT_EQ(e->severity, 16);
        EXPECT_EQ(e->state, 1);
        EXPECT_EQ(e->text, u"Invalid column name '" + c.shown + u"'.");
        EXPECT_FALSE(o.statements.back().result.has_value());
    }
}

TEST(ProcessQuery, RefusesAnUnknownTable)
{
    EngineHarness h;
    const int32_t me = h.connect();
    const sim::BatchOutcome o = h.run(me, u"select * from sysprocesss");
    const sim::ServerMessage *e = firstError(o);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->number, 208);
    EXPECT_EQ(e->severity, 16);
    EXPECT_EQ(e->text, u"Invalid object name 'sysprocesss'.");
}

TEST(ProcessQuery, SeesTheSystemTablesOnlyInMaster)
{
    struct Case
    {
        std::u16string sql;
        bool ok;
    };
    const Case cases[] = {
        {u"use pubs select count(*) from sysprocesses", false},
        {u"use pubs select count(*) from master..sysprocesses", true},
        {u"use pubs select count(*) from master.dbo.syslocks", true},
        {u"select count(*) from [master].[dbo].[sysprocesses]", true},
        {u"select count(*) from dbo.sysprocesses", true},
        {u"select count(*) from sys.dm_tran_locks", false},
    };
    EngineHarness h;
    const int32_t me = h.connect();
    for (const Case &c : cases) {
        SCOPED_TRACE(sim::toUtf8(c.sql));
        const sim::BatchOutcome o = h.run(me, c.sql);
        EXPECT_EQ(firstError(o) == nullptr, c.ok);
        h.run(me, u"use master");
    }
}

// A result shares its texts with the process table: a process that changes afterwards (its
// statement ends, its wait is cleared) leaves the rows already read as they were read.
TEST(ProcessQuery, RowsAlreadyReadKeepTheirTextsWhenTheProcessChanges)
{
    EngineHarness h(EngineHarness::defaultConfig("chain.json"));
    const int32_t me = h.connect(u"Tarnwick", u"WS-TEST");
    const sim::ResultSet during = h.query(me, processQuery());
    const size_t mine = rowOf(during, me);
    h.run(me, u"select 1"); // the session's row goes back to sleeping, awaiting a command, in between
    const sim::ResultSet own = h.query(me, u"select status, cmd from sysprocesses where spid = @@spid");
    ASSERT_EQ(own.rows.size(), 1u);
    EXPECT_EQ(textAt(own, 0, "cmd"), u"SELECT");
    EXPECT_EQ(textAt(during, mine, "status"), u"runnable");
    EXPECT_EQ(textAt(during, mine, "cmd"), u"SELECT");
    EXPECT_EQ(textAt(during, mine, "hostname"), u"WS-TEST");
    EXPECT_EQ(textAt(during, rowOf(during, 52), "program_name"), u"Payroll");
}
