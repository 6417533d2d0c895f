// Resident memory of the program over many auto-refreshes of the Blocking page against a simulator
// with 10,000 processes: after the first ten it must stay flat within 5 MiB. Each refresh is what the
// page's timer does (the process list read again, the chains built, the selected process's last
// statement read), without waiting for the interval. Usage: bench_blocking_memory [refreshes=1800]
#include "bench/support/ResidentMemory.h"
#include "data/DModule.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSQuery.h"
#include "tests/support/SimServer.h"
#include "ui/BlockingViewFrame.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void settle()
{
    // The page builds its tree after the reading's own handler, on the next pass of the loop.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int refreshes = argc > 1 ? std::max(11, std::atoi(argv[1])) : 1800;
    testsupport::SimServer sim({QStringLiteral("--generate"), QStringLiteral("10000"), QStringLiteral("--login"),
                                QStringLiteral("bench:bench")});
    if (!sim.isRunning()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    qputenv("TARNWICK_SERVER", sim.serverName().toLocal8Bit());
    qputenv("TARNWICK_USER", "bench");
    qputenv("TARNWICK_PASSWORD", "bench");
    QApplication app(argc, argv);
    TDM dm;
    DM = &dm;
    dm.MainConnection->SetLoginPrompt(false);
    dm.MainConnection->Open();
    TBlockingViewFRA page;
    page.resize(1000, 600);
    page.show();
    page.UpdateControls();
    dm.RequeryQuery(dm.ProcessQuery);
    settle();

    double after10 = 0;
    double highest = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= refreshes; ++i) {
        page.AutoRefreshBox->setCurrentIndex(1); // 2 s: the handler refreshes only while an interval is set
        page.AutoRefreshTimerTimer(page.AutoRefreshTimer);
        settle();
        const double rss = benchsupport::residentMiB();
        if (i == 10)
            after10 = rss;
        if (i > 10)
            highest = std::max(highest, rss);
        if (i % 200 == 0)
            std::printf("%5d refreshes: %.1f MiB resident, %.0f ms per refresh\n", i, rss, double(clock.elapsed()) / i);
    }
    std::printf("after 10: %.1f MiB; highest after that: %.1f MiB; growth %.1f MiB (target: within 5 MiB)\n", after10,
                highest, highest - after10);
    dm.MainConnection->Close();
    DM = nullptr;
    return highest - after10 <= 5.0 ? 0 : 2;
}
