// The tarnwick-sim executable itself: its command line, start and stop, the browser, many
// connections at once, and the faults.

#include "SimClients.h"

#include "tests/unit/sim_tds/RawClient.h"
#include "tests/unit/sim_tds/TokenScan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <chrono>
#include <arpa/inet.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace simit;
using namespace simtest;
using sim::tds::PacketType;

// The default profile (SQL Server 2000) answers every client with TDS 7.1.
constexpr uint32_t Tds71 = 0x71000001;

namespace {

// One UDP request to the browser on loopback; the answer, or nothing after the timeout.
std::string askBrowser(int port, const std::string &request, int timeoutMs = 2000)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    pollfd p{fd, POLLIN, 0};
    std::string answer;
    if (poll(&p, 1, timeoutMs) > 0) {
        char buf[2048];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0)
            answer.assign(buf, size_t(n));
    }
    close(fd);
    return answer;
}


} // namespace

TEST(SimProcess, ListensOnAFreePortAndEndsCleanlyOnSignals)
{
    for (int sig : {SIGTERM, SIGINT}) {
        ChildProcess p({testsupport::SimLauncher::simPath(), "--port", "0", "--login", "sa:pw"});
        ASSERT_TRUE(p.waitForOutput(
            [](const std::string &s) { return s.find("listening on 127.0.0.1:") != std::string::npos && s.back() == '\n'; },
            std::chrono::seconds(15)));
        // Exactly one line, nothing else on stdout.
        EXPECT_EQ(std::count(p.output().begin(), p.output().end(), '\n'), 1) << p.output();
        p.signal(sig);
        EXPECT_EQ(p.waitForExit(std::chrono::seconds(10)), 0) << sig;
    }
}

TEST(SimProcess, RefusesAnAddressOutsideLoopback)
{
    for (const char *address : {"0.0.0.0", "203.0.113.10", "::"}) {
        ChildProcess p({testsupport::SimLauncher::simPath(), "--listen", address, "--port", "0"});
        EXPECT_EQ(p.waitForExit(std::chrono::seconds(10)), 2) << address;
        EXPECT_EQ(p.output().find("listening"), std::string::npos);
        EXPECT_NE(p.errors().find("not a loopback address"), std::string::npos) << p.errors();
    }
}

TEST(SimProcess, ABareScenarioNameComesFromBesideItsBinFolderAndOnlyRegularFilesAreRead)
{
    // The build tree lays out bin/ and share/tarnwick-sim/scenarios as the packages install them; the
    // demo scenario brings the login demo/demo.
    for (const char *name : {"demo", "demo.json"}) {
        SimInstance sim({"--scenario", name});
        ASSERT_TRUE(sim.running()) << name << ": " << sim.errors();
        RawClient c(uint16_t(sim.port()));
        ClientLogin login;
        login.user = u"demo";
        login.password = u"demo";
        const auto m = c.login(login);
        ASSERT_TRUE(m);
        const auto t = scanTokens(m->payload, Tds71);
        EXPECT_TRUE(std::none_of(t.begin(), t.end(), [](const auto &token) { return token.type == 0xAA; })) << name;
    }
    // A FIFO would hold the start for good; it is refused at once.
    const std::string fifo = "/tmp/tarnwick-sim-fifo-" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &given : {fifo, std::string("no-such-scenario")}) {
        ChildProcess p({testsupport::SimLauncher::simPath(), "--port", "0", "--scenario", given});
        EXPECT_EQ(p.waitForExit(std::chrono::seconds(10)), 1) << given;
        EXPECT_EQ(p.output().find("listening"), std::string::npos);
        EXPECT_NE(p.errors().find("scenario " + given + ": "), std::string::npos) << p.errors();
    }
    unlink(fifo.c_str());
}

TEST(SimProcess, BrowserAnswersForItsInstanceOnly)
{
    struct Case
    {
        const char *profile;
        const char *version;
    };
    for (const Case c : {Case{"sql2000", ";Version;8.00.2039;"}, Case{"sql2019", ";Version;15.0."}}) {
        SimInstance sim({"--instance", "SQLEXPRESS", "--profile", c.profile}, true);
        ASSERT_TRUE(sim.running());
        ASSERT_NE(sim.browserPort(), 0);
        for (const std::string &request : {std::string("\x02"), std::string("\x03"), std::string("\x04SQLEXPRESS", 11)}) {
            const std::string answer = askBrowser(sim.browserPort(), request);
            ASSERT_GE(answer.size(), 3u) << c.profile << " request " << int(request[0]);
            EXPECT_EQ(answer[0], '\x05');
            const size_t length = uint8_t(answer[1]) | size_t(uint8_t(answer[2])) << 8;
            EXPECT_EQ(length, answer.size() - 3);
            const std::string text = answer.substr(3);
            EXPECT_EQ(text.rfind("ServerName;", 0), 0u) << text;
            EXPECT_NE(text.find(";InstanceName;SQLEXPRESS;IsClustered;No;"), std::string::npos) << text;
            EXPECT_NE(text.find(c.version), std::string::npos) << text;
            EXPECT_NE(text.find(";tcp;" + std::to_string(sim.port()) + ";;"), std::string::npos) << text;
        }
        EXPECT_TRUE(askBrowser(sim.browserPort(), std::string("\x04OTHER\0", 7), 300).empty());
    }
}

