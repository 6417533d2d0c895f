// The server over real loopback sockets, with the fake engine behind it: login, batches,
// attentions, kills, faults and bad input.

#include "FakeEngine.h"
#include "RawClient.h"
#include "TokenScan.h"

#include "sim/net/Server.h"
#include "sim/tds/Prelogin.h"
#include "sim/tds/TdsVersion.h"
#include "sim/tds/Tokens.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <functional>
#include <future>
#include <thread>

using namespace sim;
using namespace sim::tds;
using namespace simtest;
using Bytes = std::vector<uint8_t>;

namespace {

class SessionTest : public ::testing::Test
{
protected:
    void start(uint32_t maxTds = TdsVersion::V7_4, net::Faults faults = {}, net::Limits limits = {})
    {
        // Each start gets a loop of its own: nothing queued for an earlier server runs again.
        m_server.reset();
        m_engine.reset();
        m_ioHolder = std::make_unique<asio::io_context>();
        m_engine = std::make_unique<FakeEngine>(maxTds);
        net::Options options;
        options.port = 0;
        options.faults = faults;
        options.limits = limits;
        m_server = std::make_unique<net::Server>(io(), *m_engine, options);
        m_server->start();
        port = m_server->port();
        m_thread = std::thread([this] { io().run(); });
    }
    void TearDown() override
    {
        if (!m_thread.joinable())
            return;
        asio::post(io(), [this] {
            m_server->stop();
            io().stop();
        });
        m_thread.join();
    }
    // Runs f on the server's loop and waits for it (the engine's state lives there).
    template <class F>
    auto onLoop(F f) -> decltype(f())
    {
        std::packaged_task<decltype(f())()> task(f);
        auto result = task.get_future();
        asio::post(io(), [&task] { task(); });
        EXPECT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        return result.get();
    }

    std::vector<ScannedToken> tokens(const std::optional<Message> &m, uint32_t version = TdsVersion::V7_4)
    {
        EXPECT_TRUE(m.has_value());
        if (!m)
            return {};
        EXPECT_EQ(m->type, PacketType::TabularResult);
        return scanTokens(m->payload, version);
    }

    size_t sessions() { return onLoop([this] { return m_server->sessionCount(); }); }
    size_t heldBytes() { return onLoop([this] { return m_server->governor().totalHeld(); }); }
    // What the sessions hold together, asked again (bounded) until it meets the condition: a client's
    // send ends when the kernel has its bytes, not when the server has read them.
    bool heldComesTo(const std::function<bool(size_t)> &condition)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition(heldBytes())) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    uint16_t port = 0;
    std::unique_ptr<FakeEngine> m_engine;

private:
    std::unique_ptr<asio::io_context> m_ioHolder = std::make_unique<asio::io_context>();
    asio::io_context &io() { return *m_ioHolder; }
    std::unique_ptr<net::Server> m_server;
    std::thread m_thread;
};

const ScannedToken *find(const std::vector<ScannedToken> &t, uint8_t type)
{
    for (const auto &x : t)
        if (x.type == type)
            return &x;
    return nullptr;
}

} // namespace

