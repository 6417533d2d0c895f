// The server's TLS over real loopback sockets, with the fake engine behind it: the ENCRYPTION
// negotiation of PRELOGIN, the handshake inside PRELOGIN packets, the login or the whole session
// in TLS records, and clients that break the handshake.

#include "FakeEngine.h"
#include "RawClient.h"
#include "TlsClient.h"
#include "TokenScan.h"

#include "tests/support/TestCertificates.h"

#include "sim/net/Server.h"
#include "sim/tds/Prelogin.h"
#include "sim/tds/TdsVersion.h"
#include "sim/tds/Tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace sim;
using namespace sim::tds;
using namespace simtest;
using Bytes = std::vector<uint8_t>;

namespace {

const testsupport::TestCertificates &certificates()
{
    return testsupport::TestCertificates::get();
}

bool hasLoginAck(const std::optional<Message> &m)
{
    if (!m)
        return false;
    for (const auto &t : scanTokens(m->payload, TdsVersion::V7_4))
        if (t.type == Token::LoginAck)
            return true;
    return false;
}

class TlsSessionTest : public ::testing::Test
{
protected:
    void start(EncryptionSetting setting, const std::string &certificate = "server", net::Limits limits = {})
    {
        ASSERT_TRUE(certificates().ok());
        net::Options options;
        options.port = 0;
        options.tlsCertificate = certificates().file(certificate + ".pem");
        options.tlsKey = certificates().file(certificate + ".key");
        options.encryption = setting;
        options.limits = limits;
        m_server = std::make_unique<net::Server>(m_io, m_engine, options);
        m_server->start();
        port = m_server->port();
        m_thread = std::thread([this] { m_io.run(); });
    }
    void TearDown() override
    {
        if (!m_thread.joinable())
            return;
        asio::post(m_io, [this] {
            m_server->stop();
            m_io.stop();
        });
        m_thread.join();
    }

    static uint8_t answerTo(RawClient &client, uint8_t asked)
    {
        client.send(PacketType::Prelogin, buildPrelogin(asked));
        const auto answer = client.receive();
        EXPECT_TRUE(answer);
        return answer ? *parsePrelogin(answer->payload).encryption : 0xFF;
    }

    // The server still serves: a client that encrypts gets in.
    bool tlsClientGetsIn()
    {
        RawClient raw(port);
        if (answerTo(raw, Encryption::On) == Encryption::NotSup)
            return false;
        TlsClient tls(raw);
        if (!tls.handshake())
            return false;
        tls.send(PacketType::Login7, buildLogin7({}));
        return hasLoginAck(tls.receive());
    }

    uint16_t port = 0;

private:
    asio::io_context m_io;
    FakeEngine m_engine;
    std::unique_ptr<net::Server> m_server;
    std::thread m_thread;
};

bool contains(const Bytes &haystack, const Bytes &needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

} // namespace

TEST_F(TlsSessionTest, RequiredEncryptsTheWholeSession)
{
    start(EncryptionSetting::Required);
    testing::internal::CaptureStderr();
    RawClient raw(port);
    EXPECT_EQ(answerTo(raw, Encryption::Off), Encryption::Req);
    TlsClient tls(raw, certificates().file("ca.pem"));
    ASSERT_TRUE(tls.handshake());

    tls.send(PacketType::Login7, buildLogin7({}));
    EXPECT_TRUE(hasLoginAck(tls.receive()));
    tls.send(PacketType::SqlBatch, buildBatch(u"select rows 3", TdsVersion::V7_4));
    const auto rows = tls.receive();
    ASSERT_TRUE(rows);
    const auto t = scanTokens(rows->payload, TdsVersion::V7_4);
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[4].count, 3u);

