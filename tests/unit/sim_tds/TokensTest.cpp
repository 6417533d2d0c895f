// Each token encoder against bytes built by hand from the protocol's layout.

#include "sim/tds/LoginResponse.h"
#include "sim/tds/ProtocolError.h"
#include "sim/tds/Sspi.h"
#include "sim/tds/TdsVersion.h"
#include "sim/tds/Tokens.h"

#include <gtest/gtest.h>

using namespace sim;
using namespace sim::tds;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes encode(uint32_t version, const std::function<void(TokenWriter &)> &f)
{
    ByteWriter out;
    TokenWriter w(version, out);
    f(w);
    return out.take();
}

} // namespace

TEST(Tokens, LoginAck)
{
    const Bytes expected = {
        0xAD,                   // LOGINACK
        0x1E, 0x00,             // length 30
        0x01,                   // interface: SQL_TSQL
        0x71, 0x00, 0x00, 0x01, // TDS 7.1, in network order
        0x0A,                   // program name: 10 characters
        'S', 0, 'Q', 0, 'L', 0, ' ', 0, 'S', 0, 'e', 0, 'r', 0, 'v', 0, 'e', 0, 'r', 0,
        0x08,                   // major 8
        0x00,                   // minor 0
        0x07, 0xF7,             // build 2039, high byte first
    };
    EXPECT_EQ(encode(TdsVersion::V7_1, [](TokenWriter &w) { w.loginAck(TdsVersion::V7_1, u"SQL Server", 8, 0, 2039); }),
              expected);
}

TEST(Tokens, EnvChangeDatabaseAndPacketSize)
{
    const Bytes database = {
        0xE3,                                 // ENVCHANGE
        0x0B, 0x00,                           // length 11
        0x01,                                 // type 1: database
        0x02, 'd', 0, 'b', 0,                 // new value "db"
        0x02, 'm', 0, 'x', 0,                 // old value "mx"
    };
    EXPECT_EQ(encode(TdsVersion::V7_4, [](TokenWriter &w) { w.envChange(EnvChangeType::Database, u"db", u"mx"); }),
              database);
    const Bytes packet = {
        0xE3, 0x13, 0x00,                     // ENVCHANGE, length 19
        0x04,                                 // type 4: packet size
        0x04, '4', 0, '0', 0, '9', 0, '6', 0, // new "4096"
        0x04, '4', 0, '0', 0, '9', 0, '6', 0, // old "4096"
    };
    EXPECT_EQ(encode(TdsVersion::V7_4,
                     [](TokenWriter &w) { w.envChange(EnvChangeType::PacketSize, u"4096", u"4096"); }),
              packet);
}

TEST(Tokens, EnvChangeCollation)
{
    const Bytes expected = {
        0xE3, 0x08, 0x00,             // ENVCHANGE, length 8
        0x07,                         // type 7: SQL collation
        0x05,                         // new value: 5 bytes
        0x09, 0x04, 0xD0, 0x00, 0x34, // LCID 0x0409, flags, sort id 52
        0x00,                         // old value: none
    };
    EXPECT_EQ(encode(TdsVersion::V7_1, [](TokenWriter &w) { w.envChangeCollation(DefaultCollation); }), expected);
}

TEST(Tokens, InfoAndErrorLineNumberWidthFollowsVersion)
{
    ServerMessage info{false, 5701, 2, 0, u"ok", u"", 1};
    const Bytes v71 = {
        0xAB,                   // INFO
        0x14, 0x00,             // length 20
        0x45, 0x16, 0x00, 0x00, // number 5701
        0x02,                   // state
        0x00,                   // class (severity)
        0x02, 0x00, 'o', 0, 'k', 0, // text: US_VARCHAR "ok"
        0x02, 'S', 0, 'V', 0,   // server name "SV"
        0x00,                   // procedure name: empty
        0x01, 0x00,             // line number: 2 bytes before 7.2
    };
    EXPECT_EQ(encode(TdsVersion::V7_1, [&](TokenWriter &w) { w.message(info, u"SV"); }), v71);

    ServerMessage error{true, 18456, 1, 14, u"x", u"p", 7};
    const Bytes v74 = {
        0xAA,                   // ERROR
        0x12, 0x00,             // length 18
        0x18, 0x48, 0x00, 0x00, // number 18456
        0x01,                   // state
        0x0E,                   // class 14
        0x01, 0x00, 'x', 0,     // text "x"
        0x00,                   // server name: empty
        0x01, 'p', 0,           // procedure "p"
        0x07, 0x00, 0x00, 0x00, // line number: 4 bytes from 7.2 on
    };
    EXPECT_EQ(encode(TdsVersion::V7_4, [&](TokenWriter &w) { w.message(error, u""); }), v74);
}

