// The process query against tarnwick-sim --generate N through unixODBC and FreeTDS's driver, one
// row per fetch as the program reads it. What it measures is the simulator's own CPU time per
// reading (from the child's /proc/PID/schedstat), since that is what every client waits on; the
// wall time and the client's CPU are printed beside it.
//
// Several simulator builds can be compared in one run (--sim PATH, repeatable; the first is the
// reference): their readings are taken in turn, so load on the machine falls on all of them alike.
//
// With --tls DIR (certificates as tests/support/make-test-certificates.sh makes them) every
// simulator requires encryption and the driver encrypts the whole session: the cost of TLS.
//
// build/bin/bench_sim_process_query [--processes 1000,32767] [--repeat 9] [--sim PATH]... [--tls DIR]

#include <sql.h>
#include <sqlext.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bench/support/ProcessCpu.h"
#include "tests/support/SimLauncher.h"
#include "tests/support/ProcessStatement.h"

namespace {

const std::string processQueryText = testsupport::ProcessStatement();
const char *const processQuery = processQueryText.c_str();
std::string tlsDir; // empty: no TLS

struct Sim
{
    std::string path;
    std::shared_ptr<testsupport::SimLauncher> launcher;
    pid_t pid = -1;
    int port = 0;
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
};

bool ok(SQLRETURN r)
{
    return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO;
}

[[noreturn]] void fail(const char *what, SQLSMALLINT type, SQLHANDLE handle)
{
    SQLCHAR state[6] = {}, text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &len);
    std::fprintf(stderr, "%s failed: %s %s\n", what, state, text);
    std::exit(1);
}

void startSim(Sim &sim, int processes)
{
    std::vector<std::string> args{"--login", "bench:bench", "--generate", std::to_string(processes)};
    if (!tlsDir.empty())
        args.insert(args.end(), {"--tls-cert", tlsDir + "/server.pem", "--tls-key", tlsDir + "/server.key",
                                 "--encryption", "required"});
    // A simulator of 32,767 processes takes a while to make them.
    testsupport::SimLauncher::useSimPath(sim.path);
    sim.launcher = std::make_shared<testsupport::SimLauncher>(args, false, std::chrono::seconds(60));
    sim.pid = sim.launcher->pid();
    sim.port = sim.launcher->port();
}

void connect(Sim &sim)
{
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &sim.env);
    SQLSetEnvAttr(sim.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, sim.env, &sim.dbc);
    const std::string text = std::string("DRIVER={") + TDSODBC_DRIVER + "};SERVER=127.0.0.1;PORT="
                             + std::to_string(sim.port) + ";UID=bench;PWD=bench;TDS_Version=7.1;APP=Tarnwick"
                             + (tlsDir.empty() ? "" : ";Encryption=require");
    if (!ok(SQLDriverConnect(sim.dbc, nullptr, (SQLCHAR *)text.c_str(), SQL_NTS, nullptr, 0, nullptr,
                             SQL_DRIVER_NOPROMPT)))
        fail("connect", SQL_HANDLE_DBC, sim.dbc);
}

void stop(Sim &sim)
{
    if (sim.dbc) {
        SQLDisconnect(sim.dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, sim.dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, sim.env);
    }
    if (sim.launcher)
        sim.launcher->stop();
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Reading
{
    double wall = 0, server = 0, client = 0;
    long rows = 0;
};

Reading read(Sim &sim)
{
    Reading r;
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, sim.dbc, &stmt);
    const double server0 = benchsupport::processCpuMs(sim.pid), client0 = threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    if (!ok(SQLExecDirect(stmt, (SQLCHAR *)processQuery, SQL_NTS)))
        fail("process query", SQL_HANDLE_STMT, stmt);
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    // Every value read as text, as the grid shows it.
    std::vector<char> buf(1024);
    while (ok(SQLFetch(stmt))) {
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
            SQLLEN ind = 0;
            SQLGetData(stmt, c, SQL_C_CHAR, buf.data(), SQLLEN(buf.size()), &ind);
        }
        ++r.rows;
    }
    r.wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    r.client = threadCpuMs() - client0;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    r.server = benchsupport::processCpuMs(sim.pid) - server0;
    return r;
}

struct Spread
{
    double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {};
    return {v.front(), v[v.size() / 2], v.back()};
}

std::vector<int> parseCounts(const std::string &text)
{
    std::vector<int> counts;
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t comma = text.find(',', pos);
        counts.push_back(std::atoi(text.substr(pos, comma - pos).c_str()));
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return counts;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> counts{1000, 32767};
    int repeats = 9;
    std::vector<std::string> sims;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--processes" && i + 1 < argc)
            counts = parseCounts(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (a == "--sim" && i + 1 < argc)
            sims.push_back(argv[++i]);
        else if (a == "--tls" && i + 1 < argc)
            tlsDir = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--processes N,N...] [--repeat R] [--sim PATH]... [--tls DIR]\n", argv[0]);
            return 2;
        }
    }
    if (sims.empty())
        sims.push_back(testsupport::SimLauncher::simPath());

    std::printf("process query through FreeTDS ODBC (TDS 7.1%s), %d readings per build taken in turn; "
                "min / median / max\n\n",
                tlsDir.empty() ? "" : ", the whole session in TLS", repeats);
    std::printf("| processes | rows | simulator | server CPU ms | per row µs (median) | wall ms | client CPU ms |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const int n : counts) {
        std::vector<Sim> running(sims.size());
        for (size_t s = 0; s < sims.size(); ++s) {
            running[s].path = sims[s];
            startSim(running[s], n);
            if (running[s].port == 0) {
                std::fprintf(stderr, "%s did not start\n", sims[s].c_str());
                return 1;
            }
            connect(running[s]);
            read(running[s]); // the first reading warms the allocator and the driver
        }
        std::vector<std::vector<Reading>> readings(sims.size());
        for (int r = 0; r < repeats; ++r)
            for (size_t s = 0; s < sims.size(); ++s)
                readings[s].push_back(read(running[s]));
        for (size_t s = 0; s < sims.size(); ++s) {
            std::vector<double> server, wall, client;
            for (const Reading &r : readings[s]) {
                server.push_back(r.server);
                wall.push_back(r.wall);
                client.push_back(r.client);
            }
            const Spread sv = spread(server), w = spread(wall), c = spread(client);
            const long rows = readings[s].back().rows;
            std::printf("| %d | %ld | %s | %.1f / %.1f / %.1f | %.2f | %.0f / %.0f / %.0f | %.0f / %.0f / %.0f |\n", n,
                        rows, sims[s].c_str(), sv.min, sv.median, sv.max, sv.median * 1000.0 / double(rows), w.min,
                        w.median, w.max, c.min, c.median, c.max);
        }
        for (Sim &sim : running)
            stop(sim);
    }
    return 0;
}
