// A fleet watched at once through the Servers page (its fleet, model and tree in an offscreen window):
// N servers read every few seconds, three of them hostile (one accepts and never answers, one stops
// answering after its login: SIGSTOP of its simulator, one refuses every login). Prints the program's
// CPU over the measured window (in % of one core), its resident memory per server beyond the first, how
// late each good server's reading started against its interval (every gap between two of its
// readings less the interval), how long readings took, and how long the window's event loop was held
// at most (a 10 ms timer's lateness). The resident memory is also taken at every interval of the
// measured window, to show whether it grows over a long run. The heap arenas are shared as the
// program's main shares them; --default-arenas leaves glibc's arena a thread, to compare.
//
//   bench_fleet [--servers 100] [--interval 5] [--seconds 60] [--default-arenas]

#include "data/DModule.h"
#include "data/Fleet.h"
#include "tests/support/HostileListener.h"
#include "tests/support/SimServer.h"
#include "ui/ServersTreeModel.h"
#include "ui/ServersViewFrame.h"
#include "bench/support/ResidentMemory.h"
#include "bench/support/Spread.h"
#include "platform/db/ProtocolPin.h"
#include "platform/vcl/HeapArenas.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace {

const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench-pw");

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Runs the event loop for ms, sleeping while nothing happens (processEvents with a time returns at
// once when there is nothing to do, and a loop of it would spin a core).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct TOptions
{
    int servers = 100;
    int intervalSeconds = 5;
    int seconds = 60;
};

TOptions options(const QStringList &args)
{
    TOptions o;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--servers"))
            o.servers = std::max(4, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--interval"))
            o.intervalSeconds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--seconds"))
            o.seconds = std::max(5, args[i + 1].toInt());
    }
    return o;
}

// The start of every good reading of each server, as the watch's own clock says (the end it
// reports less what the reading took), so that the window's own delays do not count.
struct TReadings
{
    std::map<int, std::vector<qint64>> starts;
    std::vector<double> took;
    qint64 measuringFrom = 0; // ms since the epoch

    void Seen(const TFleetStatus &s, int id)
    {
        if (!s.HasFigures || !s.LastRead.isValid())
            return;
        const qint64 start = s.LastRead.toMSecsSinceEpoch() - s.TookMs;
        std::vector<qint64> &v = starts[id];
        if (!v.empty() && v.back() == start)
            return;
        v.push_back(start);
        if (start >= measuringFrom)
            took.push_back(double(s.TookMs));
    }

    // Every gap between two readings of one server inside the window, less the interval.
    std::vector<double> Lateness(int intervalMs) const
    {
        std::vector<double> late;
        for (const auto &[id, v] : starts) {
            for (size_t i = 1; i < v.size(); ++i) {
                if (v[i - 1] >= measuringFrom)
                    late.push_back(double(v[i] - v[i - 1] - intervalMs));
            }
        }
        return late;
    }
};

} // namespace

// The resident memory at every interval of the measured window: where it starts, where it ends, and
// its highest, with a few samples between.
void printMemoryOverTime(const std::vector<double> &samples, int intervalSeconds)
{
    if (samples.size() < 2)
        return;
    std::printf("memory over %zu intervals of %d s:", samples.size() - 1, intervalSeconds);
    for (int tenth = 0; tenth <= 10; ++tenth)
        std::printf(" %.1f", samples[(samples.size() - 1) * size_t(tenth) / 10]);
    std::printf(" MiB (every tenth of the window)\n");
    const double first = samples.front();
    const double most = *std::max_element(samples.begin(), samples.end());
    const size_t half = samples.size() / 2;
    std::printf("memory: %.1f MiB at the window's start, %.1f at its end (%+.1f MiB), at most %.1f; "
                "the second half %+.1f MiB\n",
                first, samples.back(), samples.back() - first, most, samples.back() - samples[half]);
}

