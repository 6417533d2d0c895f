// The TYPE_INFO and the ROW values of every type the simulator sends, against bytes built by hand
// from MS-TDS 2.2.5.4 to 2.2.5.6, in each TDS version's form; the transaction ENVCHANGEs; and the
// end of a procedure a batch called.

#include "sim/tds/BatchResponse.h"
#include "sim/tds/ColumnEncoding.h"
#include "sim/tds/TdsVersion.h"
#include "sim/tds/Tokens.h"
#include "sim/values/DateTime2.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

using namespace sim;
using namespace sim::tds;
using Bytes = std::vector<uint8_t>;

namespace {

struct Encoded
{
    const char *name;
    uint32_t version;
    ColumnType type;
    Value value;
    Bytes typeInfo; // after the flags of COLMETADATA
    Bytes row;      // the value in a ROW
};

void PrintTo(const Encoded &e, std::ostream *os) { *os << e.name; }

class TypeEncodingTest : public testing::TestWithParam<Encoded>
{
};

// A column's COLMETADATA entry from its TYPE_INFO on: the column is named "c".
Bytes metadataAfterFlags(const Bytes &all, uint32_t version)
{
    const size_t head = 1 + 2 + (hasLongCounts(version) ? 4 : 2) + 2; // token, count, user type, flags
    Bytes b(all.begin() + std::ptrdiff_t(head), all.end() - 3);        // without the name: 1, 'c', 0
    return b;
}

} // namespace

