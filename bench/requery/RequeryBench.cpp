// Reads the process list of a simulated server with 1,000, 10,000 and 32,767 processes five ways
// in one run: TDM::RequeryQuery (our dataset), and the same statement fetched with bare ODBC calls,
// row by row with SQLGetData and in bound blocks, those once without a statement timeout and once with
// the program's own, and once more with the wide text bound as bytes, as the program binds it. The
// five ways are taken in turn, repetition after
// repetition, so that the machine's drift hits them alike. Prints min / median / max of the wall time
// and of the client's own CPU time for each (the server runs on the same machine, so the wall time
// holds its work too; the CPU time shows what the client side costs on its own), and the ratios.
//
//   bench_requery [--reps N] [--sizes N,N,...]

#include "platform/db/MSQuery.h"

#include "data/DModule.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/MSConnection.h"
#include "tests/integration/process/BareOdbc.h"
#include "tests/support/SimServer.h"
#include "bench/support/DataModuleLogin.h"

#include "bench/support/Spread.h"

#include <QApplication>

#include <ctime>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Timing
{
    std::vector<double> wall, cpu;
    void add(const std::function<void()> &f)
    {
        const double c0 = cpuMs();
        const auto t0 = Clock::now();
        f();
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        cpu.push_back(cpuMs() - c0);
    }
};

// Bytes the heap holds now, where the C library can tell; -1 elsewhere.
long long heapBytes()
{
#ifdef __GLIBC__
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
#else
    return -1;
#endif
}

double median(const std::vector<double> &v)
{
    return benchsupport::spread(v).median;
}

// The median of the ratios of repetition r of a to repetition r of b: what drift between repetitions
// leaves alone.
double pairedRatio(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> ratios;
    for (size_t r = 0; r < a.size() && r < b.size(); ++r)
        ratios.push_back(b[r] > 0 ? a[r] / b[r] : 0);
    return median(ratios);
}

void printWay(const char *name, const Timing &t)
{
    std::printf("  %-26s | %-28s", name, benchsupport::format(benchsupport::spread(t.wall), 2));
    std::printf(" | %-28s\n", benchsupport::format(benchsupport::spread(t.cpu), 2));
}

