// The procedures a batch and a client call: sp_who, sp_who2 and sp_lock over the same process and
// lock tables as sysprocesses (a real blocking pair), each generation's columns; EXEC with
// arguments by position and by name, OUTPUT, the return status and the procedures' ends;
// sp_tables and sp_columns; prepared statements and cursors by procedure id.

#include "EngineFixture.h"

#include "tests/support/CaseName.h"

using namespace simtest;
using sim::ColumnType;
using sim::RpcCall;
using sim::RpcParameter;
using sim::Value;

namespace {

sim::EngineConfig profile(const std::string &name)
{
    sim::EngineConfig c = EngineHarness::defaultConfig();
    c.profile = name;
    return c;
}

std::vector<std::string> columnNames(const sim::ResultSet &rs)
{
    std::vector<std::string> out;
    for (const auto &c : rs.columns)
        out.push_back(c.name);
    return out;
}

// The first result set of a batch whose result is a procedure's.
const sim::ResultSet &firstResult(const sim::BatchOutcome &o)
{
    for (const auto &s : o.statements)
        if (s.result)
            return *s.result;
    static const sim::ResultSet none;
    ADD_FAILURE() << "no result set";
    return none;
}

// The row of a result whose first-named column holds the spid.
int rowOf(const sim::ResultSet &rs, const std::string &column, int64_t spid)
{
    const int c = columnIndex(rs, column);
    for (size_t i = 0; i < rs.rows.size(); ++i) {
        const auto n = sim::toInteger(rs.rows[i][size_t(c)]);
        if (n == spid)
            return int(i);
    }
    return -1;
}

RpcParameter text(const std::u16string &name, const std::u16string &value, bool output = false)
{
    return RpcParameter{name, ColumnType{ColumnType::NVarChar, 4000, true}, Value(value), output};
}

RpcParameter integer(const std::u16string &name, std::optional<int64_t> value, bool output = false)
{
    return RpcParameter{name, ColumnType{ColumnType::Int, 0, true}, value ? Value(*value) : Value(), output};
}

sim::BatchOutcome call(EngineHarness &h, int32_t spid, RpcCall c)
{
    std::optional<sim::BatchOutcome> got;
    h.engine().executeRpc(spid, c, [&got](sim::BatchOutcome o) { got = std::move(o); });
    h.pump();
    EXPECT_TRUE(got.has_value());
    return got ? std::move(*got) : sim::BatchOutcome{};
}

struct Generation
{
    const char *profile;
    std::vector<std::string> whoColumns;
    std::vector<std::string> who2Columns;
    const char16_t *waitStatus; // what the waiting session's status reads
};

void PrintTo(const Generation &g, std::ostream *os) { *os << g.profile; }

class WhoAndLockTest : public testing::TestWithParam<Generation>
{
};

} // namespace

