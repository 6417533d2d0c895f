// Kill-all ("unblock") on a server with N blocking processes, each holding up one waiter, through
// the data module as the program runs it: N kills and N+1 readings of the process list. Prints the
// whole command's time, the time a pass (a kill and a reading) and the simulator's own CPU a pass
// (its threads' schedstat over the command), min / median / max of the repetitions, each on a
// simulator of its own; builds given with --sim are taken in turn.
//
// build/bin/bench_unblock [--blockers 1000] [--repeat 9] [--sim PATH]...

#include "data/DModule.h"
#include "data/HistoryEntry.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSQuery.h"
#include "platform/db/VirtualTable.h"
#include "tests/support/SimServer.h"

#include "bench/support/DataModuleLogin.h"
#include "bench/support/ProcessCpu.h"
#include "bench/support/Spread.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <utility>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

QByteArray scenario(int blockers)
{
    QByteArray json = "{\"description\": \"kill-all benchmark\", \"processes\": [";
    for (int i = 0; i < blockers; ++i) {
        const int blocker = 51 + i, waiter = 51 + blockers + i;
        json += QByteArray(i ? "," : "") + "{\"spid\": " + QByteArray::number(blocker)
            + ", \"loginame\": \"app\", \"locks\": [{\"dbid\": 5, \"id\": " + QByteArray::number(1000 + i)
            + ", \"type\": 1, \"blocking\": true}]},"
            + "{\"spid\": " + QByteArray::number(waiter) + ", \"blocked\": " + QByteArray::number(blocker)
            + ", \"waittime\": 5000, \"loginame\": \"app\"}";
    }
    return json + "]}";
}

struct Run
{
    double seconds = 0;
    double simCpuMs = 0;
    double simUserMs = 0, simSystemMs = 0;
    int kills = 0;
};

// A process's user and system time in milliseconds, from the 14th and 15th fields of its stat
// (clock ticks: over a thousand passes, a few percent).
std::pair<double, double> userSystemMs(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return {0, 0};
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double user = 0, system = 0;
    // Fields from the third on: state is the first here, utime the twelfth.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::atof(field.c_str());
        else if (i == 15)
            system = std::atof(field.c_str());
    }
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    return {user * tick, system * tick};
}

Run killAll(const QString &scenarioFile)
{
    testsupport::SimServer sim({QStringLiteral("--scenario"), scenarioFile, QStringLiteral("--login"),
                                QStringLiteral("bench:bench")});
    TDM dm;
    benchsupport::logIn(dm, sim, QStringLiteral("bench"), QStringLiteral("bench"));
    dm.RequeryQuery(dm.ProcessQuery);
    const double cpu0 = benchsupport::processCpuMs(sim.pid());
    const auto [user0, system0] = userSystemMs(sim.pid());
    const auto t0 = std::chrono::steady_clock::now();
    dm.KillBlockingProcesses();
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.simCpuMs = benchsupport::processCpuMs(sim.pid()) - cpu0;
    const auto [user1, system1] = userSystemMs(sim.pid());
    run.simUserMs = user1 - user0;
    run.simSystemMs = system1 - system0;
    db::TVirtualTable *h = dm.HistoryTable;
    h->SetFiltered(false);
    const int type = h->FindFieldIndex(HistoryField::MsgType);
    for (int i = 0; i < h->RecordCount(); ++i)
        run.kills += h->ValueAt(i, type).toInt() == 4 ? 1 : 0;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    int blockers = 1000, repeats = 9;
    std::vector<QString> sims;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--blockers" && i + 1 < argc)
            blockers = std::max(1, std::atoi(argv[++i]));
        else if (a == "--repeat" && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (a == "--sim" && i + 1 < argc)
            sims.push_back(QString::fromLocal8Bit(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--blockers N] [--repeat R] [--sim PATH]...\n", argv[0]);
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (sims.empty())
        sims.push_back(testsupport::SimServer::simPath());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("blockers.json"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(scenario(blockers)) < 0)
        return 1;
    out.close();

    std::vector<std::vector<double>> seconds(sims.size()), perPass(sims.size()), simPerPass(sims.size()),
        userPerPass(sims.size()), systemPerPass(sims.size());
    std::vector<int> kills(sims.size());
    for (int r = 0; r < repeats; ++r) {
        for (size_t s = 0; s < sims.size(); ++s) {
            testsupport::SimServer::useSimPath(sims[s]);
            const Run run = killAll(file);
            seconds[s].push_back(run.seconds);
            perPass[s].push_back(run.seconds * 1000.0 / (run.kills + 1));
            simPerPass[s].push_back(run.simCpuMs / (run.kills + 1));
            userPerPass[s].push_back(run.simUserMs / (run.kills + 1));
            systemPerPass[s].push_back(run.simSystemMs / (run.kills + 1));
            kills[s] = run.kills;
        }
    }
    std::printf("kill-all on %d blockers, each holding up one waiter (%d processes listed with the server's own); "
                "%d repetitions in turn; min / median / max\n\n| simulator | kills | s in all | ms a pass | simulator CPU ms a pass | of it user | of it system |\n|---|---|---|---|---|---|---|\n",
                blockers, 2 * blockers, repeats);
    for (size_t s = 0; s < sims.size(); ++s) {
        std::printf("| %s | %d | %s", qPrintable(sims[s]), kills[s], benchsupport::format(benchsupport::spread(seconds[s]), 2));
        std::printf(" | %s", benchsupport::format(benchsupport::spread(perPass[s]), 1));
        std::printf(" | %s", benchsupport::format(benchsupport::spread(simPerPass[s]), 2));
        std::printf(" | %s", benchsupport::format(benchsupport::spread(userPerPass[s]), 2));
        std::printf(" | %s |\n", benchsupport::format(benchsupport::spread(systemPerPass[s]), 2));
    }
    return 0;
}
