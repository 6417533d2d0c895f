// One history entry, from AddHistory until its line stands in the log box: the entry, the
// notification, the worker and the display's step in the main thread, the log box included, with
// a history that already holds N shown entries. It must not grow with N.
//
// Each repetition adds a few entries (at most 5% of N, so a small history stays small) and takes
// their mean; the repetitions are taken in turn for every N, each N in a program of its own
// (the data module and the main window are one per process), min / median / max printed.
//
// QT_QPA_PLATFORM=offscreen build/bin/bench_history [--repeat 9] [--sizes 100,100000]

#include "data/DModule.h"
#include "data/HistoryEntry.h"
#include "platform/db/VirtualTable.h"
#include "platform/vcl/Thread.h"
#include "platform/widgets/ImageComboBox.h"
#include "ui/FormFont.h"
#include "ui/MainForm.h"

#include "bench/support/Spread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the event loop until every entry written so far stands in the log box, for at most 60 s.
// A line is shown once the display's step has run; the worker ends on its own after that.
bool drain()
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // wakes the wait below now and then, so that the bound is kept
    tick.start(100);
    while (MainFRM->RzImageComboBox1->count() != DM->HistoryTable->RecordCount()) {
        if (clock.elapsed() > 60000) {
            std::fprintf(stderr, "the log box shows %d lines of %d entries\n", MainFRM->RzImageComboBox1->count(),
                         DM->HistoryTable->RecordCount());
            return false;
        }
        // Sleeps until the worker's step arrives, as the message loop does: the wall time is the
        // latency a user sees, the CPU time is the work.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Waits, at most 10 s, for the workers to be gone.
void settle()
{
    QElapsedTimer clock;
    clock.start();
    while (vcl::TThread::RunningCount() != 0 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

double processCpuMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

void markAllShown()
{
    db::TVirtualTable *table = DM->HistoryTable;
    table->SetFiltered(true);
    while (table->RecordCount() > 0) {
        table->First();
        table->Edit();
        table->FieldByName(HistoryField::State).SetAsInteger(1);
        table->Post();
    }
    table->SetFiltered(false);
}

std::vector<int> parseSizes(const std::string &text)
{
    std::vector<int> sizes;
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t comma = text.find(',', pos);
        sizes.push_back(std::atoi(text.substr(pos, comma - pos).c_str()));
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return sizes;
}

} // namespace

int main(int argc, char **argv)
{
    int repeats = 9;
    std::vector<int> sizes{100, 100000};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--repeat" && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (a == "--sizes" && i + 1 < argc)
            sizes = parseSizes(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--repeat R] [--sizes N,N...]\n", argv[0]);
            return 2;
        }
    }

    QApplication app(argc, argv);
    QApplication::setFont(FormFont());
    QTemporaryDir dir; // the column layout file of the window goes here, not into the caller's folder
    QDir::setCurrent(dir.path());
    const QString text = QStringLiteral("Kill process №53 (DB - pubs, User - webuser, Program - Reports)");

    std::printf("one history entry added and shown in the log box, %d repetitions; min / median / max\n\n", repeats);
    std::printf("| entries already there | entries a repetition | wall µs an entry | CPU µs an entry (all threads) |\n|---|---|---|---|\n");
    for (const int n : sizes) {
        // N entries shown, made without a worker each (that would take minutes for 100,000): the
        // entries are written before the window exists, marked shown, and their lines put into
        // the log box as the display's step puts them.
        DM = new TDM;
        for (int i = 0; i < n; ++i)
            DM->AddHistory(hmProcessKilled, text, QStringLiteral("sa"), QStringLiteral("srv"), QString());
        markAllShown();
        MainFRM = new TMainFRM;
        MainFRM->show();
        for (int i = 0; i < n; ++i)
            MainFRM->RzImageComboBox1->AddItem(QStringLiteral("30.12.2026 08:00:00, ") + text, 3, 1);
        if (!drain())
            return 1;
        // One entry before the clock runs: the first worker of a process pays for the thread pool.
        DM->AddHistory(hmProcessKilled, text, QStringLiteral("sa"), QStringLiteral("srv"), QString());
        if (!drain())
            return 1;
        settle();
        const int perRepeat = std::max(1, std::min(50, n / 20));
        std::vector<double> wall, cpu;
        for (int r = 0; r < repeats; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            const double c0 = processCpuMicros();
            for (int k = 0; k < perRepeat; ++k) {
                DM->AddHistory(hmProcessKilled, text, QStringLiteral("sa"), QStringLiteral("srv"), QString());
                if (!drain())
                    return 1;
            }
            settle();
            cpu.push_back((processCpuMicros() - c0) / perRepeat);
            wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count()
                           / perRepeat);
        }
        std::printf("| %d | %d | %s", n, perRepeat, benchsupport::format(benchsupport::spread(wall)));
        std::printf(" | %s |\n", benchsupport::format(benchsupport::spread(cpu)));
        std::fflush(stdout);
        settle();
        delete MainFRM;
        MainFRM = nullptr;
        delete DM;
        DM = nullptr;
    }
    return 0;
}