TEST(Tokens, DoneCountWidthFollowsVersion)
{
    const Bytes v71 = {
        0xFD,                   // DONE
        0x11, 0x00,             // status: DONE_MORE | DONE_COUNT
        0xC1, 0x00,             // current command: SELECT
        0x05, 0x00, 0x00, 0x00, // row count: 4 bytes before 7.2
    };
    EXPECT_EQ(encode(TdsVersion::V7_1,
                     [](TokenWriter &w) { w.done(Token::Done, DoneStatus::More | DoneStatus::Count, 0xC1, 5); }),
              v71);
    const Bytes v72 = {
        0xFF,                                           // DONEINPROC
        0x22, 0x00,                                     // status: DONE_ERROR | DONE_ATTN
        0x00, 0x00,                                     // current command
        0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // row count: 8 bytes
    };
    EXPECT_EQ(encode(TdsVersion::V7_2, [](TokenWriter &w) {
                  w.done(Token::DoneInProc, DoneStatus::Error | DoneStatus::Attn, 0, 0x100000005ull);
              }),
              v72);
}

namespace {

ResultSet everyType()
{
    ResultSet rs;
    rs.columns = {
        {"s", {ColumnType::SmallInt, 0, false}},
        {"i", {ColumnType::Int, 0, true}},
        {"c", {ColumnType::NChar, 3, false}},
        {"v", {ColumnType::NVarChar, 10, true}},
        {"b", {ColumnType::Binary, 2, false}},
        {"t", {ColumnType::DateTime, 0, true}},
    };
    return rs;
}

} // namespace

TEST(Tokens, ColMetadataForEveryType)
{
    const Bytes v71 = {
        0x81, 0x06, 0x00,             // COLMETADATA, 6 columns
        // s smallint not null
        0x00, 0x00,                   // user type (2 bytes before 7.2)
        0x08, 0x00,                   // flags: updatable unknown
        0x34,                         // INT2
        0x01, 's', 0x00,              // name
        // i int null
        0x00, 0x00, 0x09, 0x00,       // flags: nullable
        0x26, 0x04,                   // INTN, 4 bytes
        0x01, 'i', 0x00,
        // c nchar(3)
        0x00, 0x00, 0x08, 0x00,
        0xEF, 0x06, 0x00,             // NCHAR, 6 bytes
        0x09, 0x04, 0xD0, 0x00, 0x34, // collation
        0x01, 'c', 0x00,
        // v nvarchar(10) null
        0x00, 0x00, 0x09, 0x00,
        0xE7, 0x14, 0x00,             // NVARCHAR, 20 bytes
        0x09, 0x04, 0xD0, 0x00, 0x34,
        0x01, 'v', 0x00,
        // b binary(2)
        0x00, 0x00, 0x08, 0x00,
        0xAD, 0x02, 0x00,             // BIGBINARY, 2 bytes
        0x01, 'b', 0x00,
        // t datetime null
        0x00, 0x00, 0x09, 0x00,
        0x6F, 0x08,                   // DATETIMN, 8 bytes
        0x01, 't', 0x00,
    };
    EXPECT_EQ(encode(TdsVersion::V7_1, [](TokenWriter &w) { w.colMetadata(wireColumns(everyType())); }), v71);

    // From 7.2 on the user type takes 4 bytes: 6 columns, 12 bytes more.
    EXPECT_EQ(encode(TdsVersion::V7_2, [](TokenWriter &w) { w.colMetadata(wireColumns(everyType())); }).size(),
              v71.size() + 12);
}

TEST(Tokens, RowPadsFixedWidthValues)
{
    const auto columns = wireColumns(everyType());
    const std::vector<Value> row = {int64_t(-2), int64_t(70000), std::u16string(u"a"), std::u16string(u"xy"),
                                    std::vector<uint8_t>{0xAB}, DateTimeValue{2, 300}};
    const Bytes expected = {
        0xD1,                         // ROW
        0xFE, 0xFF,                   // s: -2
        0x04, 0x70, 0x11, 0x01, 0x00, // i: length 4, 70000
        0x06, 0x00, 'a', 0, ' ', 0, ' ', 0, // c: blank-padded to 3 characters
        0x04, 0x00, 'x', 0, 'y', 0,   // v: 2 characters
        0x02, 0x00, 0xAB, 0x00,       // b: zero-padded to 2 bytes
        0x08, 0x02, 0x00, 0x00, 0x00, 0x2C, 0x01, 0x00, 0x00, // t: length 8, day 2, 300 ticks
    };
    EXPECT_EQ(encode(TdsVersion::V7_4, [&](TokenWriter &w) { w.row(columns, row); }), expected);
}

