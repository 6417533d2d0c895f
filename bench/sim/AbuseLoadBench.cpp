// The load check: while 1,000 idle connections, 100 half-sent 8 MB messages and a 10,000-deep
// statement arrive, does a new tsql login and another client's process query still answer within
// 2 s, and does the simulator's memory return to within 10% of its idle size once they are gone?
// Every loop is bounded in count and time; the whole run stops by itself in well under a minute.
//
// build/bin/bench_sim_under_abuse [--idle 1000] [--half-sent 100] [--message-mb 8] [--cold]
// Exit code 0 when both bounds hold, 1 otherwise.

#include "SimClients.h"

#include "tests/unit/sim_tds/RawClient.h"
#include "tests/unit/sim_tds/TokenScan.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace simit;
using namespace simtest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t Tds71 = 0x71000001;

long rssKiB(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A tsql login of its own and one statement; the time until its answer.
double tsqlLogin(int port, bool &ok)
{
    const auto t0 = Clock::now();
    const TsqlRun r = runTsql(port, "sa", "secret", "7.4", "select @@spid\ngo\n");
    ok = r.exitCode == 0 && r.output.find("(1 row affected)") != std::string::npos;
    return ms(Clock::now() - t0);
}

double processQueryTime(RawClient &c, bool &ok)
{
    const auto t0 = Clock::now();
    const std::string q = processQuery();
    const auto m = c.batch(std::u16string(q.begin(), q.end()), Tds71);
    ok = m.has_value() && !scanTokens(m->payload, Tds71).empty();
    return ms(Clock::now() - t0);
}

} // namespace

