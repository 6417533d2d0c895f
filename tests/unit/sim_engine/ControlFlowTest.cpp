// The control of flow in batches: IF and ELSE, WHILE with BREAK and CONTINUE, BEGIN ... END,
// DECLARE with SET and SELECT assignment, RETURN, EXEC ('...') in a scope of its own; the errors
// of each; and the bounds that keep a loop from holding the server (turns, the memory cap).

#include "EngineFixture.h"

#include "tests/support/CaseName.h"

using namespace simtest;

namespace {

// The PRINT texts of a batch, in order.
std::vector<std::u16string> printed(const sim::BatchOutcome &o)
{
    std::vector<std::u16string> out;
    for (const auto &s : o.statements)
        for (const auto &m : s.messages)
            if (!m.isError && m.number == 0)
                out.push_back(m.text);
    return out;
}

struct Flow
{
    const char *name;
    std::u16string sql;
    std::vector<std::u16string> prints;
};

void PrintTo(const Flow &f, std::ostream *os) { *os << f.name; }

class ControlFlowTest : public testing::TestWithParam<Flow>
{
};

} // namespace

TEST_P(ControlFlowTest, PrintsWhatTheServerPrints)
{
    EngineHarness h;
    const int32_t me = h.connect();
    const sim::BatchOutcome o = h.run(me, GetParam().sql);
    ASSERT_EQ(firstError(o), nullptr) << sim::toUtf8(firstError(o)->text);
    EXPECT_EQ(printed(o), GetParam().prints);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, ControlFlowTest,
    testing::Values(
        Flow{"IfTakesTheTrueBranch", u"if 1 = 1 print 'yes' else print 'no'", {u"yes"}},
        Flow{"IfTakesElseOnFalseAndOnNull", u"if 1 = 0 print 'a' else print 'b'\nif null = null print 'c' else print 'd'", {u"b", u"d"}},
        Flow{"IfWithoutElseSkips", u"if 1 = 0 print 'skipped'\nprint 'after'", {u"after"}},
        Flow{"BlocksInBranches", u"if 2 > 1 begin print 'x' print 'y' end else begin print 'z' end print 'w'", {u"x", u"y", u"w"}},
        Flow{"NestedIfElseBindsToTheInnerIf", u"if 1 = 1 if 1 = 0 print 'inner' else print 'inner else'", {u"inner else"}},
        Flow{"IfExistsReadsATable", u"if exists (select * from pubs..authors where au_lname = 'White') print 'found'", {u"found"}},
        Flow{"WhileCountsWithDeclareAndSet",
             u"declare @i int, @s varchar(20) = ''\nset @i = 0\nwhile @i < 3 begin set @i = @i + 1 set @s = @s + cast(@i as varchar) end\nprint @s",
             {u"123"}},
        Flow{"BreakLeavesTheInnermostLoop",
             u"declare @i int = 0, @j int\nwhile @i < 2 begin set @i = @i + 1 set @j = 0 while 1 = 1 begin set @j = @j + 1 if @j = 2 break end "
             u"print cast(@i as varchar) + ':' + cast(@j as varchar) end",
             {u"1:2", u"2:2"}},
        Flow{"ContinueGoesBackToTheTest",
             u"declare @i int = 0\nwhile @i < 4 begin set @i = @i + 1 if @i % 2 = 0 continue print cast(@i as varchar) end", {u"1", u"3"}},
        Flow{"SelectAssignsTheLastRow", u"declare @n int, @last varchar(40)\nselect @n = count(*) from pubs..authors\n"
                                        u"select @last = au_lname from pubs..authors order by au_lname\nprint cast(@n as varchar) + ' ' + @last",
             {u"6 White"}},
        Flow{"ReturnEndsTheBatch", u"print 'one'\nif 1 = 1 return\nprint 'two'", {u"one"}},
        Flow{"ReturnInDynamicSqlEndsOnlyIt", u"exec ('print ''in'' return print ''never''')\nprint 'out'", {u"in", u"out"}},
        Flow{"DeclareInALoopKeepsItsValue", u"declare @i int = 0\nwhile @i < 3 begin declare @k int set @k = isnull(@k, 0) + 10 set @i = @i + 1 end\n"
                                           u"print cast(@k as varchar)",
             {u"30"}},
        Flow{"AnUninitialisedVariableIsNull", u"declare @v int\nif @v is null print 'null'", {u"null"}},
        Flow{"CommitInsideIfAsDriversSendIt", u"begin tran\nif @@trancount > 0 commit begin transaction\nprint cast(@@trancount as varchar)\ncommit",
             {u"1"}}),
    [](const auto &info) { return testsupport::CaseName(info.param.name); });

TEST(ControlFlow, TheServersErrorsForWhatDoesNotParseOrBind)
{
    EngineHarness h;
    const int32_t me = h.connect();
    expectErrors(h, me, {
        {"break outside a loop", u"break", 135},
        {"continue outside a loop", u"if 1 = 1 continue", 136},
        {"a variable declared twice", u"declare @a int\ndeclare @a int", 134},
        {"a variable never declared", u"set @nope = 1", 137},
        {"return with a value from a batch", u"return 5", 178},
        {"if without a statement", u"if 1 = 1", 102},
        {"else without if", u"else print 'x'", 156},
        {"a table variable", u"declare @t table (a int)", 156},
        {"dynamic sql does not see the batch's variables", u"declare @x int = 1\nexec ('select @x')", 137},
    });
    // A dynamic batch that does not parse fails alone: the batch around it goes on.
    const sim::BatchOutcome o = h.run(me, u"exec ('select (1')\nselect 2 as two");
    EXPECT_EQ(firstError(o)->number, 102);
    EXPECT_EQ(intAt(*o.statements.back().result, 0, "two"), 2);
}