// Padding is written in doubling copies and text is copied whole: widths that are no power of
// two, a value that fills its column, values longer than their column and text held as a number.
TEST(Tokens, FixedWidthTextAndBytesOfEveryLength)
{
    struct Case
    {
        const char *name;
        ColumnType type;
        Value value;
        Bytes expected;
    };
    auto text = [](std::u16string chars, size_t width) {
        chars.resize(std::min(chars.size(), width));
        chars.resize(width, u' ');
        Bytes b{uint8_t(2 * width), uint8_t((2 * width) >> 8)};
        for (char16_t c : chars) {
            b.push_back(uint8_t(c));
            b.push_back(uint8_t(c >> 8));
        }
        return b;
    };
    const Case cases[] = {
        {"empty in nchar(1)", {ColumnType::NChar, 1, false}, std::u16string(), text(u"", 1)},
        {"short in nchar(7)", {ColumnType::NChar, 7, false}, std::u16string(u"ab"), text(u"ab", 7)},
        {"wide padding", {ColumnType::NChar, 300, false}, std::u16string(u"x"), text(u"x", 300)},
        {"exact fit", {ColumnType::NChar, 3, false}, std::u16string(u"\u0416yz"), text(u"\u0416yz", 3)},
        {"cut to nchar(2)", {ColumnType::NChar, 2, false}, std::u16string(u"abcd"), text(u"abcd", 2)},
        {"number as nchar(4)", {ColumnType::NChar, 4, false}, int64_t(42), text(u"42", 4)},
        {"cut to nvarchar(2)", {ColumnType::NVarChar, 2, false}, std::u16string(u"abc"), {0x04, 0x00, 'a', 0, 'b', 0}},
        {"binary(5)", {ColumnType::Binary, 5, false}, std::vector<uint8_t>{7}, {0x05, 0x00, 7, 0, 0, 0, 0}},
        {"cut to varbinary(1)", {ColumnType::VarBinary, 1, false}, std::vector<uint8_t>{1, 2}, {0x01, 0x00, 1}},
    };
    for (const Case &c : cases) {
        ResultSet rs;
        rs.columns = {{"c", c.type}};
        Bytes expected{0xD1}; // ROW
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(encode(TdsVersion::V7_4, [&](TokenWriter &w) { w.row(wireColumns(rs), {c.value}); }), expected)
            << c.name;
    }
}

TEST(Tokens, NullsAsRowBefore73AndAsNbcRowFrom73)
{
    const auto columns = wireColumns(everyType());
    const std::vector<Value> row = {int64_t(1), Value{}, std::u16string(u"abc"), Value{}, std::vector<uint8_t>{1, 2},
                                    Value{}};
    const Bytes plain = {
        0xD1,                         // ROW
        0x01, 0x00,                   // s
        0x00,                         // i: INTN null, length 0
        0x06, 0x00, 'a', 0, 'b', 0, 'c', 0, // c
        0xFF, 0xFF,                   // v: NVARCHAR null
        0x02, 0x00, 0x01, 0x02,       // b
        0x00,                         // t: DATETIMN null
    };
    EXPECT_EQ(encode(TdsVersion::V7_2, [&](TokenWriter &w) { w.row(columns, row); }), plain);
    const Bytes nbc = {
        0xD2,                         // NBCROW
        0x2A,                         // null bitmap: columns 1, 3 and 5
        0x01, 0x00,                   // s
        0x06, 0x00, 'a', 0, 'b', 0, 'c', 0, // c
        0x02, 0x00, 0x01, 0x02,       // b
    };
    EXPECT_EQ(encode(TdsVersion::V7_3A, [&](TokenWriter &w) { w.row(columns, row); }), nbc);
    // A row without nulls stays a ROW even where NBCROW exists.
    const std::vector<Value> full = {int64_t(1), int64_t(2), std::u16string(u"abc"), std::u16string(u""),
                                     std::vector<uint8_t>{1, 2}, DateTimeValue{}};
    EXPECT_EQ(encode(TdsVersion::V7_4, [&](TokenWriter &w) { w.row(columns, full); }).front(), Token::Row);
}

