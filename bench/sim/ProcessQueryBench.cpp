// The process query against tarnwick-sim --generate N through unixODBC and FreeTDS's driver, one
// row per fetch as the program reads it; prints the time of each reading and the best of them.

#include <sql.h>
#include <sqlext.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include "tests/support/EndWithParent.h"
#include "tests/support/ProcessStatement.h"

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

const char *const processQuery = testsupport::kProcessStatementText;

struct Sim
{
    pid_t pid = -1;
    int port = 0;
};

Sim startSim(int processes)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    Sim sim;
    const pid_t parent = getpid();
    sim.pid = fork();
    if (sim.pid == 0) {
        testsupport::endWithParent(parent);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const std::string n = std::to_string(processes);
        execl(TARNWICK_SIM_PATH, TARNWICK_SIM_PATH, "--listen", "127.0.0.1", "--port", "0", "--login", "bench:bench",
              "--generate", n.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)\n");
    std::smatch m;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::regex_search(text, m, listening) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            char buf[256];
            const ssize_t k = read(out[0], buf, sizeof buf);
            if (k <= 0)
                break;
            text.append(buf, size_t(k));
        }
    }
    close(out[0]);
    if (std::regex_search(text, m, listening))
        sim.port = std::stoi(m[1]);
    return sim;
}

bool ok(SQLRETURN r)
{
    return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO;
}

void fail(const char *what, SQLSMALLINT type, SQLHANDLE handle)
{
    SQLCHAR state[6] = {}, text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &len);
    std::fprintf(stderr, "%s failed: %s %s\n", what, state, text);
    std::exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    const int processes = argc > 1 ? std::atoi(argv[1]) : 32767;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    const Sim sim = startSim(processes);
    if (sim.port == 0) {
        std::fprintf(stderr, "tarnwick-sim did not start\n");
        return 1;
    }

    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const std::string connect = std::string("DRIVER={") + TDSODBC_DRIVER + "};SERVER=127.0.0.1;PORT="
                                + std::to_string(sim.port) + ";UID=bench;PWD=bench;TDS_Version=7.1;APP=Tarnwick";
    if (!ok(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)connect.c_str(), SQL_NTS, nullptr, 0, nullptr,
                             SQL_DRIVER_NOPROMPT)))
        fail("connect", SQL_HANDLE_DBC, dbc);

    std::vector<double> times;
    long rows = 0;
    for (int i = 0; i < repeats; ++i) {
        SQLHSTMT stmt = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        const auto t0 = std::chrono::steady_clock::now();
        if (!ok(SQLExecDirect(stmt, (SQLCHAR *)processQuery, SQL_NTS)))
            fail("process query", SQL_HANDLE_STMT, stmt);
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        rows = 0;
        // Every value read as text, as the grid shows it.
        std::vector<char> buf(1024);
        while (ok(SQLFetch(stmt))) {
            for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
                SQLLEN ind = 0;
                SQLGetData(stmt, c, SQL_C_CHAR, buf.data(), SQLLEN(buf.size()), &ind);
            }
            ++rows;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        times.push_back(ms);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        std::printf("reading %d: %ld rows of %d columns in %.0f ms\n", i + 1, rows, int(columns), ms);
    }
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    kill(sim.pid, SIGTERM);
    int status = 0;
    waitpid(sim.pid, &status, 0);

    std::printf("process query, %d generated processes, FreeTDS ODBC over TDS 7.1: %ld rows, best %.0f ms\n",
                processes, rows, *std::min_element(times.begin(), times.end()));
    return 0;
}
