// The load check, in two parts.
//
// Abuse: while 1,000 idle connections, 100 half-sent 8 MB messages, a 10,000-deep statement, 2,000
// half-finished TLS handshakes, 50 unfinished encrypted logins, 300 integrated (Kerberos) logins and
// 300 integrated logins left after their first token arrive, does a new tsql login and another
// client's process query still answer within 2 s, and does the simulator's memory return to within
// 10% of its idle size once they are gone, while that client goes on reading every half second?
//
// Caps: a simulator with --total-memory 64 and no limit on handshakes in progress against 19,000
// idle connections, 13,763 half-finished handshakes, 200 unfinished encrypted logins of 1 MB and
// 2,000 integrated logins left after their first token, one flood after the other: does its resident
// memory stay within 1.5 times the cap above its idle size, and does it serve a login after each?
// And with --max-connections 100, do 150 integrated logins get no more than the places that are
// left, the rest error 17809?
//
// build/bin/bench_sim_under_abuse [--idle 1000] [--half-sent 100] [--message-mb 8] [--handshakes 2000]
//     [--encrypted-logins 50] [--integrated 300] [--cold] [--no-caps] [--sim PATH]
// --sim runs another build of the simulator. Exit code 0 when every bound holds, 1 otherwise.
// Every loop is bounded in count and time; the whole run stops by itself within a few minutes.

#include "AbuseClients.h"
#include "SimClients.h"

#include "tests/unit/sim_tds/RawClient.h"
#include "tests/unit/sim_tds/TokenScan.h"

// Qt's headers after the simulator's and the tests' ("emit").
#include "tests/support/KerberosRealm.h"
#include "tests/support/TestCertificates.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace simit;
using namespace simtest;
using namespace simbench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t Tds71 = 0x71000001;
constexpr long CapMb = 64;
constexpr int CapConnections = 100;
// Floods of these sizes took the simulator to 1 GB and to 379 MB before the caps counted them.
constexpr int HandshakeFlood = 13763;
constexpr int IdleFlood = 19000;
// Each holds a security context: its share of the cap is measured here.
constexpr int SpnegoFlood = 2000;

struct Settings
{
    int idle = 1000, halfSent = 100, messageMb = 8, handshakes = 2000, encryptedLogins = 50, integrated = 300;
    bool cold = false, caps = true;
    std::string sim; // another build of the simulator; this build's when empty
};

Settings parseSettings(int argc, char **argv)
{
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--cold") {
            s.cold = true;
            continue;
        }
        if (a == "--no-caps") {
            s.caps = false;
            continue;
        }
        if (i + 1 >= argc)
            break;
        const std::string v = argv[++i];
        int *number = a == "--idle" ? &s.idle
            : a == "--half-sent"        ? &s.halfSent
            : a == "--message-mb"       ? &s.messageMb
            : a == "--handshakes"       ? &s.handshakes
            : a == "--encrypted-logins" ? &s.encryptedLogins
            : a == "--integrated"       ? &s.integrated
                                        : nullptr;
        if (number)
            *number = std::atoi(v.c_str());
        else if (a == "--sim")
            s.sim = v;
    }
    return s;
}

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

// The simulator hands its free heap back after five quiet seconds.
void quiet()
{
    std::this_thread::sleep_for(std::chrono::seconds(7));
}

// The certificates, and a Kerberos realm of the run's own with alice's ticket where its tools are.
struct Environment
{
    Environment()
    {
        kerberos = realm.start() && realm.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw"))
            && realm.kinit(QStringLiteral("alice"), QStringLiteral("alice-pw"));
        if (kerberos)
            realm.applyToThisProcess(); // the simulator and this process's GSS-API read it
        else
            std::printf("no Kerberos realm (%s): the integrated logins are left out\n", qPrintable(realm.error()));
    }
    std::vector<std::string> simArgs() const
    {
        const auto &c = testsupport::TestCertificates::get();
        std::vector<std::string> args = {"--login", "sa:secret", "--tls-cert", c.file("server.pem"), "--tls-key",
                                         c.file("server.key")};
        if (kerberos) {
            for (const char *a : {"--keytab", "", "--windows-login", "TARNWICK\\alice"})
                args.push_back(a);
            args[args.size() - 3] = realm.keytabPath().toStdString();
        }
        return args;
    }
    // The service principal of a simulator on port, its key added to the keytab it reads.
    std::string service(int port)
    {
        const std::string name = "MSSQLSvc/127.0.0.1:" + std::to_string(port);
        if (kerberos && !realm.addService(QString::fromStdString(name)))
            kerberos = false;
        return name;
    }

