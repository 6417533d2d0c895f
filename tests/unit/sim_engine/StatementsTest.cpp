// Statements other than the process query: variables, messages, kills, database context, options.

#include "EngineFixture.h"

using namespace simtest;

namespace {

std::u16string scalarText(EngineHarness &h, int32_t spid, const std::u16string &sql)
{
    const sim::ResultSet rs = h.query(spid, sql);
    if (rs.rows.empty() || rs.rows[0].empty())
        return u"<none>";
    return sim::isNull(rs.rows[0][0]) ? u"<null>" : sim::toText(rs.rows[0][0]);
}

} // namespace

TEST(Statements, VersionIsTheRealServersText)
{
    EngineHarness h;
    const int32_t me = h.connect();
    EXPECT_EQ(scalarText(h, me, u"select @@version"),
              u"Microsoft SQL Server  2000 - 8.00.2039 (Intel X86) \n\tMay  3 2005 23:18:38 \n\t"
              u"Copyright (c) 1988-2003 Microsoft Corporation\n\tStandard Edition on Windows NT 5.2 (Build 3790: Service Pack 2)\n");
    EXPECT_EQ(h.engine().versionMajor(), 8);
    EXPECT_EQ(h.engine().versionMinor(), 0);
    EXPECT_EQ(h.engine().versionBuild(), 2039);
    EXPECT_EQ(h.engine().maxTdsVersion(), 0x71000001u);
}

TEST(Statements, VersionTextCanBeReplaced)
{
    sim::EngineConfig config = EngineHarness::defaultConfig();
    config.versionText = "Custom \\n\\tbuild\\\\7";
    EngineHarness h(config);
    EXPECT_EQ(scalarText(h, h.connect(), u"SELECT @@VERSION"), u"Custom \n\tbuild\\7");
}

TEST(Statements, SpidAndDatabaseNames)
{
    struct Case
    {
        std::u16string sql;
        std::u16string expected;
    };
    EngineHarness h;
    const int32_t me = h.connect();
    const Case cases[] = {
        {u"select @@spid", sim::numberText(me)},
        {u"select DB_Name(1)", u"master"},
        {u"select db_name(2)", u"tempdb"},
        {u"select DB_NAME(3)", u"model"},
        {u"select db_name(4)", u"msdb"},
        {u"select db_name(5)", u"pubs"},
        {u"select db_name(6)", u"<null>"},
        {u"select db_name(0)", u"<null>"},
        {u"select db_name()", u"master"},
        {u"select db_id('pubs')", u"5"},
        {u"select (Select DB_Name(dbid)) from master..sysprocesses where spid = @@spid", u"master"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scalarText(h, me, c.sql), c.expected) << sim::toUtf8(c.sql);
}

TEST(Statements, CharacterCodesIncludingNul)
{
    EngineHarness h;
    const int32_t me = h.connect();
    EXPECT_EQ(scalarText(h, me, u"select char(65)"), u"A");
    EXPECT_EQ(scalarText(h, me, u"select nchar(1046)"), u"Ж");
    EXPECT_EQ(scalarText(h, me, u"select N'a' + nchar(0) + N'b'"), std::u16string(u"a\0b", 3));
    EXPECT_EQ(scalarText(h, me, u"select char(256)"), u"<null>");
    EXPECT_EQ(scalarText(h, me, u"select nchar(-1)"), u"<null>");
}

TEST(Statements, MessagesArriveInTheirOrder)
{
    EngineHarness h;
    const int32_t me = h.connect();
    const sim::BatchOutcome o = h.run(me, u"print 'one'\r\nraiserror('two %d', 16, 3, 2)\r\nprint 'three'\r\n"
                                          u"RAISERROR ('four', 10, 1); print N'пять'");
    struct Expected
    {
        bool error;
        int32_t number;
        uint8_t severity;
        uint8_t state;
        std::u16string text;
        int32_t line;
    };
    const Expected expected[] = {
        {false, 0, 0, 1, u"one", 1},   {true, 50000, 16, 3, u"two 2", 2}, {false, 0, 0, 1, u"three", 3},
        {false, 50000, 10, 1, u"four", 4}, {false, 0, 0, 1, u"пять", 4},
    };
    const std::vector<sim::ServerMessage> got = messages(o);
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].isError, expected[i].error);
        EXPECT_EQ(got[i].number, expected[i].number);
        EXPECT_EQ(got[i].severity, expected[i].severity);
        EXPECT_EQ(got[i].state, expected[i].state);
        EXPECT_EQ(got[i].text, expected[i].text);
        EXPECT_EQ(got[i].line, expected[i].line);
    }
    EXPECT_EQ(o.statements.size(), 5u);
    EXPECT_TRUE(o.statements[1].error);
    EXPECT_FALSE(o.statements[3].error);
}

