// The real tarnwick-sim against clients that try to break it: statements nested past the limit,
// an attention on a batch that waits for a lock, and more connections than it has descriptors.
// Each costs the abusing client its own session at most.

#include "SimClients.h"

#include "tests/unit/sim_tds/RawClient.h"
#include "tests/unit/sim_tds/TokenScan.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <thread>

using namespace simit;
using namespace simtest;
using sim::tds::PacketType;

namespace {

// The default profile (SQL Server 2000) answers every client with TDS 7.1.
constexpr uint32_t Tds71 = 0x71000001;

std::vector<ScannedToken> batch(RawClient &c, const std::u16string &sql)
{
    const auto m = c.batch(sql, Tds71);
    return m ? scanTokens(m->payload, Tds71) : std::vector<ScannedToken>{};
}

std::u16string repeat(const std::u16string &s, int n)
{
    std::u16string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The one value of a one-row, one-column result.
std::u16string scalar(const std::vector<ScannedToken> &t)
{
    for (const auto &x : t)
        if (!x.values.empty())
            return x.values[0];
    return u"(none)";
}

} // namespace

TEST(SimHoldsItsGround, StatementsNestedTooDeeplyGetError191)
{
    SimInstance sim({"--login", "sa:secret"});
    ASSERT_TRUE(sim.running());
    RawClient abuser(uint16_t(sim.port())), other(uint16_t(sim.port()));
    ASSERT_TRUE(abuser.login());
    ASSERT_TRUE(other.login());
    for (const std::u16string &sql : {u"select " + repeat(u"(", 10000) + u"1" + repeat(u")", 10000),
                                      u"select 1 where " + repeat(u"not ", 30000) + u"1 = 1",
                                      u"select " + repeat(u"(select ", 3000) + u"1" + repeat(u")", 3000),
                                      u"select 1" + repeat(u" + 1", 100000)}) {
        const auto t = batch(abuser, sql);
        ASSERT_EQ(t.size(), 2u) << sim.errors();
        EXPECT_EQ(t[0].type, 0xAA);
        EXPECT_EQ(t[0].number, 191);
        EXPECT_EQ(t[0].text, u"Some part of your SQL statement is nested too deeply. Rewrite the query or break it up "
                             u"into smaller queries.");
        EXPECT_EQ(t[1].status & 0x0002, 0x0002);
        // The abuser's session and everyone else's go on.
        EXPECT_EQ(batch(abuser, u"select @@version").size(), 3u);
        EXPECT_EQ(batch(other, u"select @@version").size(), 3u);
    }
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
}

TEST(SimHoldsItsGround, AnAttentionEndsABatchWaitingOnALockAndWithdrawsItsRequest)
{
    SimInstance sim({"--login", "sa:secret"});
    ASSERT_TRUE(sim.running());
    RawClient holder(uint16_t(sim.port())), waiter(uint16_t(sim.port()));
    ASSERT_TRUE(holder.login());
    ASSERT_TRUE(waiter.login());
    ASSERT_EQ(batch(holder, u"begin tran update pubs..authors set phone = phone").size(), 2u);
    waiter.send(PacketType::SqlBatch, buildBatch(u"update pubs..authors set phone = '000'", Tds71));
    EXPECT_FALSE(waiter.receive(std::chrono::milliseconds(200))); // it waits
    const std::u16string blocked = u"select count(*) from master..sysprocesses where blocked <> 0";
    EXPECT_EQ(scalar(batch(holder, blocked)), u"1");

    waiter.send(PacketType::Attention, {});
    // The batch ends at once, then the acknowledgement: DONE with its attention bit.
    const auto interrupted = waiter.receive(std::chrono::seconds(2));
    ASSERT_TRUE(interrupted);
    const auto ended = scanTokens(interrupted->payload, Tds71);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].type, 0xFD);
    const auto ack = waiter.receive(std::chrono::seconds(2));
    ASSERT_TRUE(ack);
    const auto acked = scanTokens(ack->payload, Tds71);
    ASSERT_EQ(acked.size(), 1u);
    EXPECT_EQ(acked[0].status & 0x0020, 0x0020);

    // Its lock request is gone: nothing waits, and the holder's commit grants nothing to it.
    EXPECT_EQ(scalar(batch(holder, blocked)), u"0");
    EXPECT_EQ(batch(holder, u"commit").size(), 1u);
    EXPECT_EQ(scalar(batch(holder, u"select count(*) from pubs..authors where phone = '000'")), u"0");
    EXPECT_EQ(batch(waiter, u"select @@version").size(), 3u);
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
}

