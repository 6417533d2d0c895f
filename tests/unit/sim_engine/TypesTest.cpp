// The types a driver sends and reads: literals, CAST and variables of each, their texts, the
// server's errors for values that do not fit (220 and its kin), the types a generation lacks, and
// output parameters checked against the type the client declared.

#include "EngineFixture.h"

#include "tests/support/CaseName.h"

#include "sim/values/DateTime2.h"
#include "sim/values/Decimal.h"
#include "sim/values/Guid.h"

using namespace simtest;
using sim::ColumnType;

namespace {

sim::EngineConfig profile(const std::string &name)
{
    sim::EngineConfig c = EngineHarness::defaultConfig();
    c.profile = name;
    return c;
}

struct Typed
{
    const char *name;
    std::u16string expression;
    ColumnType::Kind kind;
    std::u16string text; // CAST(expression AS nvarchar(100))
};

void PrintTo(const Typed &t, std::ostream *os) { *os << t.name; }

class TypesTest : public testing::TestWithParam<Typed>
{
};

} // namespace

TEST_P(TypesTest, HasItsTypeAndItsText)
{
    EngineHarness h(profile("sql2019"));
    const int32_t me = h.connect();
    const Typed &t = GetParam();
    const sim::ResultSet rs = h.query(me, u"select " + t.expression + u" as v, cast(" + t.expression + u" as nvarchar(100)) as t");
    ASSERT_EQ(rs.columns.size(), 2u);
    EXPECT_EQ(rs.columns[0].type.kind, t.kind);
    EXPECT_EQ(textAt(rs, 0, "t"), t.text);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TypesTest,
    testing::Values(Typed{"DecimalLiteral", u"12.50", ColumnType::Decimal, u"12.50"},
                    Typed{"FloatLiteral", u"1.5e3", ColumnType::Float, u"1500"},
                    Typed{"BigLiteralIsNumeric", u"12345678901234567890", ColumnType::Decimal, u"12345678901234567890"},
                    Typed{"TinyInt", u"cast(200 as tinyint)", ColumnType::TinyInt, u"200"},
                    Typed{"Bit", u"cast(5 as bit)", ColumnType::Bit, u"1"},
                    Typed{"Real", u"cast(0.25 as real)", ColumnType::Real, u"0.25"},
                    Typed{"Float", u"cast(1.5 as float)", ColumnType::Float, u"1.5"},
                    Typed{"Decimal", u"cast(3.14159 as decimal(10, 2))", ColumnType::Decimal, u"3.14"},
                    Typed{"Money", u"cast(12.3456 as money)", ColumnType::Money, u"12.35"},
                    Typed{"SmallMoney", u"cast(1 as smallmoney)", ColumnType::SmallMoney, u"1.00"},
                    Typed{"SmallMoneyLowest", u"cast(-214748.3648 as smallmoney)", ColumnType::SmallMoney, u"-214748.36"},
                    Typed{"MoneyLowest", u"cast(-922337203685477.5808 as money)", ColumnType::Money, u"-922337203685477.58"},
                    Typed{"SmallDateTime", u"cast('2024-05-01 08:30:31' as smalldatetime)", ColumnType::SmallDateTime, u"May  1 2024  8:31AM"},
                    Typed{"Guid", u"cast('6F9619FF-8B86-D011-B42D-00C04FC964FF' as uniqueidentifier)", ColumnType::UniqueIdentifier,
                          u"6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                    Typed{"Date", u"cast('2024-05-01 08:30' as date)", ColumnType::Date, u"2024-05-01"},
                    Typed{"Time", u"cast('08:30:00.1234567' as time(3))", ColumnType::Time, u"08:30:00.123"},
                    Typed{"DateTime2", u"cast('2024-05-01 08:30:00.5' as datetime2(2))", ColumnType::DateTime2, u"2024-05-01 08:30:00.50"},
                    Typed{"DateTimeOffset", u"cast('2024-05-01 08:30:00 +02:00' as datetimeoffset(0))", ColumnType::DateTimeOffset,
                          u"2024-05-01 08:30:00 +02:00"},
                    Typed{"NVarCharMax", u"cast('x' as nvarchar(max))", ColumnType::NVarChar, u"x"},
                    Typed{"Xml", u"cast('<a/>' as xml)", ColumnType::Xml, u"<a/>"},
                    Typed{"DecimalArithmetic", u"1.25 * 2 + 0.5", ColumnType::Decimal, u"3.00"},
                    Typed{"MixedFloatArithmetic", u"cast(1.5 as float) * 2", ColumnType::Float, u"3"}),
    [](const auto &info) { return testsupport::CaseName(info.param.name); });

TEST(Types, ValuesThatDoNotFitGetTheServersErrors)
{
    struct Case
    {
        const char *name;
        std::u16string sql;
        int32_t number;
        std::u16string text;
    };
    const Case cases[] = {
        {"tinyint 1000", u"declare @t tinyint\nset @t = 1000", 220, u"Arithmetic overflow error for data type tinyint, value = 1000."},
        {"smallint 40000", u"select cast(40000 as smallint)", 220, u"Arithmetic overflow error for data type smallint, value = 40000."},
        {"int from bigint", u"select cast(3000000000 as int)", 8115, u"Arithmetic overflow error converting numeric to data type int."},
        {"smallmoney above its highest", u"select cast(214748.3648 as smallmoney)", 8115,
         u"Arithmetic overflow error converting expression to data type smallmoney."},
        {"decimal too narrow", u"select cast(123.45 as decimal(4, 2))", 8115,
         u"Arithmetic overflow error converting numeric to data type numeric."},
        {"int from text", u"select cast('x1' as int)", 245, u"Conversion failed when converting the varchar value 'x1' to data type int."},
        {"float from text", u"select cast('abc' as float)", 8114, u"Error converting data type varchar to float."},
        {"guid from text", u"select cast('nope' as uniqueidentifier)", 8169,
         u"Conversion failed when converting from a character string to uniqueidentifier."},
        {"date from text", u"select cast('2024-13-01' as date)", 241, u"Conversion failed when converting date and/or time from character string."},
        {"decimal precision", u"select cast(1 as decimal(39, 0))", 2750,
         u"Column or parameter #1: Specified column precision 39 is greater than the maximum precision of 38."},
    };
    EngineHarness h(profile("sql2019"));
    const int32_t me = h.connect();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const sim::BatchOutcome o = h.run(me, c.sql);
        ASSERT_NE(firstError(o), nullptr);
        EXPECT_EQ(firstError(o)->number, c.number);
        EXPECT_EQ(firstError(o)->text, c.text);
    }
}