TEST(Statements, KillErrorsAreTheServers)
{
    struct Case
    {
        std::u16string sql;
        int32_t number;
        uint8_t severity;
        uint8_t state;
        std::u16string text;
    };
    EngineHarness h(EngineHarness::defaultConfig("demo.json"));
    const int32_t me = h.connect();
    const Case cases[] = {
        {u"kill " + sim::numberText(me), 6104, 16, 1, u"Cannot use KILL to kill your own process."},
        {u"Kill 999", 6106, 16, 2, u"Process ID 999 is not an active process ID."},
        {u"KILL 1", 6107, 14, 1, u"Only user processes can be killed."},
        {u"kill 12", 6107, 14, 1, u"Only user processes can be killed."},
        {u"kill 69", 6107, 14, 1, u"Only user processes can be killed."}, // in an extended procedure
        {u"kill 0", 6101, 16, 1, u"Process ID 0 is not a valid process ID. Choose a number between 1 and 32767."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(sim::toUtf8(c.sql));
        const sim::BatchOutcome o = h.run(me, c.sql);
        const sim::ServerMessage *e = firstError(o);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->number, c.number);
        EXPECT_EQ(e->severity, c.severity);
        EXPECT_EQ(e->state, c.state);
        EXPECT_EQ(e->text, c.text);
    }
}

TEST(Statements, KillEndsASyntheticProcessAndWhoeverItBlockedGoesOn)
{
    EngineHarness h(EngineHarness::defaultConfig("chain.json"));
    const int32_t me = h.connect();
    const sim::BatchOutcome o = h.run(me, u"Kill 53");
    EXPECT_EQ(firstError(o), nullptr);
    EXPECT_EQ(scalarText(h, me, u"select count(*) from sysprocesses where spid = 53"), u"0");
    EXPECT_EQ(scalarText(h, me, u"select count(*) from syslocks where spid = 53"), u"0");
    EXPECT_EQ(scalarText(h, me, u"select blocked from sysprocesses where spid = 52"), u"0");
    EXPECT_EQ(scalarText(h, me, u"select blocked from sysprocesses where spid = 51"), u"52");
    // The lock 51 waits for still blocks: 52 keeps its +256.
    EXPECT_EQ(scalarText(h, me, u"select type from syslocks where spid = 52"), u"257");
    h.run(me, u"kill 52");
    EXPECT_EQ(scalarText(h, me, u"select count(*) from sysprocesses where blocked > 0"), u"0");
    const sim::BatchOutcome again = h.run(me, u"kill 52");
    ASSERT_NE(firstError(again), nullptr);
    EXPECT_EQ(firstError(again)->number, 6106);
}