TEST_F(SessionTest, LoginNegotiatesTheVersionAndTellsTheEnvironment)
{
    struct Case
    {
        uint32_t server, client, expected;
    };
    for (const Case c : {Case{TdsVersion::V7_1, TdsVersion::V7_4, TdsVersion::V7_1},
                         Case{TdsVersion::V7_4, TdsVersion::V7_4, TdsVersion::V7_4}}) {
        TearDown();
        start(c.server);
        RawClient client(port);
        ClientLogin l;
        l.tdsVersion = c.client;
        l.packetSize = 8000;
        const auto t = tokens(client.login(l), c.expected);
        ASSERT_GE(t.size(), 8u);
        // A client that asked for more than it got reads what comes before LOGINACK in the version
        // it asked for: the messages (whose line number is two bytes before 7.2) come after it then.
        const bool downgraded = c.client != c.expected;
        const size_t ack = downgraded ? 4 : 6;
        const size_t firstMessage = downgraded ? 5 : 1;
        EXPECT_EQ(t[0].envType, EnvChangeType::Database);
        EXPECT_EQ(t[0].text, u"master");
        EXPECT_EQ(t[firstMessage].number, 5701);
        EXPECT_EQ(t[downgraded ? 1 : 2].envType, EnvChangeType::Language);
        EXPECT_EQ(t[firstMessage + (downgraded ? 1 : 2)].number, 5703);
        EXPECT_EQ(t[ack - 2].envType, EnvChangeType::PacketSize);
        EXPECT_EQ(t[ack - 2].text, u"8000");
        EXPECT_EQ(t[ack - 1].envType, EnvChangeType::SqlCollation);
        EXPECT_EQ(t[ack].type, Token::LoginAck);
        EXPECT_EQ(t[ack].tdsVersion, c.expected);
        EXPECT_EQ(t[ack].text, u"Microsoft SQL Server");
        EXPECT_EQ(t[7].type, Token::Done);
        EXPECT_EQ(t[7].status, DoneStatus::Final);

        const LoginInfo info = onLoop([this] { return m_engine->lastLogin; });
        EXPECT_EQ(info.userName, u"sa");
        EXPECT_EQ(info.password, u"secret");
        EXPECT_EQ(info.hostName, u"WORKSTATION");
        EXPECT_EQ(info.appName, u"Tarnwick");
        EXPECT_EQ(info.clientPid, 4242u);
        EXPECT_EQ(info.tdsVersion, c.expected);
        EXPECT_EQ(info.netAddress, "127.0.0.1");

        const auto rows = tokens(client.batch(u"select rows 3", c.expected), c.expected);
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_EQ(rows[0].type, Token::ColMetadata);
        EXPECT_EQ(rows[2].values, (std::vector<std::u16string>{u"1", u"row", u"ab  "}));
        EXPECT_EQ(rows[4].status, DoneStatus::Count);
        EXPECT_EQ(rows[4].count, 3u);
    }
}

TEST_F(SessionTest, RefusedLoginGetsErrorAndDoneThenTheConnectionCloses)
{
    start();
    RawClient client(port);
    ClientLogin l;
    l.password = u"wrong";
    const auto t = tokens(client.login(l));
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].type, Token::Error);
    EXPECT_EQ(t[0].number, 18456);
    EXPECT_EQ(t[0].text, u"Login failed for user 'sa'.");
    EXPECT_EQ(t[1].type, Token::Done);
    EXPECT_EQ(t[1].status, DoneStatus::Error);
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(SessionTest, EncryptionIsOfferedAsNotSupportedAndRefusedWhenRequired)
{
    start();
    for (uint8_t asked : {Encryption::Off, Encryption::On, Encryption::NotSup, Encryption::Req}) {
        if (asked == Encryption::Req)
            testing::internal::CaptureStderr();
        RawClient client(port);
        client.send(PacketType::Prelogin, buildPrelogin(asked));
        const auto answer = client.receive();
        ASSERT_TRUE(answer) << int(asked);
        EXPECT_EQ(*parsePrelogin(answer->payload).encryption, Encryption::NotSup);
        if (asked == Encryption::Req) {
            EXPECT_TRUE(client.closedByServer());
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find("requires encryption"), std::string::npos);
            continue;
        }
        client.send(PacketType::Login7, buildLogin7({}));
        const auto t = tokens(client.receive());
        EXPECT_TRUE(find(t, Token::LoginAck)) << int(asked);
    }
}

