#include "sim/tds/ProtocolError.h"
#include "sim/tds/SqlBatch.h"
#include "sim/tds/TdsVersion.h"

#include "RawClient.h"

#include <gtest/gtest.h>

using namespace sim::tds;
using Bytes = std::vector<uint8_t>;

TEST(SqlBatch, TextBehindAllHeadersFrom72On)
{
    EXPECT_EQ(parseSqlBatch(simtest::buildBatch(u"select 1", TdsVersion::V7_4), TdsVersion::V7_4), u"select 1");
    EXPECT_EQ(parseSqlBatch(simtest::buildBatch(u"select 1", TdsVersion::V7_1), TdsVersion::V7_1), u"select 1");
    // A client answered 7.1 that still sends ALL_HEADERS is understood.
    EXPECT_EQ(parseSqlBatch(simtest::buildBatch(u"kill 5", TdsVersion::V7_4), TdsVersion::V7_1), u"kill 5");
    EXPECT_EQ(parseSqlBatch({}, TdsVersion::V7_1), u"");
}

TEST(SqlBatch, MalformedBatchesAreProtocolErrors)
{
    struct Case
    {
        const char *what;
        Bytes bytes;
        uint32_t version;
    };
    const Case cases[] = {
        {"odd number of text bytes", {'a', 0, 'b'}, TdsVersion::V7_1},
        {"no ALL_HEADERS", {}, TdsVersion::V7_4},
        {"ALL_HEADERS longer than the message", {0x40, 0, 0, 0, 'a', 0}, TdsVersion::V7_4},
        {"ALL_HEADERS shorter than its length field", {0x02, 0, 0, 0}, TdsVersion::V7_4},
        {"header longer than ALL_HEADERS", {0x0A, 0, 0, 0, 0x20, 0, 0, 0, 0x02, 0}, TdsVersion::V7_4},
        {"header shorter than its own fields", {0x0A, 0, 0, 0, 0x02, 0, 0, 0, 0x02, 0}, TdsVersion::V7_4},
    };
    for (const Case &c : cases)
        EXPECT_THROW(parseSqlBatch(c.bytes, c.version), ProtocolError) << c.what;
}