TEST_P(TypeEncodingTest, TypeInfoAndValue)
{
    const Encoded &e = GetParam();
    ResultSet rs;
    rs.columns = {{"c", e.type}};
    rs.rows = {{e.value}};
    const std::vector<WireColumn> columns = wireColumns(rs, e.version);
    ByteWriter meta;
    TokenWriter(e.version, meta).colMetadata(columns);
    EXPECT_EQ(metadataAfterFlags(meta.take(), e.version), e.typeInfo);
    ByteWriter row;
    TokenWriter(e.version, row).plainRow(columns, rs.rows[0]);
    Bytes expected{0xD1}; // ROW
    expected.insert(expected.end(), e.row.begin(), e.row.end());
    EXPECT_EQ(row.take(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryType, TypeEncodingTest,
    testing::Values(
        Encoded{"TinyInt", TdsVersion::V7_4, {ColumnType::TinyInt, 0, false}, int64_t(200),
                {0x30},   // INT1
                {0xC8}},  // 200
        Encoded{"NullableBit", TdsVersion::V7_4, {ColumnType::Bit, 0, true}, int64_t(1),
                {0x68, 0x01},  // BITN of 1
                {0x01, 0x01}}, // length 1, true
        Encoded{"Real", TdsVersion::V7_4, {ColumnType::Real, 0, false}, 0.5,
                {0x3B},                    // FLT4
                {0x00, 0x00, 0x00, 0x3F}}, // 0.5f, little-endian
        Encoded{"NullableFloat", TdsVersion::V7_4, {ColumnType::Float, 0, true}, 1.5,
                {0x6D, 0x08},                                          // FLTN of 8
                {0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F}}, // length 8, 1.5
        Encoded{"Decimal", TdsVersion::V7_4, {ColumnType::Decimal, 0, false, 10, 2}, BoxedDecimal(DecimalValue{-12345, 2}),
                {0x6A, 0x09, 0x0A, 0x02},                                     // DECIMALN, 9 bytes at most, precision 10, scale 2
                {0x09, 0x00, 0x39, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, // length 9, sign 0 (negative), 12345
        Encoded{"Money", TdsVersion::V7_4, {ColumnType::Money, 0, false}, BoxedDecimal(DecimalValue{123456, 4}),
                {0x3C},                                            // MONEY
                {0x00, 0x00, 0x00, 0x00, 0x40, 0xE2, 0x01, 0x00}}, // high half 0, then low half 123456
        Encoded{"NullableSmallMoney", TdsVersion::V7_4, {ColumnType::SmallMoney, 0, true}, BoxedDecimal(DecimalValue{-10000, 4}),
                {0x6E, 0x04},                    // MONEYN of 4
                {0x04, 0xF0, 0xD8, 0xFF, 0xFF}}, // length 4, -10000
        Encoded{"SmallDateTime", TdsVersion::V7_4, {ColumnType::SmallDateTime, 0, false}, DateTimeValue{2, 300 * 60 * 61},
                {0x3A},                    // DATETIM4
                {0x02, 0x00, 0x3D, 0x00}}, // day 2, minute 61
        Encoded{"Guid", TdsVersion::V7_4, {ColumnType::UniqueIdentifier, 0, true},
                BoxedGuid(GuidValue{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}),
                {0x24, 0x10},                                                               // GUIDTYPE of 16
                {0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},             // length 16, the bytes as held
        Encoded{"Date", TdsVersion::V7_4, {ColumnType::Date, 0, true}, makeDateTime2(1, 1, 3),
                {0x28},                    // DATEN: no length in TYPE_INFO
                {0x03, 0x02, 0x00, 0x00}}, // length 3, day 2 after 0001-01-01
        Encoded{"Time3", TdsVersion::V7_4, {ColumnType::Time, 0, true, 0, 3}, DateTime2Value{15 * TicksPerSecond + 2'500'000},
                {0x29, 0x03},                    // TIMEN, scale 3
                {0x04, 0x92, 0x3B, 0x00, 0x00}}, // length 4, 15250 milliseconds
        Encoded{"DateTime2Of7", TdsVersion::V7_4, {ColumnType::DateTime2, 0, true, 0, 7}, makeDateTime2(1, 1, 2, 0, 0, 0, 1),
                {0x2A, 0x07},                                            // DATETIME2N, scale 7
                {0x08, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}}, // length 8: time 1 (5 bytes), day 1 (3 bytes)
        Encoded{"DateTimeOffset0", TdsVersion::V7_4, {ColumnType::DateTimeOffset, 0, true, 0, 0},
                BoxedDateTimeOffset(DateTimeOffsetValue{makeDateTime2(1, 1, 1, 0, 0, 1).ticks, -90}),
                {0x2B, 0x00},                                      // DATETIMEOFFSETN, scale 0
                {0x08, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA6, 0xFF}}, // length 8: 1 s (3 bytes), day 0, offset -90
        Encoded{"DateBefore73IsText", TdsVersion::V7_2, {ColumnType::Date, 0, true}, makeDateTime2(2024, 5, 1),
                {0xE7, 0x14, 0x00, 0x09, 0x04, 0xD0, 0x00, 0x34}, // NVARCHAR(10), collation
                {0x14, 0x00, '2', 0, '0', 0, '2', 0, '4', 0, '-', 0, '0', 0, '5', 0, '-', 0, '0', 0, '1', 0}},
        Encoded{"NVarCharMax", TdsVersion::V7_2, {ColumnType::NVarChar, ColumnType::Max, true}, std::u16string(u"ab"),
                {0xE7, 0xFF, 0xFF, 0x09, 0x04, 0xD0, 0x00, 0x34}, // NVARCHAR, 0xFFFF: a PLP type
                {0x04, 0, 0, 0, 0, 0, 0, 0,                         // PLP total length 4
                 0x04, 0, 0, 0, 'a', 0, 'b', 0,                     // a chunk of 4
                 0x00, 0, 0, 0}},                                   // terminator
        Encoded{"NVarCharMaxBefore72IsNText", TdsVersion::V7_1, {ColumnType::NVarChar, ColumnType::Max, true}, std::u16string(u"a"),
                {0x63, 0xFE, 0xFF, 0xFF, 0x7F, 0x09, 0x04, 0xD0, 0x00, 0x34, // NTEXT of 2^31-2, collation
                 0x00, 0x00},                                               // table name: an empty US_VARCHAR
                {0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,      // text pointer of 16
                 0, 0, 0, 0, 0, 0, 0, 0,                                    // timestamp
                 0x02, 0, 0, 0, 'a', 0}},                                   // 2 bytes of data
        Encoded{"NullNTextFrom72", TdsVersion::V7_4, {ColumnType::NText, 0, true}, Value(),
                {0x63, 0xFE, 0xFF, 0xFF, 0x7F, 0x09, 0x04, 0xD0, 0x00, 0x34, // NTEXT, collation
                 0x00},                                                     // table name: no parts
                {0x00}},                                                    // NULL: no text pointer
        Encoded{"Xml", TdsVersion::V7_4, {ColumnType::Xml, 0, true}, std::u16string(u"<a/>"),
                {0xF1, 0x00}, // XML, no schema
                {0x08, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0, '<', 0, 'a', 0, '/', 0, '>', 0, 0, 0, 0, 0}},
        Encoded{"VariantOfInt", TdsVersion::V7_4, {ColumnType::SqlVariant, 0, true}, int64_t(3),
                {0x62, 0x49, 0x1F, 0x00, 0x00},                      // SSVARIANT of 8009
                {0x06, 0, 0, 0, 0x38, 0x00, 0x03, 0x00, 0x00, 0x00}}, // 6 bytes: INT4, no properties, 3
        Encoded{"VariantOfText", TdsVersion::V7_4, {ColumnType::SqlVariant, 0, true}, std::u16string(u"ok"),
                {0x62, 0x49, 0x1F, 0x00, 0x00},
                {0x0D, 0, 0, 0, 0xE7, 0x07, 0x09, 0x04, 0xD0, 0x00, 0x34, 0x40, 0x1F, // NVARCHAR, 7 bytes: collation, 8000
                 'o', 0, 'k', 0}},
        Encoded{"BigIntIn70IsDecimal", TdsVersion::V7_0, {ColumnType::BigInt, 0, false}, int64_t(-2),
                {0x6A, 0x09, 0x13, 0x00},                                     // DECIMALN(19, 0)
                {0x09, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, // negative 2
        Encoded{"NVarCharIn70HasNoCollation", TdsVersion::V7_0, {ColumnType::NVarChar, 2, false}, std::u16string(u"x"),
                {0xE7, 0x04, 0x00},      // NVARCHAR(2): no collation in 7.0
                {0x02, 0x00, 'x', 0}}),
    [](const auto &info) { return testsupport::CaseName(info.param.name); });

TEST(TypeEncoding, TransactionEnvChanges)
{
    ByteWriter out;
    TokenWriter w(TdsVersion::V7_2, out);
    w.envChangeBytes(EnvChangeType::BeginTransaction, {1, 2, 3, 4, 5, 6, 7, 8}, {});
    w.envChangeBytes(EnvChangeType::CommitTransaction, {}, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(out.take(), (Bytes{
                              0xE3, 0x0B, 0x00,                   // ENVCHANGE, length 11
                              0x08,                               // type 8: begin transaction
                              0x08, 1, 2, 3, 4, 5, 6, 7, 8,       // new value: the 8-byte descriptor
                              0x00,                               // old value: none
                              0xE3, 0x0B, 0x00,                   // ENVCHANGE, length 11
                              0x09,                               // type 9: commit
                              0x00,                               // new value: none
                              0x08, 1, 2, 3, 4, 5, 6, 7, 8,       // old value: the descriptor
                          }));
}

TEST(TypeEncoding, TransactionEnvChangesOnlyFrom72AndAProcedureEndInABatch)
{
    BatchOutcome o;
    StatementOutcome begin;
    EnvChange e;
    e.type = EnvChange::BeginTransaction;
    e.newBytes = {1, 0, 0, 0, 0, 0, 0, 0};
    begin.envChanges.push_back(e);
    o.statements.push_back(begin);
    StatementOutcome end;
    end.procedureStatus = 7;
    o.statements.push_back(end);
    auto produce = [&](uint32_t version) {
        BatchResponse r(o, version, u"S");
        ByteWriter out;
        r.produce(out, 1 << 20);
        return out.take();
    };
    const Bytes done71 = {0xFD, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}; // DONE_MORE, 4-byte count
    const Bytes end71 = {0x79, 0x07, 0x00, 0x00, 0x00,                           // RETURNSTATUS 7
                         0xFE, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00};  // DONEPROC, final, EXECUTE
    Bytes expected71 = done71;
    expected71.insert(expected71.end(), end71.begin(), end71.end());
    EXPECT_EQ(produce(TdsVersion::V7_1), expected71); // no ENVCHANGE 8 before 7.2
    const Bytes got72 = produce(TdsVersion::V7_2);
    ASSERT_GE(got72.size(), 13u);
    EXPECT_EQ(Bytes(got72.begin(), got72.begin() + 4), (Bytes{0xE3, 0x0B, 0x00, 0x08}));
}
