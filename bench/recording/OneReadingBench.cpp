// Recording one reading of 32,767 processes with 5,000 in chains, read through the real stack from a
// simulator: what it costs the window's thread (handing the reading over) and what it costs the
// recorder's thread (reading the rows, the chains, the episodes, the transaction). Targets: at most
// 1 ms on the window's thread, at most 25 ms on the recorder's.
// Usage: bench_recording [--repeat 15]
#include "bench/support/DataModuleLogin.h"
#include "bench/support/Spread.h"
#include "data/DModule.h"
#include "data/KillRecord.h"
#include "data/recording/Recorder.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSQuery.h"
#include "tests/support/SimServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// 32,767 rows of the process list: 32,500 processes (a few hundred spids stay free for logins, the
// benchmark's own among them), some of them with a second execution context; heads with chains of one
// to twenty waiters from spid 100 up until 5,000 stand in chains.
QByteArray scenario()
{
    QJsonArray processes;
    std::mt19937 random(17);
    int placed = 0, at = 100;
    std::vector<int> blocked(32768, 0);
    while (placed < 5000 && at < 32000) {
        const int length = 2 + int(random() % 20);
        for (int k = 1; k < length && placed + 1 < 5000; ++k, ++placed)
            blocked[size_t(at + k)] = at + k - 1;
        ++placed;
        at += length + 3;
    }
    for (int spid = 13; spid < 13 + 32500; ++spid) {
        QJsonObject p{{QStringLiteral("spid"), spid},
                      {QStringLiteral("loginame"), QStringLiteral("user%1").arg(spid % 40)},
                      {QStringLiteral("hostname"), QStringLiteral("HOST-%1").arg(spid % 300)},
                      {QStringLiteral("program_name"), QStringLiteral("Program %1").arg(spid % 12)},
                      {QStringLiteral("status"), spid % 7 ? QStringLiteral("sleeping") : QStringLiteral("runnable")}};
        if (blocked[size_t(spid)]) {
            p.insert(QStringLiteral("blocked"), blocked[size_t(spid)]);
            p.insert(QStringLiteral("waittime"), 1000 * (spid % 50));
            p.insert(QStringLiteral("waitresource"), QStringLiteral("KEY: 5:72057594038321152 (%1)").arg(spid, 12, 16, QLatin1Char('0')));
        }
        // Parallel queries: a second context each, until the list has 32,767 rows.
        if (spid >= 20000 && spid < 20000 + (32767 - 32500))
            p.insert(QStringLiteral("contexts"), QJsonArray{QJsonObject{{QStringLiteral("ecid"), 1}}});
        processes.append(p);
    }
    QJsonObject root{{QStringLiteral("logins"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("bench")},
                                                                       {QStringLiteral("password"), QStringLiteral("bench")}}}},
                     {QStringLiteral("processes"), processes}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char **argv)
{
    int repeat = 15;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--repeat")
            repeat = std::max(9, std::atoi(argv[i + 1]));
    }
    QTemporaryDir dir;
    const QString scenarioFile = dir.filePath(QStringLiteral("chains.json"));
    QFile f(scenarioFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(scenario()) <= 0)
        return 1;
    f.close();
    testsupport::SimServer sim({QStringLiteral("--scenario"), scenarioFile});
    if (!sim.isRunning()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    TDM dm;
    DM = &dm;
    benchsupport::logIn(dm, sim, QStringLiteral("bench"), QStringLiteral("bench"));
    TRecordingSettings settings;
    settings.path = dir.filePath(QStringLiteral("recording.sqlite"));
    settings.ownFolder = false;
    TRecorder recorder(settings, QStringLiteral("bench"));
    recorder.Start();
    recorder.Flush(20000);

    const TServerIdentity server{sim.serverName(), QStringLiteral("BENCH"), QStringLiteral("Microsoft SQL Server")};
    std::vector<double> window, thread;
    int rows = 0;
    for (int r = 0; r < repeat + 1; ++r) {
        dm.RequeryQuery(dm.ProcessQuery); // a new reading: its own rows to hand over
        rows = dm.ProcessQuery->RecordCount();
        QElapsedTimer handing;
        handing.start();
        // What the window's hook does at each reading (data/recording/ProcessListRecording.cpp).
        const QDateTime now = QDateTime::currentDateTime();
        recorder.Record(TSnapshotReading{server, now.toUTC(), now.offsetFromUtc(), SteadyMilliseconds(), 2000,
                                         dm.ProcessQuery->Snapshot()});
        const qint64 handed = handing.nsecsElapsed();
        recorder.Flush(60000);
        const qint64 written = handing.nsecsElapsed();
        if (r == 0)
            continue; // the first makes the episodes and fills the dictionary
        window.push_back(double(handed) / 1e6);
        thread.push_back(double(written - handed) / 1e6);
    }
    const TRecordingStatus s = recorder.Status();
    std::printf("one reading of %d rows (processes and their contexts), 5,000 processes in chains, %d repetitions (min / median / max, ms)\n", rows, repeat);
    std::printf("  window's thread (hand-over):        %s   target <= 1 ms\n", benchsupport::format(benchsupport::spread(window), 3));
    std::printf("  recorder's thread (rows to commit):  %s   target <= 25 ms\n", benchsupport::format(benchsupport::spread(thread), 1));
    std::vector<double> sorted = window;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  window's thread, the three slowest: %.3f %.3f %.3f ms (the machine's other load shows here)\n",
                sorted[sorted.size() - 1], sorted[sorted.size() - 2], sorted[sorted.size() - 3]);
    std::printf("  %lld readings recorded, %lld dropped, file %.1f MB\n", s.recorded, s.dropped, double(s.bytes) / (1024.0 * 1024.0));
    return 0;
}