TEST(Statements, ASurvivorStaysListedAndKeepsBlocking)
{
    EngineHarness h(EngineHarness::defaultConfig("survivor.json"));
    const int32_t me = h.connect();
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(firstError(h.run(me, u"kill 52")), nullptr);
        EXPECT_EQ(scalarText(h, me, u"select rtrim(cmd) from sysprocesses where spid = 52"), u"KILLED/ROLLBACK");
        EXPECT_EQ(scalarText(h, me, u"select blocked from sysprocesses where spid = 51"), u"52");
        EXPECT_EQ(scalarText(h, me, u"select type from syslocks where spid = 52"), u"257");
    }
}

TEST(Statements, UseChangesTheDatabaseContext)
{
    EngineHarness h;
    const int32_t me = h.connect();
    const sim::BatchOutcome o = h.run(me, u"use pubs");
    ASSERT_EQ(o.statements.size(), 1u);
    const sim::StatementOutcome &s = o.statements[0];
    ASSERT_EQ(s.envChanges.size(), 1u);
    EXPECT_EQ(s.envChanges[0].type, sim::EnvChange::Database);
    EXPECT_EQ(s.envChanges[0].newValue, u"pubs");
    EXPECT_EQ(s.envChanges[0].oldValue, u"master");
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.messages[0].number, 5701);
    EXPECT_EQ(s.messages[0].text, u"Changed database context to 'pubs'.");
    EXPECT_FALSE(s.messages[0].isError);
    EXPECT_EQ(scalarText(h, me, u"select db_name()"), u"pubs");
    EXPECT_EQ(scalarText(h, me, u"select dbid from master..sysprocesses where spid = @@spid"), u"5");
    const sim::BatchOutcome failed = h.run(me, u"use nowhere");
    const sim::ServerMessage *e = firstError(failed);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->number, 911);
    EXPECT_EQ(scalarText(h, me, u"select db_name()"), u"pubs");
}

TEST(Statements, PubsTablesAnswerQueries)
{
    struct Case
    {
        std::u16string sql;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"select count(*) from pubs..authors", u"6"},
        {u"select au_lname from pubs.dbo.authors where au_id = '172-32-1176'", u"White"},
        {u"select top 1 title from pubs..titles order by ytd_sales desc", u"But Is It User Friendly?"},
        {u"select sum(qty) from pubs..sales", u"105"},
        {u"select count(*) from pubs..authors a join pubs..titles t on a.contract = 0", u"5"},
        {u"select count(distinct state) from pubs..authors", u"2"},
        {u"select min(au_fname) from pubs..authors where city like 'O%'", u"Dean"},
    };
    EngineHarness h;
    const int32_t me = h.connect();
    for (const Case &c : cases)
        EXPECT_EQ(scalarText(h, me, c.sql), c.expected) << sim::toUtf8(c.sql);
}

TEST(Statements, LoginOptionsAreAccepted)
{
    const std::u16string batches[] = {
        u"set ansi_nulls on",
        u"SET QUOTED_IDENTIFIER ON SET ANSI_WARNINGS ON SET ANSI_PADDING ON",
        u"set textsize 2147483647",
        u"set transaction isolation level read committed",
        u"set implicit_transactions off set cursor_close_on_commit off set concat_null_yields_null on",
        u"set language us_english set dateformat mdy set datefirst 7",
        u"set arithabort off; set numeric_roundabort off; set nocount off",
        u"SET LOCK_TIMEOUT -1 SET XACT_ABORT OFF SET ANSI_NULL_DFLT_ON ON",
        u"set ansi_nulls, ansi_warnings on",
    };
    EngineHarness h;
    const int32_t me = h.connect();
    for (const auto &b : batches) {
        const sim::BatchOutcome o = h.run(me, b);
        EXPECT_EQ(firstError(o), nullptr) << sim::toUtf8(b) << ": " << sim::toUtf8(firstError(o)->text);
    }
}