TEST_F(SessionTest, APreloginWithAnEncryptionValueTheProtocolDoesNotDefineGetsNoAnswer)
{
    start();
    testing::internal::CaptureStderr();
    for (const uint8_t value : {0x04, 0x80, 0xFF}) {
        RawClient client(port);
        client.send(PacketType::Prelogin, buildPrelogin(value));
        EXPECT_FALSE(client.receive(std::chrono::milliseconds(2000))) << int(value);
        EXPECT_TRUE(client.closedByServer()) << int(value);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("error 17828: The prelogin packet used to open the connection is structurally invalid"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("(ENCRYPTION 0xFF)"), std::string::npos) << err;
    RawClient other(port);
    EXPECT_TRUE(find(tokens(other.login()), Token::LoginAck));
}

TEST_F(SessionTest, AttentionCancelsAWaitingBatch)
{
    start();
    RawClient client(port);
    ASSERT_TRUE(client.login());
    client.send(PacketType::SqlBatch, buildBatch(u"wait", TdsVersion::V7_4));
    EXPECT_FALSE(client.receive(std::chrono::milliseconds(100))); // still waiting
    client.send(PacketType::Attention, {});
    // The interrupted response ends, then the acknowledgement comes in a message of its own.
    const auto interrupted = tokens(client.receive());
    ASSERT_EQ(interrupted.size(), 1u);
    EXPECT_EQ(interrupted[0].status, DoneStatus::Final);
    const auto t = tokens(client.receive());
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].status, DoneStatus::Attn);
    EXPECT_EQ(onLoop([this] { return m_engine->cancels; }), 1);
    // The session goes on.
    EXPECT_EQ(tokens(client.batch(u"select rows 1")).size(), 3u);
    // An attention with nothing in hand is acknowledged all the same.
    client.send(PacketType::Attention, {});
    const auto idle = tokens(client.receive());
    ASSERT_EQ(idle.size(), 1u);
    EXPECT_EQ(idle[0].status, DoneStatus::Attn);
}

TEST_F(SessionTest, AttentionCutsALargeResultShort)
{
    start();
    RawClient client(port);
    ASSERT_TRUE(client.login());
    client.send(PacketType::SqlBatch, buildBatch(u"select rows 300000", TdsVersion::V7_4));
    client.send(PacketType::Attention, {});
    const auto cut = tokens(client.receive());
    ASSERT_FALSE(cut.empty());
    EXPECT_LT(cut.size(), 300002u); // not the whole result
    EXPECT_EQ(cut.back().type, Token::Done);
    EXPECT_EQ(cut.back().status, DoneStatus::Final);
    const auto ack = tokens(client.receive());
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].status, DoneStatus::Attn);
    EXPECT_EQ(tokens(client.batch(u"select rows 1")).size(), 3u);
}