    testsupport::KerberosRealm realm;
    bool kerberos = false;
};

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

using Connections = std::vector<std::unique_ptr<RawClient>>;

// Opens count connections, each started by open; returns how many it started.
int flood(Connections &into, int port, int count, const std::function<bool(RawClient &)> &open)
{
    int started = 0;
    for (int i = 0; i < count; ++i) {
        into.push_back(std::make_unique<RawClient>(uint16_t(port)));
        started += open(*into.back()) ? 1 : 0;
    }
    return started;
}

std::u16string deepStatement()
{
    std::u16string sql = u"select ";
    sql.append(10000, u'(');
    sql += u"1";
    sql.append(10000, u')');
    return sql;
}

// Packets of a batch that never ends: END OF MESSAGE never comes.
bool sendHalfMessage(RawClient &c, int messageMb)
{
    Bytes packet(4096, 'x');
    const uint8_t header[] = {0x01, 0x00, 0x10, 0x00, 0, 0, 1, 0}; // SQL batch, not the last, 4,096 bytes
    std::copy(std::begin(header), std::end(header), packet.begin());
    const size_t packets = (size_t(messageMb) << 20) / (packet.size() - 8) - 1;
    for (size_t k = 0; k < packets; ++k)
        c.sendRaw(packet);
    return true;
}

// What the abuse part sends, and what came of it.
struct Abuse
{
    Connections held;
    int handshakes = 0, encrypted = 0, integrated = 0, integratedRefused = 0, spnego = 0;
    bool deepRefused = false;
};

void runFloods(Abuse &a, const Settings &s, Environment &env, int port, const std::string &service)
{
    flood(a.held, port, s.idle, [](RawClient &) { return true; });
    RawClient deep{uint16_t(port)};
    if (loginInClear(deep))
        if (const auto m = deep.batch(deepStatement(), Tds71))
            for (const auto &t : scanTokens(m->payload, Tds71))
                a.deepRefused = a.deepRefused || (t.type == 0xAA && t.number == 191);
    flood(a.held, port, s.halfSent, [&s](RawClient &c) { return sendHalfMessage(c, s.messageMb); });
    const Bytes hello = clientHello();
    a.handshakes = flood(a.held, port, s.handshakes, [&hello](RawClient &c) { return startHalfHandshake(c, hello); });
    a.encrypted = flood(a.held, port, s.encryptedLogins,
                        [](RawClient &c) { return sendUnfinishedEncryptedLogin(c, size_t(1) << 20); });
    if (!env.kerberos)
        return;
    a.integrated = flood(a.held, port, s.integrated, [&](RawClient &c) {
        const int outcome = integratedLogin(c, service);
        a.integratedRefused += outcome > 0 ? 1 : 0;
        return outcome == 0;
    });
    a.spnego = flood(a.held, port, s.integrated, [](RawClient &c) { return startSpnegoLogin(c); });
}

// The server meets every kind of request once, and as many connections as the abuse brings (the
// event loop keeps the state of past descriptors for reuse), then is quiet: its idle size.
long warmUp(SimInstance &sim, RawClient &watcher, const Settings &s, Environment &env, const std::string &service)
{
    bool ok = true;
    tsqlLogin(sim.port(), ok);
    processQueryTime(watcher, ok);
    Settings once = s;
    once.idle = s.cold ? 1 : s.idle + s.handshakes + 2 * s.integrated;
    once.halfSent = once.handshakes = once.encryptedLogins = once.integrated = 1;
    {
        Abuse a;
        runFloods(a, once, env, sim.port(), service);
    }
    quiet();
    sim.errors();
    return rssKiB(sim.pid());
}

struct Timings
{
    double worstLogin = 0, worstQuery = 0;
    int rounds = 0;
    bool answered = true;
    long peakRss = 0;
};