TEST_P(WhoAndLockTest, ShowTheBlockingPairOfTheLockTable)
{
    const Generation &g = GetParam();
    EngineHarness h(profile(g.profile));
    const int32_t holder = h.connect(u"holder", u"HOST-A");
    const int32_t waiter = h.connect(u"waiter", u"HOST-B");
    const int32_t dba = h.connect(u"dba", u"HOST-C");
    h.run(holder, u"begin tran update pubs..authors set contract = 1");
    EngineHarness::Pending blocked = h.start(waiter, u"select * from pubs..authors");
    ASSERT_FALSE(blocked.done());

    const sim::ResultSet who = firstResult(h.run(dba, u"exec sp_who"));
    EXPECT_EQ(columnNames(who), g.whoColumns);
    const int w = rowOf(who, "spid", waiter);
    ASSERT_GE(w, 0);
    EXPECT_EQ(textAt(who, size_t(w), "blk"), sim::numberText(holder));
    EXPECT_EQ(textAt(who, size_t(w), "dbname"), u"master");
    EXPECT_EQ(textAt(who, size_t(w), "hostname"), u"HOST-B");
    EXPECT_EQ(textAt(who, size_t(w), "status"), g.waitStatus);
    EXPECT_EQ(textAt(who, size_t(rowOf(who, "spid", holder)), "blk"), u"0");

    const sim::ResultSet who2 = firstResult(h.run(dba, u"sp_who2"));
    EXPECT_EQ(columnNames(who2), g.who2Columns);
    int w2 = -1;
    for (size_t i = 0; i < who2.rows.size(); ++i)
        if (textAt(who2, i, "SPID") == sim::numberText(waiter))
            w2 = int(i);
    ASSERT_GE(w2, 0);
    EXPECT_EQ(textAt(who2, size_t(w2), "BlkBy"), sim::numberText(holder));
    EXPECT_EQ(textAt(who2, size_t(w2), "ProgramName"), u"waiter");

    // sp_lock @spid1, @spid2: the holder's exclusive table lock, the waiter's request.
    const sim::ResultSet locks = firstResult(h.run(dba, u"exec sp_lock " + sim::numberText(holder) + u", @spid2 = " + sim::numberText(waiter)));
    bool granted = false, waiting = false;
    for (size_t i = 0; i < locks.rows.size(); ++i) {
        const int64_t spid = intAt(locks, i, "spid");
        EXPECT_TRUE(spid == holder || spid == waiter);
        if (textAt(locks, i, "Type") != u"TAB")
            continue;
        EXPECT_EQ(intAt(locks, i, "ObjId"), 1977058079);
        if (spid == holder && textAt(locks, i, "Mode") == u"X" && textAt(locks, i, "Status") == u"GRANT")
            granted = true;
        if (spid == waiter && textAt(locks, i, "Status") == u"WAIT")
            waiting = true;
    }
    EXPECT_TRUE(granted);
    EXPECT_TRUE(waiting);

    // 'active' leaves out the sleeping sessions; a spid or a login picks one.
    const sim::ResultSet active = firstResult(h.run(dba, u"exec sp_who 'active'"));
    EXPECT_EQ(rowOf(active, "spid", holder), -1);
    EXPECT_GE(rowOf(active, "spid", waiter), 0);
    EXPECT_EQ(firstResult(h.run(dba, u"exec sp_who @loginame = '" + sim::numberText(waiter) + u"'")).rows.size(), 1u);
    const sim::BatchOutcome nobody = h.run(dba, u"exec sp_who 'nosuchlogin'");
    ASSERT_NE(firstError(nobody), nullptr);
    EXPECT_EQ(firstError(nobody)->number, 15007);

    h.run(holder, u"rollback");
    h.pump();
    EXPECT_TRUE(blocked.done());
}

INSTANTIATE_TEST_SUITE_P(
    Generations, WhoAndLockTest,
    testing::Values(Generation{"sql2000",
                               {"spid", "ecid", "status", "loginame", "hostname", "blk", "dbname", "cmd"},
                               {"SPID", "Status", "Login", "HostName", "BlkBy", "DBName", "Command", "CPUTime", "DiskIO", "LastBatch",
                                "ProgramName", "SPID"},
                               u"sleeping"},
                    Generation{"sql2019",
                               {"spid", "ecid", "status", "loginame", "hostname", "blk", "dbname", "cmd", "request_id"},
                               {"SPID", "Status", "Login", "HostName", "BlkBy", "DBName", "Command", "CPUTime", "DiskIO", "LastBatch",
                                "ProgramName", "SPID", "REQUESTID"},
                               u"suspended"}),
    [](const auto &info) { return testsupport::CaseName(info.param.profile); });

TEST(Procedures, ExecInABatchBindsArgumentsAndHandsBackOutputsAndStatus)
{
    EngineHarness h;
    const int32_t me = h.connect();
    const sim::BatchOutcome o = h.run(me, u"declare @out int, @rc int\n"
                                          u"exec @rc = sp_executesql N'set @o = @a * 2 select @a as a', N'@a int, @o int output', 21, @o = @out output\n"
                                          u"select @out as out, @rc as rc");
    ASSERT_EQ(firstError(o), nullptr) << sim::toUtf8(firstError(o)->text);
    // The procedure's statements end in DONEINPROC, its own end in RETURNSTATUS and DONEPROC.
    ASSERT_EQ(o.statements.size(), 5u);
    EXPECT_FALSE(o.statements[0].inProcedure); // declare
    EXPECT_TRUE(o.statements[1].inProcedure);  // set @o
    EXPECT_TRUE(o.statements[2].inProcedure);  // select @a
    EXPECT_EQ(o.statements[3].procedureStatus, 0);
    EXPECT_FALSE(o.statements[4].inProcedure);
    EXPECT_EQ(intAt(*o.statements[2].result, 0, "a"), 21);
    EXPECT_EQ(intAt(*o.statements[4].result, 0, "out"), 42);
    EXPECT_EQ(intAt(*o.statements[4].result, 0, "rc"), 0);
    // sp_executesql's status is the number of the error that ended it.
    const sim::BatchOutcome failed = h.run(me, u"declare @rc int\nexec @rc = sp_executesql N'select 1/0'\nselect @rc as rc");
    EXPECT_EQ(intAt(*failed.statements.back().result, 0, "rc"), 8134);
}