int main(int argc, char **argv)
{
    bool defaultArenas = false;
    for (int i = 1; i < argc; ++i)
        defaultArenas = defaultArenas || std::strcmp(argv[i], "--default-arenas") == 0;
    // As the program's main does, before any thread starts.
    const int arenas = defaultArenas ? 0 : vcl::ShareHeapArenas();
    db::PlaceProtocolVersion();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const TOptions o = options(app.arguments());
    const int intervalMs = o.intervalSeconds * 1000;
    const QStringList login{QStringLiteral("--login"), kUser + QLatin1Char(':') + kPassword};

    // The servers: the good ones half with the demo's chains, half quiet; then the three hostile ones.
    std::vector<std::unique_ptr<testsupport::SimServer>> sims;
    const int good = o.servers - 3;
    for (int i = 0; i < good; ++i) {
        const QString scenario = testsupport::SimServer::scenario(QLatin1String(i % 2 ? "empty.json" : "demo.json"));
        sims.push_back(std::make_unique<testsupport::SimServer>(login + QStringList{QStringLiteral("--scenario"), scenario}));
    }
    auto stopped = std::make_unique<testsupport::SimServer>(login);
    auto refusing = std::make_unique<testsupport::SimServer>(login + QStringList{QStringLiteral("--fault"), QStringLiteral("refuse-login")});
    testsupport::HostileListener silent(testsupport::HostileListener::Silent);
    std::printf("%d servers (%d good, 1 silent, 1 stopped after its login, 1 refusing), every %d s, %d s measured; "
                "heap arenas: %s\n",
                o.servers, good, o.intervalSeconds, o.seconds,
                arenas ? qPrintable(QStringLiteral("%1 shared").arg(arenas)) : "glibc's own (one a thread)");

    DM = new TDM;
    TServersViewFRA page(nullptr, QString());
    page.resize(746, 400);
    page.show();
    TFleet *fleet = page.Fleet();
    fleet->SetIntervalMs(intervalMs);
    TReadings readings;
    std::map<int, bool> isGood;
    QObject::connect(fleet, &TFleet::StatusChanged, &page, [&](int id) {
        if (isGood[id])
            readings.Seen(fleet->Entry(id)->Status, id);
    });
    auto add = [&](const QString &name, bool goodOne) {
        QString why;
        const int id = fleet->Add({name, TFleetAuth::Sql, kUser, goodOne ? QStringLiteral("Good") : QStringLiteral("Hostile")}, db::TSecret(kPassword), &why);
        isGood[id] = goodOne;
        return id;
    };

    // One server first: the memory of a fleet of one.
    add(sims[0]->serverName(), true);
    runFor(3 * intervalMs);
    const double residentOne = benchsupport::residentMiB();

    for (int i = 1; i < good; ++i)
        add(sims[size_t(i)]->serverName(), true);
    const int stoppedId = add(stopped->serverName(), false);
    add(refusing->serverName(), false);
    add(QString::fromStdString(silent.serverName()), false);
    // Every server read once (the stopped one too) before its simulator is stopped.
    QElapsedTimer warm;
    warm.start();
    while (warm.elapsed() < 30000 && fleet->Entry(stoppedId)->Status.State != TFleetState::Quiet)
        runFor(100);
    ::kill(static_cast<pid_t>(stopped->pid()), SIGSTOP);
    runFor(2 * intervalMs);

    // The measured window: the program's CPU, the event loop's longest hold, every reading's start.
    qint64 longestHold = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, &page, [&] {
        longestHold = std::max(longestHold, tick.restart() - 10);
    });
    std::vector<double> memory{benchsupport::residentMiB()};
    QTimer memoryTimer;
    memoryTimer.setInterval(intervalMs);
    QObject::connect(&memoryTimer, &QTimer::timeout, &page, [&] { memory.push_back(benchsupport::residentMiB()); });
    readings.measuringFrom = QDateTime::currentMSecsSinceEpoch();
    const double cpu0 = cpuMs();
    QElapsedTimer window;
    window.start();
    heartbeat.start();
    memoryTimer.start();
    runFor(o.seconds * 1000);
    heartbeat.stop();
    memoryTimer.stop();
    const double cpuPercent = (cpuMs() - cpu0) / double(window.elapsed()) * 100.0;
    const double residentAll = benchsupport::residentMiB();

    const std::vector<double> late = readings.Lateness(intervalMs);
    const benchsupport::Spread lateness = benchsupport::spread(late);
    std::vector<double> sorted = late;
    std::sort(sorted.begin(), sorted.end());
    const double p99 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.99))];
    std::printf("CPU: %.2f%% of one core on average over %.1f s\n", cpuPercent, window.elapsed() / 1000.0);
    std::printf("memory: %.1f MiB resident with one server, %.1f MiB with %d: %.3f MiB a server beyond the first\n",
                residentOne, residentAll, o.servers, (residentAll - residentOne) / double(o.servers - 1));
    std::printf("readings: %zu gaps of %d good servers; a reading began later than its interval by min / median / max %s ms, "
                "99th percentile %.0f ms\n", late.size(), good, benchsupport::format(lateness, 0), p99);
    printMemoryOverTime(memory, o.intervalSeconds);
    std::printf("a reading took min / median / max %s ms\n", benchsupport::format(benchsupport::spread(readings.took), 0));
    std::printf("the window's event loop was held %lld ms at most beyond its 10 ms timer\n", longestHold);
    for (const TFleet::TEntry &e : fleet->Entries()) {
        if (!isGood[e.Id])
            std::printf("  %s: %s (%s)\n", qPrintable(e.Server.Name), qPrintable(FleetStateText(e.Status.State)),
                        qPrintable(e.Status.Reason.section(QLatin1Char('\n'), 0, 0).left(100)));
    }
    int notGood = 0;
    for (const TFleet::TEntry &e : fleet->Entries())
        notGood += isGood[e.Id] && !e.Status.HasFigures;
    std::printf("good servers without a reading at the end: %d\n", notGood);
    std::fflush(stdout);
    ::kill(static_cast<pid_t>(stopped->pid()), SIGCONT);
    return 0;
}
