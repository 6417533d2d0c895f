// RPC messages with several calls, the separators between them, parameters of the types after
// the first ones, ALL_HEADERS from a 7.1 client, and the transaction manager requests, against
// bytes built by hand from MS-TDS 2.2.6.6, 2.2.5.5 and 2.2.6.9.

#include "sim/tds/ProtocolError.h"
#include "sim/tds/RpcRequest.h"
#include "sim/tds/TdsVersion.h"
#include "sim/tds/TransactionRequest.h"
#include "sim/values/DateTime2.h"

#include <gtest/gtest.h>

using namespace sim;
using namespace sim::tds;
using Bytes = std::vector<uint8_t>;

namespace {

void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

const Bytes allHeaders = {
    0x16, 0, 0, 0,          // ALL_HEADERS: 22 bytes in all
    0x12, 0, 0, 0,          // header of 18 bytes
    0x02, 0x00,             // transaction descriptor
    0, 0, 0, 0, 0, 0, 0, 0, // descriptor
    0x01, 0, 0, 0,          // outstanding requests
};

// sp_execute (id 12) of handle n, as one call.
Bytes executeCall(uint8_t handle)
{
    return {0xFF, 0xFF, 0x0C, 0x00, // procedure id 12
            0x00, 0x00,             // option flags
            0x00, 0x00,             // a parameter without a name, by value
            0x26, 0x04, 0x04, handle, 0, 0, 0}; // INTN(4) = handle
}

Value parameterValue(const Bytes &typeAndValue)
{
    Bytes b = allHeaders;
    append(b, {0xFF, 0xFF, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}); // sp_executesql, one unnamed parameter by value
    append(b, typeAndValue);
    const RpcRequest r = parseRpcRequest(b, TdsVersion::V7_4);
    EXPECT_EQ(r.params.size(), 1u);
    return r.params.empty() ? Value() : r.params[0].value;
}

} // namespace

TEST(RpcCalls, SeveralCallsInOneMessage)
{
    Bytes b = allHeaders;
    append(b, executeCall(1));
    b.push_back(0x80); // BatchFlag
    append(b, executeCall(2));
    b.push_back(0xFE); // NoExecFlag: the next call is answered, not run
    append(b, executeCall(3));
    const std::vector<RpcRequest> calls = parseRpcRequests(b, TdsVersion::V7_4);
    ASSERT_EQ(calls.size(), 3u);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].procId, 12);
        EXPECT_EQ(std::get<int64_t>(calls[i].params.at(0).value), int64_t(i + 1));
    }
    EXPECT_FALSE(calls[1].noExec);
    EXPECT_TRUE(calls[2].noExec);
    // Before 7.2 the separator is 0xFF, and a separator may end the message.
    Bytes old;
    append(old, executeCall(4));
    old.push_back(0xFF);
    append(old, executeCall(5));
    old.push_back(0xFF);
    EXPECT_EQ(parseRpcRequests(old, TdsVersion::V7_1).size(), 2u);
}

TEST(RpcCalls, AllHeadersFromA71ClientAndAnUnknownTypeThatStopsTheReading)
{
    Bytes withHeaders = allHeaders;
    append(withHeaders, executeCall(9));
    const RpcRequest r = parseRpcRequest(withHeaders, TdsVersion::V7_1); // a 7.2 client answered 7.1
    EXPECT_EQ(r.procId, 12);
    EXPECT_EQ(std::get<int64_t>(r.params.at(0).value), 9);

    Bytes unknown = allHeaders;
    append(unknown, executeCall(1));
    append(unknown, {0x02, '@', 0, 'x', 0, 0x00, 0x99, 0x01, 0x02}); // @x of type 0x99, and bytes no one can read
    const std::vector<RpcRequest> calls = parseRpcRequests(unknown, TdsVersion::V7_4);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].unknownType);
    EXPECT_EQ(calls[0].unknownType->ordinal, 2u);
    EXPECT_EQ(calls[0].unknownType->name, u"@x");
    EXPECT_EQ(calls[0].unknownType->type, 0x99);
}

