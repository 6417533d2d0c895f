#include "sim/tds/Login7.h"
#include "sim/tds/ProtocolError.h"
#include "sim/tds/TdsVersion.h"

#include "RawClient.h"

#include <gtest/gtest.h>

using namespace sim::tds;
using Bytes = std::vector<uint8_t>;

TEST(Login7, PasswordIsNibbleSwappedAndXoredWithA5)
{
    // 'a' = 0x0061: 0x61 swapped is 0x16, ^0xA5 = 0xB3; 0x00 ^ 0xA5 = 0xA5.
    const Bytes hidden = {0xB3, 0xA5};
    EXPECT_EQ(decodeLoginPassword(hidden.data(), 2), u"a");
    const std::u16string word = u"Pässwörд1"; // Latin-1 and Cyrillic survive the round trip
    const Bytes encoded = encodeLoginPassword(word);
    EXPECT_EQ(decodeLoginPassword(encoded.data(), encoded.size()), word);
}

TEST(Login7, ReadsEveryFieldThatTheServerUses)
{
    simtest::ClientLogin c;
    c.user = u"webuser";
    c.password = u"s3cr\u00e9t";
    c.host = u"DESK-7";
    c.app = u"Tarnwick";
    c.database = u"pubs";
    c.pid = 31337;
    c.packetSize = 8192;
    for (uint32_t version : {TdsVersion::V7_1, TdsVersion::V7_4}) {
        c.tdsVersion = version;
        const Login7 l = parseLogin7(simtest::buildLogin7(c));
        EXPECT_EQ(l.tdsVersion, version);
        EXPECT_EQ(l.userName, u"webuser");
        EXPECT_EQ(l.password, u"s3cr\u00e9t");
        EXPECT_EQ(l.hostName, u"DESK-7");
        EXPECT_EQ(l.appName, u"Tarnwick");
        EXPECT_EQ(l.database, u"pubs");
        EXPECT_EQ(l.serverName, u"127.0.0.1");
        EXPECT_EQ(l.clientInterface, u"ODBC");
        EXPECT_EQ(l.clientPid, 31337u);
        EXPECT_EQ(l.packetSize, 8192u);
        EXPECT_FALSE(l.integratedSecurity);
    }
}

TEST(Login7, CarriesTheSspiTokenOfAnIntegratedLogin)
{
    for (size_t size : {size_t(1), size_t(1200), size_t(0xFFFE), size_t(70000)}) {
        simtest::ClientLogin c;
        c.integrated = true;
        c.user.clear();
        c.password.clear();
        for (size_t i = 0; i < size; ++i)
            c.sspi.push_back(uint8_t(i * 7));
        // From 0xFFFF bytes on, the short length says 0xFFFF and cbSSPILong holds the length.
        const Login7 l = parseLogin7(simtest::buildLogin7(c));
        EXPECT_TRUE(l.integratedSecurity) << size;
        EXPECT_EQ(l.sspi, c.sspi) << size;
        EXPECT_TRUE(l.userName.empty());
    }
    // The flag alone, without a token, is an integrated login too (its token is missing).
    simtest::ClientLogin flagOnly;
    flagOnly.integrated = true;
    const Login7 l = parseLogin7(simtest::buildLogin7(flagOnly));
    EXPECT_TRUE(l.integratedSecurity);
    EXPECT_TRUE(l.sspi.empty());

    // A long length that points past the message.
    simtest::ClientLogin big;
    big.integrated = true;
    big.sspi.assign(70000, 0x60);
    Bytes b = simtest::buildLogin7(big);
    b[90] = 0xFF; // cbSSPILong 70000 (0x00011170) becomes 0x0001FFFF: beyond the message
    b[91] = 0xFF;
    EXPECT_THROW(parseLogin7(b), ProtocolError);
}

TEST(Login7, MalformedMessagesAreProtocolErrors)
{
    const Bytes good = simtest::buildLogin7({});
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        size_t i = at;
        for (uint8_t v : bytes)
            b[i++] = v;
        return b;
    };
    struct Case
    {
        const char *what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"shorter than the fixed part", Bytes(good.begin(), good.begin() + 60)},
        {"length field beyond the message", with(0, {0xFF, 0xFF, 0x00, 0x00})},
        {"length field below the fixed part", with(0, {0x10, 0x00, 0x00, 0x00})},
        {"user name beyond the message", with(40, {0xF0, 0x0F, 0x10, 0x00})},
        {"host name too long", with(38, {0xFF, 0x7F})},
        {"password beyond the message", with(44, {0x00, 0x01, 0x7F, 0x00})},
        {"SSPI beyond the message", with(78, {0x00, 0x01, 0x00, 0x40})},
    };
    for (const Case &c : cases)
        EXPECT_THROW(parseLogin7(c.bytes), ProtocolError) << c.what;
}

TEST(TdsVersion, NegotiatesTheHighestBothSpeak)
{
    struct Case
    {
        uint32_t client, server, expected;
    };
    const Case cases[] = {
        {TdsVersion::V7_4, TdsVersion::V7_1, TdsVersion::V7_1}, // an old server answers 7.1
        {TdsVersion::V7_4, TdsVersion::V7_4, TdsVersion::V7_4},
        {TdsVersion::V7_1, TdsVersion::V7_4, TdsVersion::V7_1},
        {TdsVersion::V7_2, TdsVersion::V7_4, TdsVersion::V7_2},
        {TdsVersion::V7_3B, TdsVersion::V7_4, TdsVersion::V7_3B},
        {0x71000000, TdsVersion::V7_4, TdsVersion::V7_1},      // early 7.1 clients
        {0x75000000, TdsVersion::V7_4, TdsVersion::V7_4},      // a newer client
        {TdsVersion::V7_0, TdsVersion::V7_4, TdsVersion::V7_0}, // SQL Server 7.0's clients
        {TdsVersion::V7_0, TdsVersion::V7_1, TdsVersion::V7_0},
        {0x42000000, TdsVersion::V7_4, 0},                      // 4.2 is not served (its password in clear)
    };
    for (const Case &c : cases)
        EXPECT_EQ(negotiateTdsVersion(c.client, c.server), c.expected) << std::hex << c.client;
}