TEST(Types, AGenerationKnowsOnlyItsOwnTypes)
{
    EngineHarness old(profile("sql2000"));
    const int32_t me = old.connect();
    for (const char16_t *type : {u"date", u"time", u"datetime2", u"datetimeoffset", u"xml"}) {
        SCOPED_TRACE(sim::toUtf8(type));
        const sim::BatchOutcome o = old.run(me, u"declare @v " + std::u16string(type));
        ASSERT_NE(firstError(o), nullptr);
        EXPECT_EQ(firstError(o)->number, 243);
        EXPECT_EQ(firstError(o)->text, u"Type " + std::u16string(type) + u" is not a defined system type.");
    }
    const sim::BatchOutcome max = old.run(me, u"declare @v nvarchar(max)");
    ASSERT_NE(firstError(max), nullptr);
    EXPECT_EQ(firstError(max)->number, 102);
    // What it has, it has: decimal, money, uniqueidentifier, sql_variant, ntext.
    EXPECT_EQ(firstError(old.run(me, u"declare @a decimal(5,2), @b money, @c uniqueidentifier, @d sql_variant, @e ntext")), nullptr);
}

TEST(Types, OutputParametersAreCheckedAgainstTheClientsType)
{
    EngineHarness h;
    const int32_t me = h.connect();
    sim::RpcCall c;
    c.procedureId = 10;
    c.parameters = {sim::RpcParameter{u"", ColumnType{ColumnType::NVarChar, 4000, true}, sim::Value(std::u16string(u"set @o = 1000")), false},
                    sim::RpcParameter{u"", ColumnType{ColumnType::NVarChar, 4000, true}, sim::Value(std::u16string(u"@o int output")), false},
                    // The client declared it tinyint: 1000 does not fit there.
                    sim::RpcParameter{u"@o", ColumnType{ColumnType::TinyInt, 0, true}, sim::Value(), true}};
    std::optional<sim::BatchOutcome> got;
    h.engine().executeRpc(me, c, [&got](sim::BatchOutcome o) { got = std::move(o); });
    h.pump();
    ASSERT_TRUE(got);
    ASSERT_NE(firstError(*got), nullptr);
    EXPECT_EQ(firstError(*got)->number, 220);
    EXPECT_EQ(firstError(*got)->text, u"Arithmetic overflow error for data type tinyint, value = 1000.");
    ASSERT_TRUE(got->procedure);
    ASSERT_EQ(got->procedure->outputs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(got->procedure->outputs[0].second));
}