TEST(RpcCalls, ParametersOfTheLaterTypes)
{
    // DECIMALN: 5 bytes at most, precision 9, scale 2; value: length 5, positive, 12345.
    const Value d = parameterValue({0x6A, 0x05, 0x09, 0x02, 0x05, 0x01, 0x39, 0x30, 0x00, 0x00});
    EXPECT_EQ(std::get<BoxedDecimal>(d).get(), (DecimalValue{12345, 2}));
    // MONEYN of 8: high half 0, low half 50000 (5.0000).
    const Value m = parameterValue({0x6E, 0x08, 0x08, 0x00, 0x00, 0x00, 0x00, 0x50, 0xC3, 0x00, 0x00});
    EXPECT_EQ(std::get<BoxedDecimal>(m).get(), (DecimalValue{50000, 4}));
    // GUIDTYPE of 16.
    const Value g = parameterValue({0x24, 0x10, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(std::get<BoxedGuid>(g).get().bytes[15], 16);
    // DATEN: length 3, day 2.
    EXPECT_EQ(std::get<DateTime2Value>(parameterValue({0x28, 0x03, 0x02, 0x00, 0x00})).ticks, 2 * TicksPerDay);
    // TIMEN scale 0: length 3, 61 seconds.
    EXPECT_EQ(std::get<DateTime2Value>(parameterValue({0x29, 0x00, 0x03, 0x3D, 0x00, 0x00})).ticks, 61 * TicksPerSecond);
    // DATETIME2N scale 7: 8 bytes, 5 of time (10 ticks), 3 of day (1).
    EXPECT_EQ(std::get<DateTime2Value>(parameterValue({0x2A, 0x07, 0x08, 0x0A, 0, 0, 0, 0, 0x01, 0, 0})).ticks, TicksPerDay + 10);
    // DATETIMEOFFSETN scale 7: 10 bytes, then the offset +60.
    const Value o = parameterValue({0x2B, 0x07, 0x0A, 0, 0, 0, 0, 0, 0x01, 0, 0, 0x3C, 0x00});
    EXPECT_EQ(std::get<BoxedDateTimeOffset>(o).get(), (DateTimeOffsetValue{TicksPerDay, 60}));
    // SSVARIANT of 8009: 6 bytes, INT4 with no properties, 7.
    EXPECT_EQ(std::get<int64_t>(parameterValue({0x62, 0x49, 0x1F, 0, 0, 0x06, 0, 0, 0, 0x38, 0x00, 0x07, 0, 0, 0})), 7);
    // The old VARCHAR of one-byte lengths, with its collation: 'hi'.
    EXPECT_EQ(std::get<SharedText>(parameterValue({0x27, 0x0A, 0x09, 0x04, 0xD0, 0x00, 0x34, 0x02, 'h', 'i'})).str(), u"hi");
    // A NULL of the nullable forms: length 0.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(parameterValue({0x6A, 0x11, 0x26, 0x04, 0x00})));
    // A decimal of a precision beyond 38 is malformed.
    EXPECT_THROW(parameterValue({0x6A, 0x11, 0x27, 0x00, 0x00}), ProtocolError);
}

TEST(RpcCalls, ReturnValuesOfTheLaterTypes)
{
    RpcParam p;
    p.name = u"@d";
    p.status = 0x01;
    p.type = ParamType{0x6A, 5, false, {}, 9, 2};
    ByteWriter out;
    writeReturnValue(out, TdsVersion::V7_4, 1, p, BoxedDecimal(DecimalValue{-150, 2}));
    EXPECT_EQ(out.take(), (Bytes{0xAC, 0x01, 0x00, 0x02, '@', 0, 'd', 0, 0x01, // RETURNVALUE, ordinal 1, "@d", output
                                 0, 0, 0, 0, 0x01, 0x00,                        // user type, flags: nullable
                                 0x6A, 0x05, 0x09, 0x02,                        // DECIMALN of 5, precision 9, scale 2
                                 0x05, 0x00, 0x96, 0x00, 0x00, 0x00}));         // length 5, negative, 150
    p.name = u"@t";
    p.type = ParamType{0x2A, 0, false, {}, 0, 3};
    ByteWriter t;
    writeReturnValue(t, TdsVersion::V7_4, 0, p, DateTime2Value{TicksPerDay + 10'000});
    EXPECT_EQ(t.take(), (Bytes{0xAC, 0x00, 0x00, 0x02, '@', 0, 't', 0, 0x01, 0, 0, 0, 0, 0x01, 0x00,
                               0x2A, 0x03,                                    // DATETIME2N, scale 3
                               0x07, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00})); // 7 bytes: 1 ms (4), day 1 (3)
}

TEST(RpcCalls, TransactionManagerRequests)
{
    Bytes begin = allHeaders;
    append(begin, {0x05, 0x00,      // TM_BEGIN_XACT
                   0x04,            // isolation: serializable
                   0x04, 't', 0, 'x', 0}); // name "tx" (B_VARBYTE of 4)
    TransactionRequest r = parseTransactionRequest(begin, TdsVersion::V7_4);
    EXPECT_EQ(r.kind, TransactionRequest::Begin);
    EXPECT_EQ(r.isolation, 4);
    EXPECT_EQ(r.name, u"tx");

    Bytes commit = allHeaders;
    append(commit, {0x07, 0x00, // TM_COMMIT_XACT
                    0x00,       // no name
                    0x01,       // fBeginXact: a new transaction after it
                    0x02,       // read committed
                    0x00});     // no name
    r = parseTransactionRequest(commit, TdsVersion::V7_4);
    EXPECT_EQ(r.kind, TransactionRequest::Commit);
    EXPECT_TRUE(r.beginAfter);
    EXPECT_EQ(r.newIsolation, 2);

    Bytes dtc = allHeaders;
    append(dtc, {0x00, 0x00, 0x00, 0x00}); // TM_GET_DTC_ADDRESS, an empty US_VARBYTE
    EXPECT_EQ(parseTransactionRequest(dtc, TdsVersion::V7_4).kind, TransactionRequest::GetDtcAddress);

    Bytes truncated = allHeaders;
    append(truncated, {0x05, 0x00});
    EXPECT_THROW(parseTransactionRequest(truncated, TdsVersion::V7_4), ProtocolError);
    Bytes oddName = allHeaders;
    append(oddName, {0x05, 0x00, 0x00, 0x03, 'a', 0, 'b'});
    EXPECT_THROW(parseTransactionRequest(oddName, TdsVersion::V7_4), ProtocolError);
}