TEST(Procedures, TheBindingErrorsOfTheServer)
{
    EngineHarness h;
    const int32_t me = h.connect();
    expectErrors(h, me, {
        {"too many arguments", u"exec sp_lock 1, 2, 3", 8144},
        {"a parameter the procedure has not", u"exec sp_who @nobody = 1", 8145},
        {"a positional argument after a named one", u"exec sp_lock @spid1 = 1, 2", 119},
        {"a required parameter not given", u"exec sp_columns", 201},
        {"OUTPUT of a constant", u"exec sp_executesql N'select 1', N'@a int output', @a = 5 output", 179},
        {"an unknown procedure", u"exec sp_nosuch", 2812},
        {"a status variable never declared", u"exec @nope = sp_who", 137},
    });
}

TEST(Procedures, TablesAndColumnsOfTheCatalog)
{
    EngineHarness h;
    const int32_t me = h.connect();
    h.run(me, u"use pubs");
    const sim::ResultSet tables = firstResult(h.run(me, u"exec sp_tables @table_name = 'a%'"));
    ASSERT_EQ(tables.rows.size(), 1u);
    EXPECT_EQ(textAt(tables, 0, "TABLE_NAME"), u"authors");
    EXPECT_EQ(textAt(tables, 0, "TABLE_TYPE"), u"TABLE");
    EXPECT_EQ(textAt(tables, 0, "TABLE_QUALIFIER"), u"pubs");
    const sim::ResultSet columns = firstResult(h.run(me, u"exec sp_columns authors, @column_name = 'au_%'"));
    ASSERT_GE(columns.rows.size(), 3u);
    EXPECT_EQ(textAt(columns, 0, "COLUMN_NAME"), u"au_id");
    EXPECT_EQ(intAt(columns, 0, "ORDINAL_POSITION"), 1);
    EXPECT_EQ(firstResult(h.run(me, u"exec sp_columns nosuchtable")).rows.size(), 0u);
}

TEST(Procedures, ASystemProcedureNamedWithADatabaseRunsInIt)
{
    EngineHarness h;
    const int32_t me = h.connect();
    for (const char16_t *name : {u"pubs..sp_tables", u"pubs.dbo.sp_tables", u"PUBS.sys.SP_TABLES"}) {
        SCOPED_TRACE(sim::toUtf8(name));
        const sim::ResultSet tables = firstResult(h.run(me, u"exec " + std::u16string(name) + u" 'authors'"));
        ASSERT_EQ(tables.rows.size(), 1u);
        EXPECT_EQ(textAt(tables, 0, "TABLE_QUALIFIER"), u"pubs");
    }
    // The session is back in its own database after the call.
    EXPECT_EQ(textAt(h.query(me, u"select db_name() as d"), 0, "d"), u"master");
    const sim::BatchOutcome missing = h.run(me, u"exec nosuchdb..sp_who");
    ASSERT_NE(firstError(missing), nullptr);
    EXPECT_EQ(firstError(missing)->number, 911);
    const sim::BatchOutcome owner = h.run(me, u"exec pubs.someone.sp_who");
    ASSERT_NE(firstError(owner), nullptr);
    EXPECT_EQ(firstError(owner)->number, 2812);
}