// Logins and queries against the server until done and at least three rounds, within a minute.
void timeWhile(SimInstance &sim, RawClient &watcher, const std::atomic<bool> &done, Timings &t)
{
    const auto until = Clock::now() + std::chrono::seconds(90);
    while ((!done || t.rounds < 3) && Clock::now() < until && t.rounds < 300) {
        bool a = false, b = false;
        t.worstLogin = std::max(t.worstLogin, tsqlLogin(sim.port(), a));
        t.worstQuery = std::max(t.worstQuery, processQueryTime(watcher, b));
        if (!a || !b)
            std::fprintf(stderr, "round %d: %s\n", t.rounds, !a ? "the tsql login failed" : "the process query failed");
        t.answered = t.answered && a && b;
        t.peakRss = std::max(t.peakRss, rssKiB(sim.pid()));
        sim.errors(); // its log is read as it goes, so that the pipe never fills
        ++t.rounds;
    }
}

// Bounded wait for the memory to come back while the watcher reads the process list every half
// second, as a DBA's auto-refresh does: the server is never quiet meanwhile.
long settle(SimInstance &sim, RawClient &watcher, long idleRss)
{
    long rss = rssKiB(sim.pid());
    const auto until = Clock::now() + std::chrono::seconds(25);
    while (rss > idleRss * 11 / 10 && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        bool ok = false;
        processQueryTime(watcher, ok);
        rss = rssKiB(sim.pid());
    }
    return rss;
}

size_t countIn(const std::string &log, const char *what)
{
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
        ++n;
    return n;
}

void reportAbuse(const Settings &s, const Abuse &a, const Timings &t, long idleRss, long afterRss,
                 const std::string &log)
{
    std::printf("abuse: %d idle connections, %d half-sent %d MB messages, a 10,000-deep statement (%s)\n", s.idle,
                s.halfSent, s.messageMb, a.deepRefused ? "answered with 191" : "no answer");
    std::printf("  TLS: %d of %d half-finished handshakes started, %d of %d unfinished encrypted logins of 1 MB\n",
                a.handshakes, s.handshakes, a.encrypted, s.encryptedLogins);
    std::printf("  integrated: %d of %d Kerberos logins in (%d refused), %d of %d left after their first token\n",
                a.integrated, s.integrated, a.integratedRefused, a.spnego, s.integrated);
    std::printf("during it, %d rounds: worst tsql login %.0f ms, worst process query %.0f ms%s\n", t.rounds,
                t.worstLogin, t.worstQuery, t.answered ? "" : " (some failed)");
    std::printf("memory (VmRSS): idle %ld KiB, peak %ld KiB, after %ld KiB (%+.1f%%), read every 0.5 s meanwhile\n",
                idleRss, t.peakRss, afterRss, 100.0 * double(afterRss - idleRss) / double(idleRss));
    std::printf("simulator log: %zu disconnected past a memory cap, %zu closed for no login; bursts of connections "
                "that had not logged in: %zu giving way to newer ones, %zu refused past a cap, %zu handshakes giving "
                "way\n",
                countIn(log, "disconnected: would hold"), countIn(log, "no login within"),
                countIn(log, "connections that have not logged in give way"),
                countIn(log, "a connection that had not logged in was closed"),
                countIn(log, "TLS handshakes in progress: the oldest gives way"));
}

bool runAbuse(const Settings &s, Environment &env)
{
    std::vector<std::string> args = env.simArgs();
    args.insert(args.end(), {"--generate", "1000"});
    SimInstance sim(args);
    RawClient watcher{uint16_t(sim.running() ? sim.port() : 0)};
    if (!sim.running() || !loginInClear(watcher)) {
        std::fprintf(stderr, "the simulator did not start, or the watcher could not log in\n");
        return false;
    }
    const std::string service = env.service(sim.port());
    const long idleRss = warmUp(sim, watcher, s, env, service);
    Abuse a;
    std::atomic<bool> done{false};
    Timings t;
    t.peakRss = idleRss;
    std::thread abuse([&] {
        runFloods(a, s, env, sim.port(), service);
        done = true;
    });
    timeWhile(sim, watcher, done, t);
    abuse.join();
    t.peakRss = std::max(t.peakRss, rssKiB(sim.pid()));
    a.held.clear();
    const long afterRss = settle(sim, watcher, idleRss);
    const std::string log = sim.errors();
    reportAbuse(s, a, t, idleRss, afterRss, log);
    const bool stopped = sim.stop() == 0;
    const bool inTime = t.worstLogin < 2000 && t.worstQuery < 2000 && t.answered;
    return inTime && afterRss <= idleRss * 11 / 10 && stopped;
}