TEST(SimProcess, AThousandClientsAtOnce)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1100 && limit.rlim_max >= 1100) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1100)
        GTEST_SKIP() << "descriptor limit too low for the client side";
    SimInstance sim({"--login", "sa:secret"});
    ASSERT_TRUE(sim.running());
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 1000; ++i) {
        clients.push_back(std::make_unique<RawClient>(uint16_t(sim.port())));
        ASSERT_TRUE(clients.back()->connected()) << i;
        clients.back()->send(PacketType::Prelogin, buildPrelogin(0));
    }
    for (auto &c : clients) {
        ASSERT_TRUE(c->receive());
        c->send(PacketType::Login7, buildLogin7({}));
    }
    int loggedIn = 0;
    for (auto &c : clients) {
        const auto m = c->receive();
        ASSERT_TRUE(m);
        for (const auto &t : scanTokens(m->payload, Tds71))
            loggedIn += t.type == 0xAD;
    }
    EXPECT_EQ(loggedIn, 1000);
    // Every session still answers.
    for (auto &c : clients)
        c->send(PacketType::SqlBatch, buildBatch(u"select @@version", Tds71));
    for (auto &c : clients) {
        const auto m = c->receive();
        ASSERT_TRUE(m);
        EXPECT_EQ(scanTokens(m->payload, Tds71).size(), 3u);
    }
    clients.clear();
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
}

TEST(SimProcess, Faults)
{
    {
        SimInstance sim({"--login", "sa:secret", "--fault", "refuse-login"});
        RawClient c(uint16_t(sim.port()));
        const auto m = c.login();
        ASSERT_TRUE(m);
        const auto t = scanTokens(m->payload, Tds71);
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t[0].type, 0xAA);
        EXPECT_EQ(t[0].number, 18456);
        EXPECT_TRUE(c.closedByServer());
    }
    {
        SimInstance sim({"--login", "sa:secret", "--fault", "delay-ms=300"});
        RawClient c(uint16_t(sim.port()));
        ASSERT_TRUE(c.login());
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(c.batch(u"select @@version"));
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    }
    {
        SimInstance sim({"--login", "sa:secret", "--generate", "100", "--fault", "close-after-rows=10"});
        RawClient c(uint16_t(sim.port()));
        ASSERT_TRUE(c.login());
        c.send(PacketType::SqlBatch, buildBatch(u"select * from master..sysprocesses", Tds71));
        EXPECT_FALSE(c.receive()); // the connection drops before the result ends
        EXPECT_NE(sim.errors().find("closed after 10 rows"), std::string::npos) << sim.errors();
    }
    {
        SimInstance sim({"--login", "sa:secret", "--fault", "error-on=select @@version"});
        RawClient c(uint16_t(sim.port()));
        ASSERT_TRUE(c.login());
        const auto m = c.batch(u"select @@version");
        ASSERT_TRUE(m);
        const auto t = scanTokens(m->payload, Tds71);
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t[0].type, 0xAA);
        EXPECT_EQ(t.back().status & 0x0002, 0x0002);
    }
}

// The server's signals are its event loop's: the log's thread (started by the first line) takes none,
// so a SIGTERM can never wait on a thread that only waits for lines.
TEST(SimProcess, OnlyTheEventLoopsThreadTakesSignals)
{
    SimInstance sim({"--login", "sa:secret", "--generate", "100", "--fault", "close-after-rows=10"});
    {
        RawClient c(uint16_t(sim.port()));
        ASSERT_TRUE(c.login());
        c.send(PacketType::SqlBatch, buildBatch(u"select * from master..sysprocesses", Tds71));
        EXPECT_FALSE(c.receive());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sim.errors().find("closed after 10 rows") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(sim.errors().find("closed after 10 rows"), std::string::npos) << "a line was logged";
    const std::string tasks = "/proc/" + std::to_string(sim.pid()) + "/task";
    int others = 0;
    for (const auto &task : std::filesystem::directory_iterator(tasks)) {
        if (task.path().filename() == std::to_string(sim.pid()))
            continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        unsigned long long blocked = 0;
        while (std::getline(status, line))
            if (line.rfind("SigBlk:", 0) == 0)
                blocked = std::stoull(line.substr(7), nullptr, 16);
        const unsigned long long bits = (1ULL << (SIGTERM - 1)) | (1ULL << (SIGINT - 1));
        EXPECT_EQ(blocked & bits, bits) << task.path();
        ++others;
    }
    EXPECT_GE(others, 1) << "the log's thread";
}

TEST(SimProcess, ClientsVanishingMidBatchLeaveTheServerServing)
{
    SimInstance sim({"--login", "sa:secret", "--generate", "2000"});
    ASSERT_TRUE(sim.running());
    for (int i = 0; i < 20; ++i) {
        RawClient c(uint16_t(sim.port()));
        ASSERT_TRUE(c.login());
        c.send(PacketType::SqlBatch, buildBatch(u"select * from master..sysprocesses", Tds71));
        c.close(); // gone while the result goes out
    }
    RawClient c(uint16_t(sim.port()));
    ASSERT_TRUE(c.login());
    const auto m = c.batch(u"select @@version");
    ASSERT_TRUE(m);
    EXPECT_EQ(sim.stop(), 0);
}