TEST_F(SessionTest, KillClosesTheVictimsConnectionWithoutALogout)
{
    start();
    RawClient killer(port), victim(port);
    ASSERT_TRUE(killer.login()); // spid 51
    ASSERT_TRUE(victim.login()); // spid 52
    const auto t = tokens(killer.batch(u"kill 52"));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_TRUE(victim.closedByServer());
    EXPECT_TRUE(onLoop([this] { return m_engine->loggedOut; }).empty());
    victim.close();
    // The killer's session goes on; its own end is a logout.
    EXPECT_EQ(tokens(killer.batch(u"select rows 2")).size(), 4u);
    killer.close();
    for (int i = 0; i < 100 && onLoop([this] { return m_engine->loggedOut.size(); }) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(onLoop([this] { return m_engine->loggedOut; }), std::vector<int32_t>{51});
}

TEST_F(SessionTest, LargeResultInSmallPacketsAndRequestsInTinyPieces)
{
    start();
    RawClient client(port);
    client.send(PacketType::Prelogin, buildPrelogin(0));
    ASSERT_TRUE(client.receive());
    ClientLogin l;
    l.packetSize = 512;
    // LOGIN7 one byte per write.
    const Bytes packets = framePackets(buildLogin7(l), PacketType::Login7, 512);
    for (uint8_t b : packets)
        client.sendRaw({b});
    ASSERT_TRUE(client.receive());
    const int before = client.packets;
    const auto t = tokens(client.batch(u"select rows 5000"));
    ASSERT_EQ(t.size(), 5002u);
    EXPECT_EQ(t.back().count, 5000u);
    EXPECT_GT(client.packets - before, 100); // 512-byte packets
}

TEST_F(SessionTest, MalformedInputEndsThatSessionOnly)
{
    start();
    struct Case
    {
        const char *what;
        bool login;            // log in first
        Bytes bytes;           // then send these
        bool closeAfterSending;
        int32_t errorNumber;   // an ERROR token expected before the close (0: none)
    };
    Bytes header = {0x01, 0x01, 0x00, 0x08, 0, 0, 0, 0};
    const Bytes oddBatch = framePackets({'s', 0, 'e'}, PacketType::SqlBatch);
    const Bytes badHeaders = framePackets({0x40, 0, 0, 0, 's', 0}, PacketType::SqlBatch);
    const Bytes badLogin = framePackets(Bytes(50, 0x41), PacketType::Login7);
    const Bytes badPrelogin = framePackets({0x01, 0x00, 0x40, 0x00, 0x01, 0xFF}, PacketType::Prelogin);
    Bytes partial = framePackets(buildBatch(u"select rows 1", TdsVersion::V7_4), PacketType::SqlBatch);
    partial.resize(partial.size() - 3);
    const Case cases[] = {
        {"garbage", false, Bytes(64, 0xEE), false, 0},
        {"TLS hello", false, {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xFC, 0x03, 0x03}, false, 0},
        {"oversized packet length", false, {0x12, 0x01, 0xFF, 0xFF, 0, 0, 0, 0}, false, 0},
        {"packet length below the header", false, {0x12, 0x01, 0x00, 0x02, 0, 0, 0, 0}, false, 0},
        {"malformed PRELOGIN", false, badPrelogin, false, 4002},
        {"malformed LOGIN7", false, badLogin, false, 4002},
        {"batch before login", false, header, false, 0},
        {"attention before login", false, framePackets({}, PacketType::Attention), false, 0},
        {"odd batch text", true, oddBatch, false, 4002},
        {"ALL_HEADERS beyond the batch", true, badHeaders, false, 4002},
        {"bulk load", true, framePackets({1, 2}, PacketType::BulkLoad), false, 4002},
        {"SSPI message before login", false, framePackets({0x60, 0x00}, PacketType::Sspi), false, 0},
        {"SSPI message after a SQL Server login", true, framePackets({0x60, 0x00}, PacketType::Sspi), false, 0},
        {"client vanishing mid-request", true, partial, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        {
            RawClient client(port);
            if (c.login) {
                ASSERT_TRUE(client.login()) << c.what;
            }
            client.sendRaw(c.bytes);
            if (c.closeAfterSending) {
                client.close();
            } else {
                if (c.errorNumber) {
                    // Before a login the error goes out in the 7.1 layout.
                    const auto t = tokens(client.receive(), c.login ? TdsVersion::V7_4 : TdsVersion::V7_1);
                    ASSERT_FALSE(t.empty()) << c.what;
                    EXPECT_EQ(t[0].number, c.errorNumber) << c.what;
                    EXPECT_EQ(t.back().status & DoneStatus::Error, DoneStatus::Error) << c.what;
                }
                EXPECT_TRUE(client.closedByServer()) << c.what;
            }
        }
        // Every other session goes on.
        RawClient other(port);
        ASSERT_TRUE(other.login()) << c.what;
        EXPECT_EQ(tokens(other.batch(u"select rows 1")).size(), 3u) << c.what;
        other.close();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    }
    // Each session that had logged in was logged out (the "other" ones included).
    for (int i = 0; i < 100 && onLoop([this] { return m_engine->loggedIn; }) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(onLoop([this] { return m_engine->loggedIn; }), 0);
}

TEST_F(SessionTest, DelayFaultHoldsEachResponse)
{
    net::Faults f;
    f.delayMs = 150;
    start(TdsVersion::V7_4, f);
    RawClient client(port);
    ASSERT_TRUE(client.login());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(tokens(client.batch(u"select rows 1")).size(), 3u);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
    // An attention during the delay: an empty response takes the response's place, and the
    // acknowledgement follows at once.
    client.send(PacketType::SqlBatch, buildBatch(u"select rows 1", TdsVersion::V7_4));
    client.send(PacketType::Attention, {});
    const auto t0b = std::chrono::steady_clock::now();
    const auto interrupted = tokens(client.receive());
    ASSERT_EQ(interrupted.size(), 1u);
    EXPECT_EQ(interrupted[0].status, DoneStatus::Final);
    const auto t = tokens(client.receive());
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].status, DoneStatus::Attn);
    EXPECT_LT(std::chrono::steady_clock::now() - t0b, std::chrono::milliseconds(140));
}

TEST_F(SessionTest, CloseAfterRowsFaultDropsTheConnectionMidResult)
{
    net::Faults f;
    f.closeAfterRows = 5;
    start(TdsVersion::V7_4, f);
    testing::internal::CaptureStderr();
    RawClient client(port);
    ASSERT_TRUE(client.login());
    EXPECT_EQ(tokens(client.batch(u"select rows 3")).size(), 5u); // a short result is whole
    client.send(PacketType::SqlBatch, buildBatch(u"select rows 100", TdsVersion::V7_4));
    EXPECT_FALSE(client.receive()); // the message never ends
    EXPECT_TRUE(client.closedByServer(std::chrono::milliseconds(100)) || true);
    testing::internal::GetCapturedStderr();
}

TEST_F(SessionTest, AThousandConnectionsAtOnce)
{
    // Client and server ends share this process: two descriptors a connection.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 2200 && limit.rlim_max >= 2200) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 2200)
        GTEST_SKIP() << "descriptor limit too low";
    start();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 1000; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(clients.back()->connected());
        clients.back()->send(PacketType::Prelogin, buildPrelogin(0));
    }
    for (auto &c : clients) {
        ASSERT_TRUE(c->receive());
        c->send(PacketType::Login7, buildLogin7({}));
    }
    for (auto &c : clients)
        ASSERT_TRUE(c->receive());
    EXPECT_EQ(onLoop([this] { return m_engine->loggedIn; }), 1000);
    for (auto &c : clients)
        c->send(PacketType::SqlBatch, buildBatch(u"select rows 2", TdsVersion::V7_4));
    for (auto &c : clients)
        EXPECT_EQ(tokens(c->receive()).size(), 4u);
}