int main(int argc, char **argv)
{
    int idleCount = 1000, halfSent = 100, messageMb = 8;
    bool cold = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--cold") {
            cold = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        if (a == "--idle")
            idleCount = std::atoi(argv[i + 1]);
        else if (a == "--half-sent")
            halfSent = std::atoi(argv[i + 1]);
        else if (a == "--message-mb")
            messageMb = std::atoi(argv[i + 1]);
        ++i;
    }
    // Each abusive connection costs this side a descriptor too.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    SimInstance sim({"--login", "sa:secret", "--generate", "1000"});
    if (!sim.running()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    const int port = sim.port();
    RawClient watcher{uint16_t(port)};
    if (!watcher.login()) {
        std::fprintf(stderr, "the watcher could not log in\n");
        return 1;
    }
    // Warm up: the idle size is taken once the server has met every kind of request once (its
    // code and the stack the nesting limit allows are in memory from then on), has held as many
    // connections as the abuse brings (the event loop keeps the state of past descriptors for
    // reuse), and been quiet. --cold leaves the connections out of it.
    bool ok = true;
    tsqlLogin(port, ok);
    processQueryTime(watcher, ok);
    const std::vector<uint8_t> body(4096 - 8, 'x');
    std::vector<uint8_t> packet = {0x01, 0x00, 0x10, 0x00, 0, 0, 1, 0};
    packet.insert(packet.end(), body.begin(), body.end());
    const size_t packets = (size_t(messageMb) << 20) / body.size() - 1;
    std::u16string deepSql = u"select ";
    deepSql.append(10000, u'(');
    deepSql += u"1";
    deepSql.append(10000, u')');
    {
        RawClient once{uint16_t(port)};
        for (size_t k = 0; k < packets; ++k)
            once.sendRaw(packet);
        RawClient deep{uint16_t(port)};
        if (deep.login())
            deep.batch(deepSql, Tds71);
        std::vector<std::unique_ptr<RawClient>> connections;
        for (int i = 0; i < (cold ? 1 : idleCount + halfSent + 2); ++i)
            connections.push_back(std::make_unique<RawClient>(uint16_t(port)));
    }
    // The simulator hands its free heap back after five quiet seconds; idle is measured after that.
    std::this_thread::sleep_for(std::chrono::seconds(7));
    const long idleRss = rssKiB(sim.pid());

    // The abuse, from threads of its own, while the main thread keeps asking.
    std::atomic<bool> abuseDone{false};
    std::vector<std::unique_ptr<RawClient>> idle, partial;
    idle.reserve(size_t(idleCount));
    partial.reserve(size_t(halfSent));
    std::vector<std::u16string> deepAnswers;
    long peakRss = idleRss;
    std::thread abuse([&] {
        for (int i = 0; i < idleCount; ++i)
            idle.push_back(std::make_unique<RawClient>(uint16_t(port)));
        RawClient deep{uint16_t(port)};
        if (deep.login()) {
            if (const auto m = deep.batch(deepSql, Tds71))
                for (const auto &t : scanTokens(m->payload, Tds71))
                    if (t.type == 0xAA)
                        deepAnswers.push_back(u"error " + digits16(uint64_t(t.number)));
        }
        // Packets of a batch that never ends: END OF MESSAGE never comes.
        for (int i = 0; i < halfSent; ++i) {
            partial.push_back(std::make_unique<RawClient>(uint16_t(port)));
            for (size_t k = 0; k < packets; ++k)
                partial.back()->sendRaw(packet);
        }
        abuseDone = true;
    });

    double worstLogin = 0, worstQuery = 0;
    int rounds = 0;
    bool answered = true;
    const auto until = Clock::now() + std::chrono::seconds(60);
    while ((!abuseDone || rounds < 3) && Clock::now() < until && rounds < 200) {
        bool a = false, b = false;
        worstLogin = std::max(worstLogin, tsqlLogin(port, a));
        worstQuery = std::max(worstQuery, processQueryTime(watcher, b));
        if (!a || !b)
            std::fprintf(stderr, "round %d: %s\n", rounds, !a ? "the tsql login failed" : "the process query failed");
        answered = answered && a && b;
        peakRss = std::max(peakRss, rssKiB(sim.pid()));
        ++rounds;
    }
    abuse.join();
    peakRss = std::max(peakRss, rssKiB(sim.pid()));

    idle.clear();
    partial.clear();
    // Bounded wait for the memory to come back (the server hands its heap back once quiet).
    long afterRss = rssKiB(sim.pid());
    const auto settleUntil = Clock::now() + std::chrono::seconds(15);
    while (afterRss > idleRss * 11 / 10 && Clock::now() < settleUntil) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        afterRss = rssKiB(sim.pid());
    }
    const std::string log = sim.errors();
    const int stopped = sim.stop();
    const auto count = [&log](const char *what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    };

    const bool inTime = worstLogin < 2000 && worstQuery < 2000 && answered;
    const bool memoryBack = afterRss <= idleRss * 11 / 10;
    std::printf("abuse: %d idle connections, %d half-sent %d MB messages, a 10,000-deep statement (%s)\n", idleCount,
                halfSent, messageMb, deepAnswers.empty() ? "no answer" : "answered with 191");
    std::printf("during it, %d rounds: worst tsql login %.0f ms, worst process query %.0f ms%s\n", rounds, worstLogin,
                worstQuery, answered ? "" : " (some failed)");
    std::printf("memory (VmRSS): idle %ld KiB, peak %ld KiB, after %ld KiB (%+.1f%%)\n", idleRss, peakRss, afterRss,
                100.0 * double(afterRss - idleRss) / double(idleRss));
    std::printf("simulator log: %zu disconnected past a memory cap, %zu closed for no login; exit %d\n",
                count("disconnected: would hold"), count("no login within"), stopped);
    const size_t firstCap = log.find("disconnected: would hold");
    if (firstCap != std::string::npos)
        std::printf("  e.g. %s\n", log.substr(firstCap, log.find('\n', firstCap) - firstCap).c_str());
    std::printf("%s\n", inTime && memoryBack ? "PASS" : "FAIL");
    return inTime && memoryBack ? 0 : 1;
}
