// RPC requests read from bytes built by hand, and the tokens that answer a procedure
// (RETURNSTATUS, RETURNVALUE) against their layout.

#include "sim/tds/ProtocolError.h"
#include "sim/tds/RpcRequest.h"
#include "sim/tds/TdsVersion.h"

#include <gtest/gtest.h>

using namespace sim;
using namespace sim::tds;
using Bytes = std::vector<uint8_t>;

namespace {

void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

Bytes utf16(const std::u16string &s)
{
    Bytes b;
    for (char16_t c : s) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
    }
    return b;
}

const Bytes allHeaders = {
    0x16, 0, 0, 0,          // ALL_HEADERS: 22 bytes in all
    0x12, 0, 0, 0,          // header of 18 bytes
    0x02, 0x00,             // transaction descriptor
    0, 0, 0, 0, 0, 0, 0, 0, // descriptor
    0x01, 0, 0, 0,          // outstanding requests
};

// sp_executesql by id, as tedious sends execSql.
Bytes executeSqlById()
{
    Bytes b = allHeaders;
    append(b, {0xFF, 0xFF, // name length 0xFFFF: a procedure id follows
               0x0A, 0x00, // procedure id 10
               0x00, 0x00}); // option flags
    // @statement nvarchar(4000) = N'select @a'
    append(b, {0x0A}); // name: 10 characters
    append(b, utf16(u"@statement"));
    append(b, {0x00,                         // status: by value
               0xE7, 0x40, 0x1F,             // NVARCHAR, max 8000 bytes
               0x09, 0x04, 0xD0, 0x00, 0x34, // collation
               0x12, 0x00});                 // 18 bytes
    append(b, utf16(u"select @a"));
    // @a int = -2 (INTN of 4)
    append(b, {0x02, '@', 0, 'a', 0, 0x00, 0x26, 0x04, 0x04, 0xFE, 0xFF, 0xFF, 0xFF});
    // @o bigint output = NULL (INTN of 8, length 0)
    append(b, {0x02, '@', 0, 'o', 0, 0x01, 0x26, 0x08, 0x00});
    // @f bit = 1 (BITN)
    append(b, {0x02, '@', 0, 'f', 0, 0x00, 0x68, 0x01, 0x01, 0x01});
    // @d datetime: day 2 after 1900-01-01, 300 ticks (one second)
    append(b, {0x02, '@', 0, 'd', 0, 0x00, 0x6F, 0x08, 0x08, 0x02, 0, 0, 0, 0x2C, 0x01, 0, 0});
    // @v varchar(10) = 'ab' (BIGVARCHAR)
    append(b, {0x02, '@', 0, 'v', 0, 0x00, 0xA7, 0x0A, 0x00, 0x09, 0x04, 0xD0, 0x00, 0x34, 0x02, 0x00, 'a', 'b'});
    // @m nvarchar(max) = N'xyz' in two chunks (PLP)
    append(b, {0x02, '@', 0, 'm', 0, 0x00, 0xE7, 0xFF, 0xFF, 0x09, 0x04, 0xD0, 0x00, 0x34,
               0x06, 0, 0, 0, 0, 0, 0, 0, // total length 6
               0x02, 0, 0, 0, 'x', 0,     // chunk of 2 bytes
               0x04, 0, 0, 0, 'y', 0, 'z', 0, // chunk of 4 bytes
               0x00, 0, 0, 0});           // terminator
    return b;
}

} // namespace

TEST(RpcRequest, ExecuteSqlByIdWithTypedParameters)
{
    const RpcRequest r = parseRpcRequest(executeSqlById(), TdsVersion::V7_4);
    EXPECT_TRUE(r.procName.empty());
    EXPECT_EQ(r.procId, ProcId::ExecuteSql);
    ASSERT_EQ(r.params.size(), 7u);
    EXPECT_EQ(r.params[0].name, u"@statement");
    EXPECT_EQ(std::get<sim::SharedText>(r.params[0].value).str(), u"select @a");
    EXPECT_EQ(engineType(r.params[0].type).kind, ColumnType::NVarChar);
    EXPECT_EQ(engineType(r.params[0].type).length, 4000);
    EXPECT_EQ(std::get<int64_t>(r.params[1].value), -2);
    EXPECT_EQ(engineType(r.params[1].type).kind, ColumnType::Int);
    EXPECT_TRUE(r.params[2].byRef());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(r.params[2].value));
    EXPECT_EQ(engineType(r.params[2].type).kind, ColumnType::BigInt);
    EXPECT_EQ(std::get<int64_t>(r.params[3].value), 1);
    EXPECT_EQ(std::get<DateTimeValue>(r.params[4].value), (DateTimeValue{2, 300}));
    EXPECT_EQ(std::get<sim::SharedText>(r.params[5].value).str(), u"ab");
    EXPECT_EQ(std::get<sim::SharedText>(r.params[6].value).str(), u"xyz");
}

TEST(RpcRequest, ByNameWithoutAllHeadersInTds71)
{
    Bytes b = {0x04, 0x00};
    append(b, utf16(u"sp_x"));
    append(b, {0x00, 0x00});
    const RpcRequest r = parseRpcRequest(b, TdsVersion::V7_1);
    EXPECT_EQ(r.procName, u"sp_x");
    EXPECT_TRUE(r.params.empty());
}