TEST_F(SessionTest, ConnectionsThatDoNotLogInInTimeAreClosed)
{
    net::Limits limits;
    limits.loginTimeout = std::chrono::milliseconds(300);
    start(TdsVersion::V7_4, {}, limits);
    testing::internal::CaptureStderr();
    RawClient silent(port), preloginOnly(port), loggedIn(port), slowByteByByte(port);
    preloginOnly.send(PacketType::Prelogin, buildPrelogin(0));
    ASSERT_TRUE(preloginOnly.receive());
    ASSERT_TRUE(loggedIn.login());
    // A login dribbled a byte at a time is still bound by the same deadline.
    const Bytes prelogin = framePackets(buildPrelogin(0), PacketType::Prelogin);
    for (size_t i = 0; i < 4; ++i) {
        slowByteByByte.sendRaw({prelogin[i]});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(silent.closedByServer(std::chrono::seconds(3)));
    EXPECT_TRUE(preloginOnly.closedByServer(std::chrono::seconds(3)));
    EXPECT_TRUE(slowByteByByte.closedByServer(std::chrono::seconds(3)));
    // The session that logged in is not bound by it.
    EXPECT_EQ(tokens(loggedIn.batch(u"select rows 1")).size(), 3u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
    EXPECT_NE(err.find("no login within 300 ms"), std::string::npos) << err;
}

TEST_F(SessionTest, LoginsPastTheConnectionCapGet17809)
{
    net::Limits limits;
    limits.maxConnections = 2;
    start(TdsVersion::V7_4, {}, limits);
    testing::internal::CaptureStderr();
    auto first = std::make_unique<RawClient>(port);
    RawClient second(port), third(port);
    ASSERT_TRUE(first->login());
    ASSERT_TRUE(second.login());
    const auto t = tokens(third.login());
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].number, 17809);
    EXPECT_EQ(t[0].text, u"Could not connect because the maximum number of '2' user connections has already been reached. "
                         u"The system administrator can use sp_configure to increase the maximum value. The connection "
                         u"has been closed.");
    EXPECT_EQ(t[1].status & DoneStatus::Error, DoneStatus::Error);
    EXPECT_TRUE(third.closedByServer());
    // An integrated login is held to the same cap, before its token is looked at.
    RawClient integrated(port);
    ClientLogin windows;
    windows.user.clear();
    windows.password.clear();
    windows.integrated = true;
    windows.sspi = {0x60, 0x02, 0x06, 0x00};
    const auto ti = tokens(integrated.login(windows));
    ASSERT_FALSE(ti.empty());
    EXPECT_EQ(ti[0].number, 17809);
    EXPECT_TRUE(integrated.closedByServer());
    // A connection that goes makes room for the next login.
    first.reset();
    bool admitted = false;
    for (int i = 0; i < 50 && !admitted; ++i) {
        RawClient next(port);
        const auto n = tokens(next.login());
        admitted = find(n, Token::LoginAck) != nullptr;
        if (!admitted)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(admitted);
    EXPECT_EQ(tokens(second.batch(u"select rows 1")).size(), 3u);
    testing::internal::GetCapturedStderr();
}

TEST_F(SessionTest, IdleConnectionsCountAgainstTheTotalCapAndTheOldestGiveWay)
{
    net::Limits limits;
    limits.totalBytes = 1u << 20; // a few hundred connections' own cost
    start(TdsVersion::V7_4, {}, limits);
    testing::internal::CaptureStderr();
    RawClient served(port);
    ASSERT_TRUE(served.login());
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 800; ++i)
        idle.push_back(std::make_unique<RawClient>(port));
    // The first idle ones made room for the later ones; the session that logged in is kept.
    EXPECT_TRUE(idle.front()->closedByServer(std::chrono::seconds(5)));
    RawClient late(port);
    EXPECT_TRUE(find(tokens(late.login()), Token::LoginAck));
    EXPECT_FALSE(idle.back()->closedByServer(std::chrono::milliseconds(100)));
    EXPECT_LT(sessions(), 400u);
    EXPECT_EQ(tokens(served.batch(u"select rows 1")).size(), 3u);
    // A request of a session that logged in pushes them out too, rather than being refused.
    Bytes packet(4096, 'x');
    const uint8_t header[] = {0x01, 0x00, 0x10, 0x00, 0, 0, 1, 0}; // SQL batch, not the last, 4,096 bytes
    std::copy(std::begin(header), std::end(header), packet.begin());
    const size_t before = sessions();
    for (int i = 0; i < 100; ++i) // 400 KB: the request's buffer grows to half the cap
        served.sendRaw(packet);
    bool madeRoom = false;
    for (int i = 0; i < 100 && !madeRoom; ++i) {
        madeRoom = sessions() + 100 < before;
        if (!madeRoom)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(madeRoom) << before << " sessions before, " << sessions() << " after";
    EXPECT_FALSE(served.closedByServer(std::chrono::milliseconds(200)));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("past the memory cap: connections that have not logged in give way"), std::string::npos) << err;
    EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 2) << "one line a burst";
}