TEST(ControlFlow, RowcountStopsSelectUpdateAndDelete)
{
    EngineHarness h;
    const int32_t me = h.connect();
    h.run(me, u"set rowcount 3");
    EXPECT_EQ(h.query(me, u"select au_id from pubs..authors").rows.size(), 3u);
    EXPECT_EQ(h.query(me, u"select top 2 au_id from pubs..authors").rows.size(), 2u); // the smaller limit wins
    sim::BatchOutcome o = h.run(me, u"update pubs..authors set au_fname = 'Rowcount'");
    EXPECT_EQ(o.statements.back().rowCount.value_or(0), 3u);
    o = h.run(me, u"delete from pubs..sales");
    EXPECT_EQ(o.statements.back().rowCount.value_or(0), 3u);
    h.run(me, u"set rowcount 0");
    EXPECT_EQ(h.query(me, u"select au_id from pubs..authors").rows.size(), 6u);
    EXPECT_EQ(intAt(h.query(me, u"select count(*) as n from pubs..authors where au_fname = 'Rowcount'"), 0, "n"), 3);
    const sim::BatchOutcome refused = h.run(me, u"set rowcount -1");
    ASSERT_NE(firstError(refused), nullptr);
    EXPECT_EQ(firstError(refused)->number, 1054);
}

TEST(ControlFlow, ALoopTakesTurnsAndACancelEndsIt)
{
    EngineHarness h;
    const int32_t looper = h.connect();
    const int32_t other = h.connect();
    // Never ends by itself: it runs a turn at a time, the others' batches between its turns.
    EngineHarness::Pending loop = h.start(looper, u"declare @i int = 0\nwhile 1 = 1 set @i = @i + 1");
    EXPECT_FALSE(loop.done());
    EXPECT_EQ(intAt(h.query(other, u"select 7 as x"), 0, "x"), 7);
    h.pump(5);
    EXPECT_FALSE(loop.done());
    h.engine().cancel(looper);
    ASSERT_TRUE(loop.done());
    EXPECT_TRUE(loop.get().cancelled);
    // The session goes on.
    EXPECT_EQ(intAt(h.query(looper, u"select 8 as x"), 0, "x"), 8);
}

TEST(ControlFlow, ALoopThatSelectsForEverEndsItsSessionAtTheMemoryCap)
{
    sim::EngineConfig config = EngineHarness::defaultConfig();
    config.sessionMemoryBytes = 256 * 1024;
    EngineHarness h(config);
    const int32_t me = h.connect();
    EngineHarness::Pending loop = h.start(me, u"while 1 = 1 select * from pubs..authors");
    h.pump(1000);
    ASSERT_TRUE(loop.done());
    EXPECT_TRUE(loop.get().overflowed);
    EXPECT_LT(loop.get().statements.size(), 2000u);
}

TEST(ControlFlow, AVariableThatGrowsForEverEndsItsSessionAtTheMemoryCap)
{
    sim::EngineConfig config = EngineHarness::defaultConfig();
    config.profile = "sql2019";
    config.sessionMemoryBytes = 1024 * 1024;
    EngineHarness h(config);
    const int32_t me = h.connect();
    // Each turn doubles the text: 2^40 characters unless the cap ends it, at 2^19 (1 MB).
    EngineHarness::Pending loop = h.start(me, u"declare @s nvarchar(max), @i int\nset @s = N'x'\nset @i = 0\n"
                                              u"while @i < 40 begin set @s = @s + @s set @i = @i + 1 end\nselect len(@s) as n");
    h.pump(100);
    ASSERT_TRUE(loop.done());
    EXPECT_TRUE(loop.get().overflowed);
    // Below the cap a variable may hold what it likes.
    const sim::BatchOutcome fits = h.run(me, u"declare @s nvarchar(max), @i int\nset @s = N'x'\nset @i = 0\n"
                                             u"while @i < 16 begin set @s = @s + @s set @i = @i + 1 end\nselect len(@s) as n");
    EXPECT_FALSE(fits.overflowed);
    EXPECT_EQ(intAt(*fits.statements.back().result, 0, "n"), 65536);
}

TEST(ControlFlow, NestingOfProceduresStopsAt32)
{
    EngineHarness h;
    const int32_t me = h.connect();
    // A statement that runs itself: each level passes its own text on, for ever but for the limit.
    const sim::BatchOutcome o = h.run(me, u"declare @s nvarchar(200)\n"
                                          u"set @s = N'exec sp_executesql @s, N''@s nvarchar(200)'', @s = @s'\n"
                                          u"exec sp_executesql @s, N'@s nvarchar(200)', @s = @s\nselect 1 as after");
    const sim::ServerMessage *e = firstError(o);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->number, 217);
    EXPECT_EQ(e->text, u"Maximum stored procedure, function, trigger, or view nesting level exceeded (limit 32).");
}