// One flood against the capped server: its peak above the idle size, and whether a new client
// gets in while it holds.
bool capFlood(SimInstance &sim, long idleRss, const char *what, int count,
              const std::function<bool(RawClient &)> &open)
{
    Connections held;
    long peak = rssKiB(sim.pid());
    int started = 0;
    // Its log is read as it goes (a line a refused login): a pipe left full would hold the server up.
    for (int done = 0; done < count; done += 50) {
        started += flood(held, sim.port(), std::min(50, count - done), open);
        peak = std::max(peak, rssKiB(sim.pid()));
        sim.errors();
    }
    RawClient late{uint16_t(sim.port())};
    const bool served = loginInClear(late);
    const long above = (peak - idleRss) / 1024;
    held.clear();
    // The next flood starts once the heap has gone back, so that its peak is its own.
    quiet();
    std::printf("  %d %s (%d started): peak %ld MB above idle, a new login %s\n", count, what, started, above,
                served ? "served" : "NOT served");
    return served && above <= CapMb * 3 / 2;
}

// Integrated logins past --max-connections: how many got in, and whether the rest got 17809.
bool capIntegrated(SimInstance &sim, const Environment &env, const std::string &service)
{
    if (!env.kerberos)
        return true;
    Connections held;
    int in = 0, capped = 0, other = 0;
    flood(held, sim.port(), CapConnections * 3 / 2, [&](RawClient &c) {
        const int outcome = integratedLogin(c, service);
        (outcome == 0 ? in : outcome == 17809 ? capped : other) += 1;
        return outcome == 0;
    });
    std::printf("  %d integrated logins under --max-connections %d (the watcher holds one): %d in, %d refused with "
                "17809, %d otherwise\n",
                CapConnections * 3 / 2, CapConnections, in, capped, other);
    return in == CapConnections - 1 && other == 0;
}

bool runCaps(Environment &env)
{
    std::vector<std::string> args = env.simArgs();
    args.insert(args.end(), {"--total-memory", std::to_string(CapMb), "--max-handshakes", "1048576",
                             "--max-connections", std::to_string(CapConnections)});
    SimInstance sim(args);
    RawClient watcher{uint16_t(sim.running() ? sim.port() : 0)};
    if (!sim.running() || !loginInClear(watcher)) {
        std::fprintf(stderr, "the capped simulator did not start, or the watcher could not log in\n");
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long coldRss = rssKiB(sim.pid());
    std::printf("caps: --total-memory %ld, idle %ld KiB\n", CapMb, coldRss);
    bool ok = capFlood(sim, coldRss, "idle connections", IdleFlood, [](RawClient &) { return true; });
    // From here the idle size is taken anew: the event loop keeps a small state for each descriptor
    // it has served, for reuse, and those pin the pages of the connections that were around them.
    const long warmRss = rssKiB(sim.pid());
    std::printf("  idle after them: %ld KiB\n", warmRss);
    const Bytes hello = clientHello();
    ok = capFlood(sim, warmRss, "half-finished TLS handshakes", HandshakeFlood,
                  [&hello](RawClient &c) { return startHalfHandshake(c, hello); })
        && ok;
    ok = capFlood(sim, warmRss, "unfinished encrypted logins of 1 MB", 200,
                  [](RawClient &c) { return sendUnfinishedEncryptedLogin(c, size_t(1) << 20); })
        && ok;
    const std::string service = env.service(sim.port());
    if (env.kerberos)
        ok = capFlood(sim, warmRss, "integrated logins left after their first token", SpnegoFlood,
                      [](RawClient &c) { return startSpnegoLogin(c); })
            && ok;
    ok = capIntegrated(sim, env, service) && ok;
    bool served = false;
    processQueryTime(watcher, served);
    return ok && served && sim.stop() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const Settings s = parseSettings(argc, argv);
    // Each abusive connection costs this side a descriptor too.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    if (!testsupport::TestCertificates::get().ok()) {
        std::fprintf(stderr, "cannot make the test certificates\n");
        return 1;
    }
    if (!s.sim.empty())
        testsupport::SimLauncher::useSimPath(s.sim);
    Environment env;
    const bool abuse = runAbuse(s, env);
    const bool caps = !s.caps || runCaps(env);
    std::printf("%s\n", abuse && caps ? "PASS" : "FAIL");
    return abuse && caps ? 0 : 1;
}