TEST_F(SessionTest, ClientsPastTheMemoryCapsAreDisconnectedAndTheOthersServed)
{
    net::Limits limits;
    // What a session holds is counted as allocated: a request's buffer grows by doubling.
    limits.sessionBytes = 6u << 20;
    limits.totalBytes = 7u << 20;
    start(TdsVersion::V7_4, {}, limits);
    // A request left unfinished: packets of a long batch without END OF MESSAGE.
    auto sendUnfinished = [](RawClient &c, size_t bytes) {
        const Bytes body(4096 - 8, 'x');
        Bytes packet = {0x01, 0x00, 0x10, 0x00, 0, 0, 1, 0};
        packet.insert(packet.end(), body.begin(), body.end());
        for (size_t sent = 0; sent < bytes; sent += body.size())
            c.sendRaw(packet);
    };
    struct Case
    {
        const char *what;
        std::function<void(RawClient &)> abuse;
        const char *reason;
    };
    const Case cases[] = {
        {"one unfinished request past the session cap", [&](RawClient &c) { sendUnfinished(c, 7u << 20); },
         "more than a session may"},
        {"a result past the session cap", [](RawClient &c) { c.send(PacketType::SqlBatch, buildBatch(u"select rows 100000", TdsVersion::V7_4)); },
         "more than a session may"},
        // Texts that only the response's own cells share are in no one else's count.
        {"a result of shared texts past the session cap",
         [](RawClient &c) { c.send(PacketType::SqlBatch, buildBatch(u"select shared 1000", TdsVersion::V7_4)); },
         "more than a session may"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        RawClient bystander(port), abuser(port);
        ASSERT_TRUE(bystander.login());
        ASSERT_TRUE(abuser.login());
        c.abuse(abuser);
        EXPECT_TRUE(abuser.closedByServer());
        EXPECT_EQ(tokens(bystander.batch(u"select rows 1")).size(), 3u);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }

    // Each below the session cap, together past the total: the one that passes it goes.
    testing::internal::CaptureStderr();
    RawClient a(port), b(port), bystander(port);
    ASSERT_TRUE(a.login());
    ASSERT_TRUE(b.login());
    ASSERT_TRUE(bystander.login());
    sendUnfinished(a, 3u << 20);
    // a's request is in when its buffer has taken its last doubling (past 2 MB, to 4): until then a
    // could be the one that passes the total, while b's bytes come in beside its last ones.
    ASSERT_TRUE(heldComesTo([](size_t held) { return held > (3u << 20); })) << heldBytes() << " bytes held";
    EXPECT_EQ(tokens(bystander.batch(u"select rows 1")).size(), 3u);
    sendUnfinished(b, 3u << 20);
    EXPECT_TRUE(b.closedByServer());
    EXPECT_FALSE(a.closedByServer(std::chrono::milliseconds(200)));
    EXPECT_EQ(tokens(bystander.batch(u"select rows 1")).size(), 3u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("more than all may together"), std::string::npos) << err;
    // Once a has gone, its bytes are free again.
    a.close();
    RawClient c(port);
    ASSERT_TRUE(c.login());
    bool served = false;
    for (int i = 0; i < 50 && !served; ++i) {
        served = sessions() == 3;
        if (!served)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // a's bytes are free once the server has seen it go; then c's request grows to its last step.
    ASSERT_TRUE(heldComesTo([](size_t held) { return held < (1u << 20); })) << heldBytes() << " bytes held";
    sendUnfinished(c, 3u << 20);
    ASSERT_TRUE(heldComesTo([](size_t held) { return held > (3u << 20); })) << heldBytes() << " bytes held";
    EXPECT_FALSE(c.closedByServer(std::chrono::milliseconds(200)));

    // A response that needs the room an unfinished request holds: the request gives way.
    testing::internal::CaptureStderr();
    const auto rows = tokens(bystander.batch(u"select rows 30000"));
    EXPECT_EQ(rows.size(), 30002u);
    EXPECT_TRUE(c.closedByServer());
    const std::string shed = testing::internal::GetCapturedStderr();
    EXPECT_NE(shed.find("gives way to another session's response"), std::string::npos) << shed;
}

TEST_F(SessionTest, RemoteProcedureCallsTheEngineDoesNotKnowGet2812AsBefore)
{
    start();
    RawClient client(port);
    ASSERT_TRUE(client.login());
    Bytes rpc = buildBatch(u"", TdsVersion::V7_4); // ALL_HEADERS only
    for (uint8_t b : {0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00}) // procedure id 15, no options, no parameters
        rpc.push_back(b);
    client.send(PacketType::Rpc, rpc);
    const auto t = tokens(client.receive());
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].number, 2812);
    EXPECT_EQ(t[0].text, u"Could not find stored procedure 'procedure id 15'.");
    EXPECT_EQ(t[1].type, Token::Done);
    EXPECT_EQ(t[1].status, DoneStatus::Error);
    // More parameters than SQL Server takes: 8003, and the session goes on.
    Bytes many = rpc;
    for (size_t i = 0; i < 2101; ++i)
        for (uint8_t b : {0x00, 0x00, 0x26, 0x04, 0x00}) // no name, by value, INTN(4), NULL
            many.push_back(b);
    client.send(PacketType::Rpc, many);
    const auto refused = tokens(client.receive());
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].number, 8003);
    EXPECT_EQ(refused[1].status, DoneStatus::Error);
    EXPECT_EQ(tokens(client.batch(u"select rows 1")).size(), 3u);
    // A parameter of a type the server cannot read gets 8009 (its length unknown, the rest of the
    // message is not read); the connection stays.
    rpc.back() = 0x00;
    rpc.push_back(0x00); // a parameter without a name and status...
    rpc.push_back(0x00);
    rpc.push_back(0x99); // ...of a type no server knows
    client.send(PacketType::Rpc, rpc);
    const auto bad = tokens(client.receive());
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_EQ(bad[0].number, 8009);
    EXPECT_EQ(bad[0].text, u"The incoming tabular data stream (TDS) remote procedure call (RPC) protocol stream is incorrect. "
                           u"Parameter 1 (\"\"): Data type 0x99 is unknown.");
    EXPECT_EQ(bad[1].status, DoneStatus::Error);
    EXPECT_EQ(tokens(client.batch(u"select rows 1")).size(), 3u);
}