    // Nothing of the login or the statement went out in clear.
    EXPECT_FALSE(contains(tls.wire, utf16le(u"WORKSTATION")));
    EXPECT_FALSE(contains(tls.wire, utf16le(u"select rows")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the whole session encrypted"), std::string::npos);
}

TEST_F(TlsSessionTest, OffEncryptsTheLoginOnlyUnlessTheClientAsks)
{
    start(EncryptionSetting::Off);
    {
        RawClient raw(port);
        EXPECT_EQ(answerTo(raw, Encryption::Off), Encryption::Off);
        TlsClient tls(raw);
        ASSERT_TRUE(tls.handshake());
        tls.send(PacketType::Login7, buildLogin7({}));
        // The answer to the login, and all after it, in clear.
        EXPECT_TRUE(hasLoginAck(raw.receive()));
        const auto rows = raw.batch(u"select rows 2");
        ASSERT_TRUE(rows);
        EXPECT_EQ(scanTokens(rows->payload, TdsVersion::V7_4).back().count, 2u);
    }
    {
        RawClient raw(port);
        EXPECT_EQ(answerTo(raw, Encryption::On), Encryption::On);
        TlsClient tls(raw);
        ASSERT_TRUE(tls.handshake());
        tls.send(PacketType::Login7, buildLogin7({}));
        EXPECT_TRUE(hasLoginAck(tls.receive()));
    }
    {
        // A client without TLS logs in in clear.
        RawClient raw(port);
        EXPECT_EQ(answerTo(raw, Encryption::NotSup), Encryption::NotSup);
        raw.send(PacketType::Login7, buildLogin7({}));
        EXPECT_TRUE(hasLoginAck(raw.receive()));
    }
}

TEST_F(TlsSessionTest, ALoginOfSeveralPacketsMayBeEncryptedWholeOrOnlyItsFirstPacket)
{
    start(EncryptionSetting::Off);
    testing::internal::CaptureStderr();
    // LOGIN7 in packets of 64 bytes, as a client may send it.
    const Bytes packets = framePackets(buildLogin7({}), PacketType::Login7, 64);
    ASSERT_GT(packets.size(), 128u);
    struct Case
    {
        const char *name;
        size_t sealed; // how many bytes of the packets go inside TLS; the rest in clear
        bool accepted;
    };
    for (const Case c : {Case{"the first packet (FreeTDS)", 64, true}, Case{"the whole message", packets.size(), true},
                         Case{"none", 0, false}}) {
        RawClient raw(port);
        EXPECT_EQ(answerTo(raw, Encryption::Off), Encryption::Off);
        TlsClient tls(raw);
        ASSERT_TRUE(tls.handshake());
        if (c.sealed > 0)
            tls.sendBytes(Bytes(packets.begin(), packets.begin() + long(c.sealed)));
        raw.sendRaw(Bytes(packets.begin() + long(c.sealed), packets.end()));
        if (c.accepted) {
            EXPECT_TRUE(hasLoginAck(raw.receive())) << c.name;
            const auto rows = raw.batch(u"select rows 1");
            ASSERT_TRUE(rows) << c.name;
            EXPECT_EQ(scanTokens(rows->payload, TdsVersion::V7_4).back().count, 1u);
        } else {
            EXPECT_FALSE(raw.receive()) << c.name;
            EXPECT_TRUE(raw.closedByServer()) << c.name;
        }
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("the login came in clear after the TLS handshake"), std::string::npos) << log;
}

TEST_F(TlsSessionTest, OnEncryptsWheneverTheClientCan)
{
    start(EncryptionSetting::On);
    for (uint8_t asked : {Encryption::Off, Encryption::On, Encryption::Req}) {
        RawClient raw(port);
        EXPECT_EQ(answerTo(raw, asked), Encryption::On) << int(asked);
        TlsClient tls(raw);
        ASSERT_TRUE(tls.handshake());
        tls.send(PacketType::Login7, buildLogin7({}));
        EXPECT_TRUE(hasLoginAck(tls.receive())) << int(asked);
    }
    RawClient raw(port);
    EXPECT_EQ(answerTo(raw, Encryption::NotSup), Encryption::NotSup);
    raw.send(PacketType::Login7, buildLogin7({}));
    EXPECT_TRUE(hasLoginAck(raw.receive()));
}

TEST_F(TlsSessionTest, RequiredRefusesEveryClientThatDoesNotEncrypt)
{
    start(EncryptionSetting::Required);
    testing::internal::CaptureStderr();
    {
        // It says it cannot: the answer says encryption is required, then the connection ends.
        RawClient raw(port);
        EXPECT_EQ(answerTo(raw, Encryption::NotSup), Encryption::Req);
        EXPECT_TRUE(raw.closedByServer());
    }
    {
        // It is told, and logs in in clear all the same.
        RawClient raw(port);
        EXPECT_EQ(answerTo(raw, Encryption::Off), Encryption::Req);
        raw.send(PacketType::Login7, buildLogin7({}));
        EXPECT_FALSE(raw.receive());
        EXPECT_TRUE(raw.closedByServer());
    }
    {
        // It skips the PRELOGIN exchange.
        RawClient raw(port);
        raw.send(PacketType::Login7, buildLogin7({}));
        EXPECT_FALSE(raw.receive());
        EXPECT_TRUE(raw.closedByServer());
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("the client cannot encrypt, and this server requires encryption"), std::string::npos) << log;
    EXPECT_NE(log.find("LOGIN7 before the TLS handshake was done"), std::string::npos) << log;
    EXPECT_NE(log.find("LOGIN7 in clear text"), std::string::npos) << log;
}

TEST_F(TlsSessionTest, BrokenHandshakesEndThatSessionOnly)
{
    start(EncryptionSetting::Required);
    testing::internal::CaptureStderr();
    struct Case
    {
        const char *name;
        Bytes handshake; // the PRELOGIN payload sent where the ClientHello belongs
    };
    const Case cases[] = {
        {"garbage", Bytes(300, 0x41)},
        {"a record header claiming more than TLS allows", {0x16, 0x03, 0x03, 0xFF, 0xFF, 0x01, 0x00}},
        {"an alert", {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28}},
    };
    for (const Case &c : cases) {
        RawClient raw(port);
        EXPECT_EQ(answerTo(raw, Encryption::On), Encryption::Req);
        raw.send(PacketType::Prelogin, c.handshake);
        // An alert may come first; then the server hangs up.
        EXPECT_TRUE(raw.closedByServer()) << c.name;
        EXPECT_TRUE(tlsClientGetsIn()) << c.name;
    }
    {
        // Half a ClientHello, then silence: others are served meanwhile.
        RawClient raw(port);
        EXPECT_EQ(answerTo(raw, Encryption::On), Encryption::Req);
        TlsClient tls(raw);
        Bytes hello = tls.clientHello();
        hello.resize(hello.size() / 2);
        raw.send(PacketType::Prelogin, hello);
        EXPECT_TRUE(tlsClientGetsIn());
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("TLS handshake failed"), std::string::npos) << log;
}

TEST_F(TlsSessionTest, ARenegotiationIsRefusedWithTheAlertTlsDefines)
{
    start(EncryptionSetting::On);
    testing::internal::CaptureStderr();
    RawClient raw(port);
    EXPECT_EQ(answerTo(raw, Encryption::On), Encryption::On);
    TlsClient tls(raw);
    ASSERT_TRUE(tls.handshake());
    tls.send(PacketType::Login7, buildLogin7({}));
    ASSERT_TRUE(hasLoginAck(tls.receive()));

    // RFC 5246 7.2.2: no_renegotiation, an alert record; the client gives up and says so.
    const std::string reason = tls.renegotiate(std::chrono::seconds(3));
    EXPECT_EQ(tls.firstAnswerByte, 21) << "an alert record";
    EXPECT_NE(reason.find("no renegotiation"), std::string::npos) << reason;
    EXPECT_TRUE(raw.closedByServer());
    EXPECT_TRUE(tlsClientGetsIn());
    testing::internal::GetCapturedStderr();
}

namespace {

// A client that sends its ClientHello and never the rest of the handshake.
struct HalfHandshake
{
    explicit HalfHandshake(uint16_t port) : raw(port), tls(raw)
    {
        raw.send(PacketType::Prelogin, buildPrelogin(Encryption::On));
        answered = raw.receive().has_value();
        raw.send(PacketType::Prelogin, tls.clientHello());
    }
    RawClient raw;
    TlsClient tls;
    bool answered = false;
};

} // namespace

TEST_F(TlsSessionTest, HandshakesInProgressPastTheirLimitGiveWayOldestFirst)
{
    net::Limits limits;
    limits.maxHandshakes = 5;
    start(EncryptionSetting::On, "server", limits);
    testing::internal::CaptureStderr();
    std::vector<std::unique_ptr<HalfHandshake>> stalled;
    for (int i = 0; i < 20; ++i) {
        stalled.push_back(std::make_unique<HalfHandshake>(port));
        ASSERT_TRUE(stalled.back()->answered);
    }
    EXPECT_TRUE(stalled.front()->raw.closedByServer());
    EXPECT_TRUE(stalled[14]->raw.closedByServer());
    EXPECT_TRUE(tlsClientGetsIn());
    // The newest handshakes in progress are still there; the one that logged in pushed out one more.
    EXPECT_FALSE(stalled.back()->raw.closedByServer(std::chrono::milliseconds(100)));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("more than 5 TLS handshakes in progress: the oldest gives way"), std::string::npos) << log;
}

TEST_F(TlsSessionTest, HandshakesInProgressCountAgainstTheMemoryCap)
{
    net::Limits limits;
    limits.totalBytes = 2u << 20; // some thirty handshakes in progress
    start(EncryptionSetting::On, "server", limits);
    testing::internal::CaptureStderr();
    std::vector<std::unique_ptr<HalfHandshake>> stalled;
    for (int i = 0; i < 100; ++i)
        stalled.push_back(std::make_unique<HalfHandshake>(port));
    EXPECT_TRUE(stalled.front()->raw.closedByServer());
    EXPECT_TRUE(tlsClientGetsIn());
    EXPECT_FALSE(stalled.back()->raw.closedByServer(std::chrono::milliseconds(100)));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("past the memory cap: connections that have not logged in give way"), std::string::npos)
        << log;
}

