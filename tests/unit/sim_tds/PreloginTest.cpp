#include "sim/tds/Prelogin.h"
#include "sim/tds/ProtocolError.h"

#include "RawClient.h"

#include <gtest/gtest.h>

using namespace sim::tds;
using Bytes = std::vector<uint8_t>;

TEST(Prelogin, ReadsTheClientsOptions)
{
    const PreloginRequest r = parsePrelogin(simtest::buildPrelogin(Encryption::Req));
    ASSERT_TRUE(r.encryption.has_value());
    EXPECT_EQ(*r.encryption, Encryption::Req);
    EXPECT_TRUE(r.instance.empty());
    EXPECT_TRUE(r.hasMars);
}

TEST(Prelogin, AnswerSaysEncryptionIsNotSupported)
{
    PreloginAnswer a;
    a.versionMajor = 8;
    a.versionMinor = 0;
    a.versionBuild = 2039;
    a.includeMars = true;
    const Bytes expected = {
        0x00, 0x00, 0x1A, 0x00, 0x06, // VERSION at 26, 6 bytes
        0x01, 0x00, 0x20, 0x00, 0x01, // ENCRYPTION at 32, 1 byte
        0x02, 0x00, 0x21, 0x00, 0x01, // INSTOPT at 33, 1 byte
        0x03, 0x00, 0x22, 0x00, 0x00, // THREADID at 34, empty
        0x04, 0x00, 0x22, 0x00, 0x01, // MARS at 34, 1 byte
        0xFF,                         // end of the table
        0x08, 0x00, 0x07, 0xF7, 0x00, 0x00, // version 8.0, build 2039, sub-build 0
        0x02,                         // ENCRYPT_NOT_SUP
        0x00,                         // instance matches
        0x00,                         // MARS off
    };
    EXPECT_EQ(buildPreloginResponse(a), expected);
    // The answer reads back as a PRELOGIN of its own.
    EXPECT_EQ(*parsePrelogin(expected).encryption, Encryption::NotSup);
}

TEST(Prelogin, MalformedTablesAreProtocolErrors)
{
    struct Case
    {
        const char *what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"no terminator", {0x00, 0x00, 0x05, 0x00, 0x00}},
        {"truncated entry", {0x01, 0x00}},
        {"option beyond the message", {0x01, 0x00, 0x06, 0x00, 0x09, 0xFF}},
        {"empty encryption option", {0x01, 0x00, 0x06, 0x00, 0x00, 0xFF}},
        {"offset wraps past the end", {0x00, 0xFF, 0xFF, 0x00, 0x02, 0xFF}},
    };
    for (const Case &c : cases)
        EXPECT_THROW(parsePrelogin(c.bytes), ProtocolError) << c.what;
}
