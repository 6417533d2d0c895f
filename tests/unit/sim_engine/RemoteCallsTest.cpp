// Remote procedure calls as the engine takes them: sp_executesql by id and by its names, the
// parameter list, binding by name and by position, output parameters, the return status, and the
// errors a real server gives for a call it cannot run.

#include "EngineFixture.h"

using namespace simtest;
using sim::ColumnType;
using sim::RpcCall;
using sim::RpcParameter;
using sim::Value;

namespace {

RpcParameter text(const std::u16string &name, const std::u16string &value)
{
    return RpcParameter{name, ColumnType{ColumnType::NVarChar, 4000, true}, Value(value), false};
}

RpcParameter integer(const std::u16string &name, std::optional<int64_t> value, bool output = false)
{
    return RpcParameter{name, ColumnType{ColumnType::Int, 0, true}, value ? Value(*value) : Value(), output};
}

sim::BatchOutcome call(EngineHarness &h, int32_t spid, const RpcCall &c)
{
    std::optional<sim::BatchOutcome> got;
    h.engine().executeRpc(spid, c, [&got](sim::BatchOutcome o) { got = std::move(o); });
    h.pump();
    EXPECT_TRUE(got.has_value());
    return got ? std::move(*got) : sim::BatchOutcome{};
}

} // namespace

TEST(RemoteCalls, ExecuteSqlByIdAndByNameBindsItsParameters)
{
    EngineHarness h;
    const int32_t me = h.connect();
    for (const std::u16string &name : {std::u16string(), std::u16string(u"sp_executesql"), std::u16string(u"SYS.SP_EXECUTESQL"),
                                      std::u16string(u"master.sys.sp_executesql"), std::u16string(u"master..sp_executesql")}) {
        SCOPED_TRACE(sim::toUtf8(name));
        RpcCall c;
        c.procedure = name;
        c.procedureId = name.empty() ? 10 : 0;
        c.parameters = {text(u"", u"set @out = @a * 2 select @a + @b as x"), text(u"", u"@a int, @b bigint, @out int output"),
                        integer(u"@b", 5), integer(u"", 20), integer(u"@out", std::nullopt, true)};
        // @b by name, then the next positional value fills the first parameter.
        const sim::BatchOutcome o = call(h, me, c);
        ASSERT_EQ(firstError(o), nullptr) << sim::toUtf8(firstError(o)->text);
        ASSERT_TRUE(o.procedure.has_value());
        EXPECT_EQ(o.procedure->status, 0);
        ASSERT_EQ(o.procedure->outputs.size(), 1u);
        EXPECT_EQ(o.procedure->outputs[0].first, 4u);
        EXPECT_EQ(std::get<int64_t>(o.procedure->outputs[0].second), 40);
        ASSERT_EQ(o.statements.size(), 2u);
        EXPECT_EQ(intAt(*o.statements[1].result, 0, "x"), 25);
    }
    // SELECT assigns too: each row in turn, the last one stays; with no row the value stays as it was.
    RpcCall assign;
    assign.procedureId = 10;
    assign.parameters = {text(u"", u"select @n = count(*), @last = max(au_lname) from pubs..authors\r\n"
                                   u"select @kept = 1 from pubs..authors where 1 = 0"),
                         text(u"", u"@n int output, @last nvarchar(40) output, @kept int output"),
                         integer(u"@n", std::nullopt, true),
                         RpcParameter{u"@last", ColumnType{ColumnType::NVarChar, 40, true}, Value(), true},
                         integer(u"@kept", 7, true)};
    const sim::BatchOutcome assigned = call(h, me, assign);
    ASSERT_EQ(firstError(assigned), nullptr) << sim::toUtf8(firstError(assigned)->text);
    ASSERT_EQ(assigned.procedure->outputs.size(), 3u);
    EXPECT_EQ(std::get<int64_t>(assigned.procedure->outputs[0].second), 6);
    EXPECT_EQ(std::get<sim::SharedText>(assigned.procedure->outputs[1].second).str(), u"White");
    EXPECT_EQ(std::get<int64_t>(assigned.procedure->outputs[2].second), 7);
    EXPECT_FALSE(assigned.statements.at(0).result); // an assignment sends no rows
    RpcCall mixed = assign;
    mixed.parameters[0] = text(u"", u"select @n = 1, 2");
    EXPECT_EQ(firstError(call(h, me, mixed))->number, 141);

    // The variables were the call's only: a batch after it does not know them.
    EXPECT_EQ(firstError(h.run(me, u"select @a"))->number, 137);
}

TEST(RemoteCalls, CallsThatCannotRunGetTheServersErrors)
{
    EngineHarness h;
    const int32_t me = h.connect();
    struct Case
    {
        const char *what;
        RpcCall call;
        int32_t number;
        bool ran; // the statement ran: a return status comes back
    };
    auto executeSql = [](std::vector<RpcParameter> p) {
        RpcCall c;
        c.procedureId = 10;
        c.parameters = std::move(p);
        return c;
    };
    RpcCall unknown;
    unknown.procedure = u"sp_who_knows";
    RpcCall unknownId;
    unknownId.procedureId = 99; // MS-TDS names ids 1 to 15 only
    RpcCall noSuchHandle;
    noSuchHandle.procedureId = 12; // sp_execute
    noSuchHandle.parameters = {integer(u"", 77)};
    const Case cases[] = {
        {"unknown procedure", unknown, 2812, false},
        {"unknown procedure id", unknownId, 8004, false},
        {"prepared statement that was never prepared", noSuchHandle, 8179, false},
        {"no statement", executeSql({}), 201, false},
        {"statement not text", executeSql({integer(u"", 1)}), 214, false},
        {"parameter not declared", executeSql({text(u"", u"select 1"), text(u"", u"@a int"), integer(u"@z", 1)}), 8145, false},
        {"parameter not given", executeSql({text(u"", u"select @a"), text(u"", u"@a int, @b int"), integer(u"@a", 1)}), 8178, false},
        {"too many values", executeSql({text(u"", u"select 1"), text(u"", u"@a int"), integer(u"", 1), integer(u"", 2)}), 8144, false},
        {"list that does not parse", executeSql({text(u"", u"select 1"), text(u"", u"@a int,,")}), 102, false},
        {"unknown type", executeSql({text(u"", u"select 1"), text(u"", u"@a money2")}), 243, false},
        {"name declared twice", executeSql({text(u"", u"select 1"), text(u"", u"@a int, @A int")}), 134, false},
        {"error in the statement", executeSql({text(u"", u"select 1/@a"), text(u"", u"@a int"), integer(u"@a", 0)}), 8134, true},
        {"deep statement", executeSql({text(u"", u"select " + std::u16string(5000, u'(') + u"1" + std::u16string(5000, u')'))}), 191, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const sim::BatchOutcome o = call(h, me, c.call);
        const sim::ServerMessage *e = firstError(o);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->number, c.number);
        EXPECT_EQ(o.procedure.has_value(), c.ran);
        if (c.ran) {
            EXPECT_EQ(o.procedure->status, c.number); // sp_executesql returns the error's number
        }
    }
    EXPECT_EQ(firstError(call(h, me, unknown))->text, u"Could not find stored procedure 'sp_who_knows'.");
    // The session goes on.
    EXPECT_EQ(intAt(h.query(me, u"select 3 as x"), 0, "x"), 3);
}