TEST_F(TlsSessionTest, ACertificateForAnotherNameFailsTheClientsCheck)
{
    start(EncryptionSetting::Required, "other");
    RawClient raw(port);
    EXPECT_EQ(answerTo(raw, Encryption::On), Encryption::Req);
    TlsClient tls(raw, certificates().file("ca.pem"));
    EXPECT_FALSE(tls.handshake());
}

TEST(TlsContext, UnusableFilesAreRefusedWithTheirName)
{
    ASSERT_TRUE(certificates().ok());
    const std::string server = certificates().file("server.pem");
    const std::string key = certificates().file("server.key");
    const std::string otherKey = certificates().file("other.key");
    try {
        net::TlsContext context(certificates().file("missing.pem"), key);
        ADD_FAILURE() << "a missing certificate was taken";
    } catch (const net::TlsError &e) {
        EXPECT_NE(std::string(e.what()).find("--tls-cert"), std::string::npos) << e.what();
    }
    try {
        net::TlsContext context(server, otherKey);
        ADD_FAILURE() << "a key of another certificate was taken";
    } catch (const net::TlsError &e) {
        EXPECT_NE(std::string(e.what()).find("--tls-key"), std::string::npos) << e.what();
    }
    EXPECT_NO_THROW(net::TlsContext(server, key));
}

TEST_F(TlsSessionTest, TlsToAServerWithoutItIsRefusedAndTheServerGoesOn)
{
    start(EncryptionSetting::NotSupported);
    {
        // A ClientHello where the first TDS packet belongs.
        RawClient raw(port);
        RawClient helper(port);
        TlsClient tls(helper);
        raw.sendRaw(tls.clientHello());
        EXPECT_TRUE(raw.closedByServer());
    }
    {
        // A ClientHello inside PRELOGIN, after the server said it does not encrypt.
        RawClient raw(port);
        EXPECT_EQ(answerTo(raw, Encryption::On), Encryption::NotSup);
        TlsClient tls(raw);
        EXPECT_FALSE(tls.handshake());
        EXPECT_TRUE(raw.closedByServer());
    }
    RawClient raw(port);
    EXPECT_TRUE(hasLoginAck(raw.login()));
}