TEST(Statements, AnythingElseGetsTheServersErrorNeverACrash)
{
    struct Case
    {
        std::u16string sql;
        int32_t number;
        std::u16string text;
    };
    const Case cases[] = {
        {u"selec * from sysprocesses", 102, u"Incorrect syntax near '*'."},
        {u"select * from", 156, u"Incorrect syntax near the keyword 'from'."},
        {u"print", 156, u"Incorrect syntax near the keyword 'print'."},
        {u"kill", 156, u"Incorrect syntax near the keyword 'kill'."},
        {u"kill abc", 102, u"Incorrect syntax near 'abc'."},
        {u"sp_who3", 2812, u"Could not find stored procedure 'sp_who3'."},
        {u"exec master..xp_cmdshell 'dir'", 2812, u"Could not find stored procedure 'master..xp_cmdshell'."},
        {u"select 'abc", 105, u"Unclosed quotation mark after the character string 'abc'."},
        {u"/* open comment", 113, u"Missing end comment mark '*/'."},
        {u"select (1", 102, u"Incorrect syntax near '1'."},
        {u"set bogus on", 195, u"'bogus' is not a recognized SET option."},
        {u"select nosuchfunction(1)", 195, u"'NOSUCHFUNCTION' is not a recognized function name."},
        {u"commit", 3902, u"The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."},
        {u"rollback tran", 3903, u"The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."},
        {u"select @x", 137, u"Must declare the variable '@x'."},
        {u"select 1/0", 8134, u"Divide by zero error encountered."},
        {u"update master..sysprocesses set cpu = 0", 259, u"Ad hoc updates to system catalogs are not allowed."},
        {u"select spid from sysprocesses group by kpid", 8120,
         u"Column 'sysprocesses.spid' is invalid in the select list because it is not contained in either an aggregate "
         u"function or the GROUP BY clause."},
        {u"select (select spid from sysprocesses)", 512,
         u"Subquery returned more than 1 value. This is not permitted when the subquery follows =, !=, <, <= , >, >= or "
         u"when the subquery is used as an expression."},
        {u"select * from sysprocesses order by 99", 108,
         u"The ORDER BY position number 99 is out of range of the number of items in the select list."},
        {u"\x01\x02", 102, u"Incorrect syntax near '\x01'."},
        {u"", 0, u""},
    };
    EngineHarness h;
    const int32_t me = h.connect();
    for (const Case &c : cases) {
        SCOPED_TRACE(sim::toUtf8(c.sql));
        const sim::BatchOutcome o = h.run(me, c.sql);
        const sim::ServerMessage *e = firstError(o);
        if (c.number == 0) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->number, c.number);
        EXPECT_EQ(e->text, c.text);
    }
    // The session is as usable as before.
    EXPECT_EQ(scalarText(h, me, u"select @@spid"), sim::numberText(me));
}

TEST(Statements, ASyntaxErrorRunsNothingOfTheBatch)
{
    EngineHarness h;
    const int32_t me = h.connect();
    const sim::BatchOutcome o = h.run(me, u"print 'before'\nselect from\nprint 'after'");
    const std::vector<sim::ServerMessage> got = messages(o);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].number, 156);
    EXPECT_EQ(got[0].line, 2);
}

TEST(Statements, NocountDropsTheRowCount)
{
    EngineHarness h;
    const int32_t me = h.connect();
    EXPECT_TRUE(h.run(me, u"select 1").statements[0].rowCount.has_value());
    h.run(me, u"set nocount on");
    EXPECT_FALSE(h.run(me, u"select 1").statements[0].rowCount.has_value());
}

TEST(Statements, BlocksAndDynamicTextRunInline)
{
    EngineHarness h;
    const int32_t me = h.connect();
    const sim::BatchOutcome o = h.run(me, u"begin print 'a' print 'b' end exec ('print ''c'' print ''d''') execute('select 1 as one')");
    std::vector<std::u16string> texts;
    for (const auto &m : messages(o))
        texts.push_back(m.text);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
    ASSERT_TRUE(o.statements.back().result.has_value());
    EXPECT_EQ(o.statements.back().result->columns.at(0).name, "one");
}