// A ROW is written in one piece when every value is of its column's kind, and value by value
// otherwise: a row that needs the second way (a number in a text column, a null where the
// column takes none) gets the bytes it always got, and so does the same row with its values
// in their own kinds.
TEST(Tokens, RowsWithValuesOfOtherKindsGetTheSameBytes)
{
    const auto columns = wireColumns(everyType()); // s and c and b take no nulls
    const Bytes tail = {
        0x04, 0x00, 'x', 0, 'y', 0,   // v
        0x02, 0x00, 0xAB, 0x00,       // b: zero-padded to 2 bytes
        0x00,                         // t: DATETIMN null
    };
    struct Case
    {
        const char *name;
        std::vector<Value> row;
        Bytes head;
    };
    const Case cases[] = {
        {"own kinds", {int64_t(7), int64_t(1), std::u16string(u"42"), std::u16string(u"xy"), std::vector<uint8_t>{0xAB}, Value{}},
         {0x07, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, '4', 0, '2', 0, ' ', 0}},
        {"a number as text", {int64_t(7), int64_t(1), int64_t(42), std::u16string(u"xy"), std::vector<uint8_t>{0xAB}, Value{}},
         {0x07, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, '4', 0, '2', 0, ' ', 0}},
        {"nulls where none are taken", {Value{}, int64_t(1), Value{}, std::u16string(u"xy"), std::vector<uint8_t>{0xAB}, Value{}},
         {0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, ' ', 0, ' ', 0, ' ', 0}},
    };
    for (const Case &c : cases) {
        Bytes expected{0xD1}; // ROW
        expected.insert(expected.end(), c.head.begin(), c.head.end());
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(encode(TdsVersion::V7_2, [&](TokenWriter &w) { w.plainRow(columns, c.row); }), expected) << c.name;
    }
}

TEST(Tokens, WireColumnsWidenToTheRows)
{
    ResultSet rs;
    rs.columns = {{"n", {ColumnType::Int, 0, false}}, {"v", {ColumnType::NVarChar, 0, false}}};
    rs.rows = {{Value{}, std::u16string(u"four")}, {int64_t(1), std::u16string(u"sixsix")}};
    const auto columns = wireColumns(rs);
    EXPECT_TRUE(columns[0].nullable);  // a null arrived in a column declared not null
    EXPECT_FALSE(columns[1].nullable);
    EXPECT_EQ(columns[1].length, 6);   // no declared length: the longest value's
}

TEST(LoginResponse, TokensInTheOrderTheServerSendsThem)
{
    LoginResult r;
    r.ok = true;
    r.spid = 51;
    r.envChanges = {{EnvChange::Database, u"master", u"master"}, {EnvChange::Language, u"us_english", u""}};
    r.infos = {{false, 5703, 1, 10, u"Changed language setting to us_english.", u"", 1},
               {false, 5701, 2, 10, u"Changed database context to 'master'.", u"", 1}};
    ServerIdentity id;
    const Bytes bytes = buildLoginAccepted(r, id, TdsVersion::V7_1, 4096);
    std::vector<uint8_t> order;
    ByteReader rd(bytes);
    while (rd.remaining() > 0) {
        const uint8_t t = rd.u8();
        order.push_back(t);
        if (t == Token::Done)
            rd.skip(8);
        else
            rd.skip(rd.u16le());
    }
    const std::vector<uint8_t> expected = {Token::EnvChange, Token::Info, Token::EnvChange, Token::Info,
                                           Token::EnvChange, Token::EnvChange, Token::LoginAck, Token::Done};
    EXPECT_EQ(order, expected);
}

TEST(Tokens, Sspi)
{
    const Bytes token = {0x6F, 0x81, 0x8A, 0x30}; // the start of a Kerberos AP-REP, say
    const Bytes expected = {
        0xED,                   // SSPI
        0x04, 0x00,             // length of the token
        0x6F, 0x81, 0x8A, 0x30, // the token as GSS-API made it
    };
    EXPECT_EQ(buildSspiToken(token), expected);
    EXPECT_EQ(buildSspiToken({}), (Bytes{0xED, 0x00, 0x00}));
    EXPECT_EQ(buildSspiToken(Bytes(0xFFFF, 1)).size(), 3u + 0xFFFF);
    EXPECT_THROW(buildSspiToken(Bytes(0x10000, 1)), ProtocolError);
}