TEST(Procedures, PreparedStatementsByIdRunAgainWithNewArguments)
{
    EngineHarness h;
    const int32_t me = h.connect();
    RpcCall prepare;
    prepare.procedureId = 11; // sp_prepare
    prepare.parameters = {integer(u"@handle", std::nullopt, true), text(u"", u"@n int"), text(u"", u"select @n * 10 as x")};
    const sim::BatchOutcome prepared = call(h, me, prepare);
    ASSERT_EQ(firstError(prepared), nullptr);
    ASSERT_EQ(prepared.procedure->outputs.size(), 1u);
    const int64_t handle = std::get<int64_t>(prepared.procedure->outputs[0].second);
    for (int64_t n : {1, 7}) {
        RpcCall execute;
        execute.procedureId = 12; // sp_execute
        execute.parameters = {integer(u"", handle), integer(u"", n)};
        const sim::BatchOutcome o = call(h, me, execute);
        ASSERT_EQ(firstError(o), nullptr);
        EXPECT_EQ(intAt(firstResult(o), 0, "x"), n * 10);
    }
    RpcCall prepexec;
    prepexec.procedureId = 13; // sp_prepexec: prepared and run at once
    prepexec.parameters = {integer(u"@h", std::nullopt, true), text(u"", u"@s nvarchar(10)"), text(u"", u"select @s as s"), text(u"", u"hi")};
    const sim::BatchOutcome both = call(h, me, prepexec);
    ASSERT_EQ(firstError(both), nullptr);
    EXPECT_EQ(textAt(firstResult(both), 0, "s"), u"hi");
    EXPECT_NE(std::get<int64_t>(both.procedure->outputs[0].second), handle);
    RpcCall unprepare;
    unprepare.procedureId = 15; // sp_unprepare
    unprepare.parameters = {integer(u"", handle)};
    EXPECT_EQ(firstError(call(h, me, unprepare)), nullptr);
    const sim::BatchOutcome gone = call(h, me, unprepare);
    ASSERT_NE(firstError(gone), nullptr);
    EXPECT_EQ(firstError(gone)->number, 8179);
}

TEST(Procedures, ACursorScrollsOverItsRows)
{
    EngineHarness h;
    const int32_t me = h.connect();
    RpcCall open;
    open.procedureId = 2; // sp_cursoropen
    open.parameters = {integer(u"@cursor", std::nullopt, true), text(u"", u"select au_id from pubs..authors order by au_id"),
                       integer(u"@scrollopt", 8, true), integer(u"@ccopt", 1, true), integer(u"@rowcount", std::nullopt, true)};
    const sim::BatchOutcome opened = call(h, me, open);
    ASSERT_EQ(firstError(opened), nullptr) << sim::toUtf8(firstError(opened)->text);
    // Its columns only: the rows come with each fetch.
    EXPECT_EQ(firstResult(opened).rows.size(), 0u);
    std::map<size_t, Value> out(opened.procedure->outputs.begin(), opened.procedure->outputs.end());
    const int64_t cursor = std::get<int64_t>(out[0]);
    EXPECT_EQ(std::get<int64_t>(out[2]), 8); // static
    EXPECT_EQ(std::get<int64_t>(out[4]), 6); // rows
    auto fetch = [&](int64_t type, int64_t rownum, int64_t rows) {
        RpcCall f;
        f.procedureId = 7; // sp_cursorfetch
        f.parameters = {integer(u"", cursor), integer(u"", type), integer(u"", rownum), integer(u"", rows)};
        const sim::BatchOutcome o = call(h, me, f);
        EXPECT_EQ(firstError(o), nullptr);
        std::vector<std::u16string> ids;
        const sim::ResultSet &rs = firstResult(o);
        for (size_t i = 0; i < rs.rows.size(); ++i)
            ids.push_back(textAt(rs, i, "au_id"));
        return ids;
    };
    EXPECT_EQ(fetch(0x2, 0, 2), (std::vector<std::u16string>{u"172-32-1176", u"213-46-8915"})); // next two
    EXPECT_EQ(fetch(0x8, 0, 1), (std::vector<std::u16string>{u"341-22-1782"}));                 // last
    EXPECT_EQ(fetch(0x4, 0, 1), (std::vector<std::u16string>{u"274-80-9391"}));                 // previous
    EXPECT_EQ(fetch(0x10, 2, 1), (std::vector<std::u16string>{u"213-46-8915"}));                // absolute 2
    EXPECT_EQ(fetch(0x1, 0, 1), (std::vector<std::u16string>{u"172-32-1176"}));                 // first
    RpcCall close;
    close.procedureId = 9; // sp_cursorclose
    close.parameters = {integer(u"", cursor)};
    EXPECT_EQ(firstError(call(h, me, close)), nullptr);
    EXPECT_NE(firstError(call(h, me, close)), nullptr); // closed already
}
