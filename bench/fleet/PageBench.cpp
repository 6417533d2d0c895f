// The Servers page's own cost on the window's thread, with many servers: building the page, putting
// 1,000 rows in order (what the page does at most ten times a second however many servers report), and
// painting them. The servers are addresses of loopback where nothing listens, so that no simulator is
// needed: their watches are refused at once and wait their pauses.
//
//   bench_fleet_page [--servers 1000] [--reps 21]

#include "data/DModule.h"
#include "data/Fleet.h"
#include "ui/BlockingViewFrame.h"
#include "ui/ServersTreeModel.h"
#include "ui/ServersViewFrame.h"
#include "bench/support/Spread.h"
#include "platform/db/ProtocolPin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <vector>

namespace {

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    // As the program's main does, before the watches log in on their threads.
    db::PlaceProtocolVersion();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int servers = 1000, reps = 21;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--servers"))
            servers = std::max(1, args[i + 1].toInt());
        if (args[i] == QLatin1String("--reps"))
            reps = std::max(1, args[i + 1].toInt());
    }
    DM = new TDM;
    // The Blocking page first, as in the window, so that the widgets' own first costs are paid.
    QElapsedTimer clock;
    clock.start();
    auto *blocking = new TBlockingViewFRA;
    const double blockingMs = msSince(clock);
    clock.restart();
    TServersViewFRA page(nullptr, QString());
    const double pageMs = msSince(clock);
    page.resize(746, 400);
    // Its controls are made when it is first shown.
    clock.restart();
    page.show();
    const double controlsMs = msSince(clock);
    std::printf("building the page: %.2f ms, its controls at the first showing %.2f ms (the Blocking page before it: %.2f ms)\n",
                pageMs, controlsMs, blockingMs);

    for (int i = 0; i < servers; ++i) {
        QString why;
        const QString name = QStringLiteral("127.77.%1.%2,1").arg(i / 250).arg(i % 250 + 1);
        page.Fleet()->Add({name, TFleetAuth::Windows, {}, i % 3 ? QStringLiteral("Group %1").arg(i % 7) : QString()},
                          std::nullopt, &why);
    }
    runFor(3000);
    std::vector<double> order, paint;
    for (int r = 0; r < reps; ++r) {
        clock.restart();
        page.Model()->Refresh();
        order.push_back(msSince(clock));
        clock.restart();
        page.ServersTree->viewport()->repaint();
        paint.push_back(msSince(clock));
    }
    std::printf("%d servers: putting the rows in order min / median / max %s ms\n", servers,
                benchsupport::format(benchsupport::spread(order), 2));
    std::printf("painting the tree min / median / max %s ms\n", benchsupport::format(benchsupport::spread(paint), 2));
    // Ten orderings a second at most: ten times the median, of the second's 1,000 ms.
    std::printf("at ten orderings a second: %.2f%% of one core for the order\n",
                benchsupport::spread(order).median * 10 / 1000 * 100);
    delete blocking;
    return 0;
}