// The best bare way: every column bound column-wise as text, numbers or timestamps, 256 rows per fetch.
// With timeoutSeconds above 0 the statement is bounded as the program bounds its own (the driver then
// waits for each packet with a timeout, which costs it CPU of its own). With wideAsBytes the server's
// UTF-16 text (nchar, nvarchar) is bound as bytes, which the driver copies instead of converting.
int fetchBound(SQLHDBC dbc, const QString &statement, int timeoutSeconds = 0, bool wideAsBytes = false)
{
    SQLHSTMT h = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    if (timeoutSeconds > 0)
        SQLSetStmtAttrW(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds)), 0);
    const std::u16string wide = statement.toStdU16String();
    if (!SQL_SUCCEEDED(SQLExecDirectW(h, reinterpret_cast<SQLWCHAR *>(const_cast<char16_t *>(wide.c_str())),
                                      SQLINTEGER(wide.size()))))
        throw std::runtime_error("exec: " + testsupport::BareOdbc::diag(SQL_HANDLE_STMT, h));
    constexpr SQLULEN block = 256;
    SQLSMALLINT cols = 0;
    SQLNumResultCols(h, &cols);
    SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block), 0);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    std::vector<std::vector<char>> data{size_t(cols)};
    std::vector<std::vector<SQLLEN>> ind(static_cast<size_t>(cols), std::vector<SQLLEN>(block));
    for (SQLUSMALLINT c = 1; c <= cols; ++c) {
        SQLSMALLINT type = 0, dec = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeColW(h, c, nullptr, 0, nullptr, &type, &size, &dec, &nullable);
        SQLSMALLINT cType = SQL_C_WCHAR;
        SQLLEN width = SQLLEN((size + 1) * 2);
        if (wideAsBytes && (type == SQL_WCHAR || type == SQL_WVARCHAR)) {
            cType = SQL_C_BINARY;
            width = SQLLEN(size * 2);
        } else if (type == SQL_SMALLINT || type == SQL_INTEGER || type == SQL_BIGINT) {
            cType = SQL_C_SBIGINT;
            width = 8;
        } else if (type == SQL_TYPE_TIMESTAMP) {
            cType = SQL_C_TYPE_TIMESTAMP;
            width = sizeof(SQL_TIMESTAMP_STRUCT);
        } else if (type == SQL_BINARY || type == SQL_VARBINARY) {
            cType = SQL_C_BINARY;
            width = SQLLEN(size);
        }
        data[c - 1].resize(size_t(width) * block);
        SQLBindCol(h, c, cType, data[c - 1].data(), width, ind[c - 1].data());
    }
    int rows = 0;
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(h)))
        rows += int(fetched);
    if (rc != SQL_NO_DATA)
        throw std::runtime_error("fetch: " + testsupport::BareOdbc::diag(SQL_HANDLE_STMT, h));
    while (SQL_SUCCEEDED(SQLMoreResults(h))) {
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int repsOverride = 0;
    std::vector<int> sizes{1000, 10000, 32767};
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--reps")
            repsOverride = QByteArray(argv[i + 1]).toInt();
        if (QByteArray(argv[i]) == "--sizes") {
            sizes.clear();
            for (const QByteArray &n : QByteArray(argv[i + 1]).split(','))
                sizes.push_back(n.toInt());
        }
    }

    struct Memory
    {
        int processes, rows;
        long long bytes;
    };
    std::vector<Memory> memory;
    for (const int n : sizes) {
        testsupport::SimServer sim({QStringLiteral("--generate"), QString::number(n), QStringLiteral("--login"),
                                    QStringLiteral("bench:bench"), QStringLiteral("--session-memory"),
                                    QStringLiteral("1024")});
        TDM dm;
        benchsupport::logIn(dm, sim, QStringLiteral("bench"), QStringLiteral("bench"));
        db::TMSConnection *conn = dm.MainConnection;
        // The bare ways read in packets of the size the program asks for, so that only the reading differs.
        testsupport::BareOdbc bare(QStringLiteral(TARNWICK_TDSODBC_DRIVER), sim.port(), QStringLiteral("bench"),
                                   QStringLiteral("bench"), QStringLiteral("bare-odbc"), db::kFreeTdsPacketSize);
        const QString statement = dm.ProcessQuery->SQLText();

        const int reps = repsOverride > 0 ? repsOverride : (n <= 1000 ? 41 : n <= 10000 ? 21 : 15);
        const int timeout = conn->QueryTimeout();
        Timing ours, getData, bound, boundTimed, boundBytes;
        int rows = 0, bareRows = 0;
        // One warm-up of each, then the four ways taken in turn so that drift hits them alike.
        dm.RequeryQuery(dm.ProcessQuery);
        bare.fetchWithGetData(statement);
        fetchBound(bare.dbc(), statement);
        fetchBound(bare.dbc(), statement, timeout);
        fetchBound(bare.dbc(), statement, timeout, true);
        for (int r = 0; r < reps; ++r) {
            ours.add([&] { dm.RequeryQuery(dm.ProcessQuery); });
            rows = dm.ProcessQuery->RecordCount();
            getData.add([&] { bareRows = bare.fetchWithGetData(statement); });
            bound.add([&] { fetchBound(bare.dbc(), statement); });
            boundTimed.add([&] { fetchBound(bare.dbc(), statement, timeout); });
            boundBytes.add([&] { fetchBound(bare.dbc(), statement, timeout, true); });
        }
        std::printf("%d processes, %d rows, %d repetitions of each way in turn\n", n, rows, reps);
        std::printf("  %-26s | %-28s | %-28s\n", "ms, min / median / max", "wall", "client CPU");
        printWay("RequeryQuery", ours);
        printWay("bare SQLGetData", getData);
        printWay("bare bound blocks", bound);
        char timed[64];
        std::snprintf(timed, sizeof timed, "bare bound, %d s timeout", timeout);
        printWay(timed, boundTimed);
        printWay("... wide text as bytes", boundBytes);
        std::printf("  RequeryQuery against bare bound:   wall %.2fx, CPU %.2fx (medians); paired %.2fx, %.2fx\n",
                    median(ours.wall) / median(bound.wall), median(ours.cpu) / median(bound.cpu),
                    pairedRatio(ours.wall, bound.wall), pairedRatio(ours.cpu, bound.cpu));
        std::printf("  ... with the same statement timeout: wall %.2fx, CPU %.2fx (medians); paired %.2fx, %.2fx\n",
                    median(ours.wall) / median(boundTimed.wall), median(ours.cpu) / median(boundTimed.cpu),
                    pairedRatio(ours.wall, boundTimed.wall), pairedRatio(ours.cpu, boundTimed.cpu));
        std::printf("  ... timeout, wide text as bytes:   wall %.2fx, CPU %.2fx (medians); paired %.2fx, %.2fx\n",
                    median(ours.wall) / median(boundBytes.wall), median(ours.cpu) / median(boundBytes.cpu),
                    pairedRatio(ours.wall, boundBytes.wall), pairedRatio(ours.cpu, boundBytes.cpu));
        std::printf("  RequeryQuery against bare GetData: wall %.2fx, CPU %.2fx (medians); paired %.2fx, %.2fx\n",
                    median(ours.wall) / median(getData.wall), median(ours.cpu) / median(getData.cpu),
                    pairedRatio(ours.wall, getData.wall), pairedRatio(ours.cpu, getData.cpu));
        if (rows != bareRows)
            std::printf("  (row counts differ: %d against %d)\n", rows, bareRows);
        // What the fetched list holds: the heap that closing it gives back.
        const long long held = heapBytes();
        dm.ProcessQuery->Close();
        const long long freed = held - heapBytes();
        if (held >= 0)
            memory.push_back({n, rows, freed});
        std::fflush(stdout);
        conn->Close();
    }
    for (const auto &m : memory)
        std::printf("memory: %d processes, %d rows: the list holds %.1f KiB, %.0f bytes a row\n", m.processes, m.rows,
                    double(m.bytes) / 1024, double(m.bytes) / m.rows);
    return 0;
}