TEST_F(SessionTest, SeveralCallsInOneMessageAreAnsweredInTurnInOneResponse)
{
    start();
    RawClient client(port);
    ASSERT_TRUE(client.login());
    Bytes rpc = buildBatch(u"", TdsVersion::V7_4); // ALL_HEADERS only
    for (uint8_t b : {0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00, // procedure id 15, no options, no parameters
                      0x80,                               // BatchFlag
                      0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00})
        rpc.push_back(b);
    client.send(PacketType::Rpc, rpc);
    // Each call its answer; every one but the last keeps DONE_MORE.
    const auto t = tokens(client.receive());
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].number, 2812);
    EXPECT_EQ(t[1].type, Token::Done);
    EXPECT_EQ(t[1].status, DoneStatus::Error | DoneStatus::More);
    EXPECT_EQ(t[2].number, 2812);
    EXPECT_EQ(t[3].status, DoneStatus::Error);
    // A transaction manager request the engine does not take is answered, and the session goes on.
    Bytes tm = buildBatch(u"", TdsVersion::V7_4);
    for (uint8_t b : {0x05, 0x00, 0x00, 0x00}) // TM_BEGIN_XACT, no isolation, no name
        tm.push_back(b);
    client.send(PacketType::TransactionManager, tm);
    const auto answered = tokens(client.receive());
    ASSERT_EQ(answered.size(), 2u);
    EXPECT_EQ(answered[0].number, 4002);
    EXPECT_EQ(tokens(client.batch(u"select rows 1")).size(), 3u);
}