TEST(RpcRequest, CharacterParametersCarryNoCollationInTds70)
{
    // TDS 7.0 (SQL Server 7.0) had no collations: a character TYPE_INFO ends with its length.
    Bytes b = {0x0D, 0x00};
    append(b, utf16(u"sp_executesql"));
    append(b, {0x00, 0x00}); // option flags
    append(b, {0x00,         // name: none
               0x00,         // status: by value
               0xE7, 0x10, 0x00, // NVARCHAR, max 16 bytes, no collation
               0x06, 0x00}); // 6 bytes
    append(b, utf16(u"abc"));
    append(b, {0x00, 0x00,
               0x63,             // NTEXT
               0x00, 0x10, 0, 0, // max length, no collation
               0x04, 0, 0, 0});  // 4 bytes
    append(b, utf16(u"de"));
    const RpcRequest r = parseRpcRequest(b, TdsVersion::V7_0);
    ASSERT_EQ(r.params.size(), 2u);
    EXPECT_EQ(std::get<sim::SharedText>(r.params[0].value).str(), u"abc");
    EXPECT_EQ(std::get<sim::SharedText>(r.params[1].value).str(), u"de");
    // The same bytes read as 7.1 take the value's length for a collation and go wrong.
    EXPECT_THROW(parseRpcRequest(b, TdsVersion::V7_1), ProtocolError);
}

TEST(RpcRequest, MalformedRequestsAreProtocolErrors)
{
    const Bytes good = executeSqlById();
    struct Case
    {
        const char *name;
        Bytes bytes;
    };
    Bytes truncated(good.begin(), good.end() - 3);
    Bytes badIntLength = allHeaders;
    append(badIntLength, {0xFF, 0xFF, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x26, 0x03, 0x03, 1, 2, 3});
    Bytes valueBeyondMax = allHeaders;
    append(valueBeyondMax, {0xFF, 0xFF, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE7, 0x02, 0x00, 0x09, 0x04, 0xD0, 0x00, 0x34,
                            0x04, 0x00, 'a', 0, 'b', 0});
    Bytes plpChunkBeyondEnd = allHeaders;
    append(plpChunkBeyondEnd, {0xFF, 0xFF, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE7, 0xFF, 0xFF, 0x09, 0x04, 0xD0, 0x00, 0x34,
                               0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'});
    const Case cases[] = {
        {"truncated", truncated},
        {"INTN of 3 bytes", badIntLength},
        {"value longer than its type", valueBeyondMax},
        {"PLP chunk beyond the message", plpChunkBeyondEnd},
        {"no procedure at all", allHeaders},
    };
    for (const Case &c : cases)
        EXPECT_THROW(parseRpcRequest(c.bytes, TdsVersion::V7_4), ProtocolError) << c.name;
}

TEST(RpcRequest, ReturnStatus)
{
    ByteWriter out;
    writeReturnStatus(out, 8134);
    EXPECT_EQ(out.take(), (Bytes{0x79,                      // RETURNSTATUS
                                 0xC6, 0x1F, 0x00, 0x00})); // 8134, little-endian
}

TEST(RpcRequest, ReturnValuesInTheTypesTheyCameIn)
{
    RpcParam intParam;
    intParam.name = u"@o";
    intParam.status = 0x01;
    intParam.type = ParamType{0x26, 4, false, {}};
    ByteWriter v74;
    writeReturnValue(v74, TdsVersion::V7_4, 3, intParam, Value(int64_t(42)));
    EXPECT_EQ(v74.take(), (Bytes{
                              0xAC,                   // RETURNVALUE
                              0x03, 0x00,             // ordinal 3
                              0x02, '@', 0, 'o', 0,   // name "@o"
                              0x01,                   // status: output parameter
                              0x00, 0x00, 0x00, 0x00, // user type (four bytes from 7.2 on)
                              0x01, 0x00,             // flags: nullable
                              0x26, 0x04,             // INTN of 4
                              0x04, 0x2A, 0, 0, 0,    // 42
                          }));
    ByteWriter v71;
    writeReturnValue(v71, TdsVersion::V7_1, 1, intParam, Value());
    EXPECT_EQ(v71.take(), (Bytes{
                              0xAC, 0x01, 0x00, 0x02, '@', 0, 'o', 0, 0x01,
                              0x00, 0x00, // user type (two bytes in 7.1)
                              0x01, 0x00, 0x26, 0x04,
                              0x00,       // NULL: length 0
                          }));

    RpcParam text;
    text.name = u"@s";
    text.status = 0x01;
    text.type = ParamType{0xE7, 4, false, {0x09, 0x04, 0xD0, 0x00, 0x34}};
    ByteWriter cut;
    writeReturnValue(cut, TdsVersion::V7_4, 0, text, Value(std::u16string(u"xyz")));
    EXPECT_EQ(cut.take(), (Bytes{
                              0xAC, 0x00, 0x00, 0x02, '@', 0, 's', 0, 0x01, 0, 0, 0, 0, 0x01, 0x00,
                              0xE7, 0x04, 0x00,             // NVARCHAR of 4 bytes
                              0x09, 0x04, 0xD0, 0x00, 0x34, // collation as sent
                              0x04, 0x00, 'x', 0, 'y', 0,   // cut to two characters
                          }));

    RpcParam bit;
    bit.name = u"@f";
    bit.type = ParamType{0x68, 1, false, {}};
    ByteWriter flag;
    writeReturnValue(flag, TdsVersion::V7_4, 2, bit, Value(int64_t(5)));
    EXPECT_EQ(flag.take(), (Bytes{0xAC, 0x02, 0x00, 0x02, '@', 0, 'f', 0, 0x01, 0, 0, 0, 0, 0x01, 0x00,
                                  0x68, 0x01, // BITN
                                  0x01, 0x01}));
}