TEST(Types, ParametersOfEveryKindRoundTrip)
{
    EngineHarness h(profile("sql2019"));
    const int32_t me = h.connect();
    struct Param
    {
        const char16_t *declaration;
        ColumnType type;
        sim::Value value;
    };
    const Param params[] = {
        {u"@a decimal(10,4)", ColumnType{ColumnType::Decimal, 0, true, 10, 4}, sim::BoxedDecimal(sim::DecimalValue{123456, 4})},
        {u"@b money", ColumnType{ColumnType::Money, 0, true}, sim::BoxedDecimal(sim::DecimalValue{-25000, 4})},
        {u"@c uniqueidentifier", ColumnType{ColumnType::UniqueIdentifier, 0, true}, sim::BoxedGuid(sim::newGuid())},
        {u"@d date", ColumnType{ColumnType::Date, 0, true}, sim::makeDateTime2(2024, 5, 1)},
        {u"@e time(7)", ColumnType{ColumnType::Time, 0, true, 0, 7}, sim::DateTime2Value{123456789}},
        {u"@f datetime2(7)", ColumnType{ColumnType::DateTime2, 0, true, 0, 7}, sim::makeDateTime2(2024, 5, 1, 8, 30, 0, 1234567)},
        {u"@g datetimeoffset(7)", ColumnType{ColumnType::DateTimeOffset, 0, true, 0, 7},
         sim::BoxedDateTimeOffset(sim::DateTimeOffsetValue{sim::makeDateTime2(2024, 5, 1, 6, 30).ticks, 120})},
        {u"@h float", ColumnType{ColumnType::Float, 0, true}, 2.5},
        {u"@i real", ColumnType{ColumnType::Real, 0, true}, 0.5},
        {u"@j bit", ColumnType{ColumnType::Bit, 0, true}, int64_t(1)},
        {u"@k varbinary(max)", ColumnType{ColumnType::VarBinary, ColumnType::Max, true}, sim::SharedBytes{1, 2, 3}},
        {u"@l ntext", ColumnType{ColumnType::NText, 0, true}, std::u16string(u"long")},
        {u"@m xml", ColumnType{ColumnType::Xml, 0, true}, std::u16string(u"<a/>")},
        {u"@n int", ColumnType{ColumnType::Int, 0, true}, sim::Value()},
    };
    std::u16string declarations, select = u"select ";
    sim::RpcCall c;
    c.procedureId = 10;
    for (const Param &p : params) {
        const std::u16string name = std::u16string(p.declaration).substr(0, 2);
        declarations += (declarations.empty() ? u"" : u", ") + std::u16string(p.declaration);
        select += (select.size() > 7 ? u", " : u"") + name + u" as " + name.substr(1);
        c.parameters.push_back(sim::RpcParameter{name, p.type, p.value, false});
    }
    c.parameters.insert(c.parameters.begin(), {sim::RpcParameter{u"", ColumnType{ColumnType::NVarChar, 4000, true}, sim::Value(select), false},
                                               sim::RpcParameter{u"", ColumnType{ColumnType::NVarChar, 4000, true}, sim::Value(declarations), false}});
    std::optional<sim::BatchOutcome> got;
    h.engine().executeRpc(me, c, [&got](sim::BatchOutcome o) { got = std::move(o); });
    h.pump();
    ASSERT_TRUE(got);
    ASSERT_EQ(firstError(*got), nullptr) << sim::toUtf8(firstError(*got)->text);
    const sim::ResultSet &rs = *got->statements.at(0).result;
    for (size_t i = 0; i < std::size(params); ++i) {
        SCOPED_TRACE(sim::toUtf8(params[i].declaration));
        EXPECT_EQ(rs.columns[i].type.kind, params[i].type.kind);
        EXPECT_EQ(sim::compareForSort(rs.rows[0][i], params[i].value), 0);
    }
}