TEST(SimHoldsItsGround, OutOfDescriptorsItServesWhatItHasAndLogsOncePerBurst)
{
    if (access("/usr/bin/prlimit", X_OK) != 0)
        GTEST_SKIP() << "prlimit (util-linux) is not installed";
    // A simulator with 64 descriptors: far fewer than the connections that come.
    ChildProcess p({"/usr/bin/prlimit", "--nofile=64:64", testsupport::SimLauncher::simPath(), "--listen", "127.0.0.1", "--port", "0",
                    "--login", "sa:secret"});
    ASSERT_TRUE(p.waitForOutput([](const std::string &s) { return s.find('\n') != std::string::npos; },
                                std::chrono::seconds(15)));
    std::smatch m;
    const std::string out = p.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)")));
    const uint16_t port = uint16_t(std::stoi(m[1]));

    RawClient served(port);
    ASSERT_TRUE(served.login());
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 150; ++i)
        idle.push_back(std::make_unique<RawClient>(port));
    // The session in hand goes on, and a new login gets in: idle connections make room.
    EXPECT_EQ(batch(served, u"select @@version").size(), 3u);
    const auto t0 = std::chrono::steady_clock::now();
    RawClient late(port);
    const auto login = late.login();
    ASSERT_TRUE(login);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(batch(late, u"select @@version").size(), 3u);

    p.signal(SIGTERM);
    EXPECT_EQ(p.waitForExit(std::chrono::seconds(10)), 0);
    const std::string log = p.errors();
    size_t lines = 0;
    for (size_t at = log.find("accept failed"); at != std::string::npos; at = log.find("accept failed", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_NE(log.find("Too many open files"), std::string::npos) << log;
}

// Its standard error is a pipe that this test leaves unread while a flood of refused logins (a log
// line each) fills it many times over: the simulator goes on serving, drops what its log cannot
// hold, and once the pipe is read says how many lines it dropped. Every refusal is a line written or
// a line counted.
TEST(SimHoldsItsGround, AStandardErrorNobodyReadsHoldsNoSessionUp)
{
    SimInstance sim({"--login", "sa:secret"});
    ASSERT_TRUE(sim.running());
    const uint16_t port = uint16_t(sim.port());
    RawClient served(port);
    ASSERT_TRUE(served.login());

    // About 85 bytes a line: the pipe (64 KB) and the log's own bound (64 KB) hold some 1,500.
    constexpr int kFlood = 3000;
    ClientLogin integrated;
    integrated.integrated = true;
    integrated.sspi = {0x60, 0x06, 0x06, 0x00};
    int refused = 0;
    for (int i = 0; i < kFlood; ++i) {
        RawClient c(port);
        const auto answer = c.login(integrated);
        if (!answer)
            break; // the server no longer answers: the flood has held it up
        ++refused;
    }
    EXPECT_EQ(refused, kFlood);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(batch(served, u"select @@version").size(), 3u);
    RawClient late(port);
    EXPECT_TRUE(late.login());
    EXPECT_EQ(batch(late, u"select @@version").size(), 3u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

    // Read at last: what was kept comes out, then the count of what was not.
    const std::regex note("([0-9]+) lines? of this log dropped: its standard error was not read");
    const auto counted = [&](const std::string &log) {
        size_t written = 0, dropped = 0;
        for (size_t at = log.find("integrated login refused"); at != std::string::npos;
             at = log.find("integrated login refused", at + 1))
            ++written;
        for (auto m = std::sregex_iterator(log.begin(), log.end(), note); m != std::sregex_iterator(); ++m)
            dropped += std::stoul((*m)[1]);
        return std::pair{written, dropped};
    };
    std::string log;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        log = sim.errors();
        const auto [written, dropped] = counted(log);
        if (written + dropped >= size_t(refused))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    const auto [written, dropped] = counted(log);
    EXPECT_GT(dropped, 0u) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    EXPECT_GT(written, 0u);
    EXPECT_EQ(written + dropped, size_t(refused));
    EXPECT_EQ(sim.stop(), 0);
}
