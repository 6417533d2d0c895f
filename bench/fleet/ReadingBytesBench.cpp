// What one reading of a server's process list costs on the wire and on the client: the grid's process
// statement against the watchers' lean reading (data/LeanProcessList.h), on servers of 1,000 and 32,767
// processes as the simulator generates them (a share of them in chains), and on one where every
// process stands in a chain. The bytes are those the server sent, counted by a relay between the two;
// the statements are taken in turn, repetition after repetition, and each prints min / median / max.
//
//   bench_fleet_bytes [--reps N] [--sizes N,N,...]

#include "data/BlockingChains.h"
#include "data/ChainRows.h"
#include "data/LeanProcessList.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSQuery.h"
#include "tests/support/CapturingProxy.h"
#include "data/ProcessStatement.h"
#include "tests/support/SimServer.h"
#include "bench/support/Spread.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench-pw");

struct Measure
{
    std::vector<double> bytes, ms;
    void add(testsupport::CapturingProxy &relay, const std::function<void()> &read)
    {
        const uint64_t before = relay.serverBytes();
        const auto t0 = Clock::now();
        read();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        // The relay may still pass the last bytes when the client has them: its count settles at once.
        bytes.push_back(double(relay.serverBytes() - before));
    }
};

// A scenario in which every process stands in a chain: each odd one blocked by the next.
QString everyoneInAChain(const QTemporaryDir &dir, int processes)
{
    QByteArray json = "{\"processes\": [";
    for (int i = 0; i < processes; ++i) {
        const int spid = 51 + i;
        if (i)
            json += ',';
        json += "{\"spid\": " + QByteArray::number(spid);
        if (i % 2 == 0 && i + 1 < processes)
            json += ", \"blocked\": " + QByteArray::number(spid + 1) + ", \"waittime\": " + QByteArray::number(1000 + i);
        json += ", \"hostname\": \"APPSRV" + QByteArray::number(i % 40) + "\", \"program_name\": \"Payroll\", \"loginame\": \"payroll\"}";
    }
    json += "]}";
    const QString path = dir.filePath(QStringLiteral("chains.json"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(json);
    return path;
}

void run(const char *title, const QStringList &simArgs, int reps)
{
    testsupport::SimServer sim(simArgs + QStringList{QStringLiteral("--login"), kUser + QLatin1Char(':') + kPassword});
    testsupport::CapturingProxy relay(sim.port());
    db::TMSConnection connection;
    connection.SetServer(QStringLiteral("127.0.0.1,%1").arg(relay.port()));
    connection.SetUsername(kUser);
    connection.SetPassword(kPassword);
    connection.SetLoginPrompt(false);
    connection.SetQueryTimeout(300);
    connection.Open();
    PrepareWatchingSession(connection, 1000);

    Measure full, lean;
    int processes = 0, inChains = 0;
    for (int r = 0; r < reps; ++r) {
        full.add(relay, [&] {
            db::TMSQuery query;
            query.SetConnection(&connection);
            query.SetSQLText(ProcessStatementText());
            query.Open();
            processes = TBlockingChains::Build(ChainRowsOf(&query)).Figures().processes;
        });
        lean.add(relay, [&] {
            const TLeanReading reading = ReadLeanProcessList(connection);
            inChains = TBlockingChains::Build(reading.ChainRows).Figures().inChains;
        });
    }
    const double ratio = benchsupport::spread(full.bytes).median / std::max(1.0, benchsupport::spread(lean.bytes).median);
    std::printf("%s: %d processes, %d in chains\n", title, processes, inChains);
    std::printf("  process statement  bytes %s", benchsupport::format(benchsupport::spread(full.bytes), 0));
    std::printf("   ms %s\n", benchsupport::format(benchsupport::spread(full.ms)));
    std::printf("  lean reading       bytes %s", benchsupport::format(benchsupport::spread(lean.bytes), 0));
    std::printf("   ms %s\n", benchsupport::format(benchsupport::spread(lean.ms)));
    std::printf("  the lean reading sends %.1f times fewer bytes; at 100 Mbit/s %.2f s against %.3f s\n", ratio,
                benchsupport::spread(full.bytes).median * 8 / 1e8, benchsupport::spread(lean.bytes).median * 8 / 1e8);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int reps = 9;
    QList<int> sizes{1000, 32767};
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--reps"))
            reps = std::max(1, args[i + 1].toInt());
        if (args[i] == QLatin1String("--sizes")) {
            sizes.clear();
            for (const QString &s : args[i + 1].split(QLatin1Char(',')))
                sizes << s.toInt();
        }
    }
    QTemporaryDir dir;
    for (int n : sizes) {
        run(qPrintable(QStringLiteral("generated, %1 processes").arg(n)),
            {QStringLiteral("--generate"), QString::number(n)}, reps);
    }
    const int all = std::min(32700, sizes.isEmpty() ? 32700 : sizes.last());
    run(qPrintable(QStringLiteral("every process in a chain, %1 processes").arg(all)),
        {QStringLiteral("--scenario"), everyoneInAChain(dir, all)}, reps);
    return 0;
}
