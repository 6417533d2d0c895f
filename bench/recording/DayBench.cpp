// A day of readings every 2 s against 1,000 processes with 50 in chains: the file's size (target at
// most 64 MB), the program's resident memory while the day is recorded (it must not grow with the
// recording's length), and the Timeline drawing those 43,200 readings (target at most 100 ms,
// reduced to a least and a most per pixel column) and answering while it zooms.
// Usage: bench_recording_day [--readings 43200] [--repeat 9] [--file PATH (kept afterwards; a new one)]
#include "bench/support/ResidentMemory.h"
#include "bench/support/Spread.h"
#include "data/KillRecord.h"
#include "data/recording/ReadingBuilder.h"
#include "data/recording/Recorder.h"
#include "platform/charts/TimeChart.h"
#include "ui/TimelineChartHost.h"
#include "ui/TimelineViewFrame.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <random>
#include <unistd.h>

namespace {

// 1,000 processes; 50 of them in chains under five heads, the waits and the keys they wait for
// changing from reading to reading as they would.
std::vector<TChainRow> processes()
{
    std::vector<TChainRow> rows(1000);
    for (int i = 0; i < 1000; ++i) {
        TChainRow &r = rows[size_t(i)];
        r.spid = 51 + i;
        r.loginame = QStringLiteral("user%1").arg(i % 40);
        r.hostname = QStringLiteral("HOST-%1").arg(i % 300);
        r.programName = QStringLiteral("Program %1").arg(i % 12);
        r.status = i % 7 ? QStringLiteral("sleeping") : QStringLiteral("runnable");
        r.dbName = QStringLiteral("sales");
        r.cmd = QStringLiteral("AWAITING COMMAND");
        r.loginTime = QDateTime(QDate(2027, 1, 4), QTime(8, 0)).addSecs(i);
    }
    for (int h = 0; h < 5; ++h) {
        for (int w = 1; w < 10; ++w) {
            TChainRow &r = rows[size_t(100 + h * 10 + w)];
            r.blocked = 51 + 100 + h * 10 + w - 1;
            r.lastwaittype = QStringLiteral("LCK_M_X");
            r.status = QStringLiteral("suspended");
            r.cmd = QStringLiteral("UPDATE");
        }
    }
    return rows;
}

void recordDay(TRecorder &recorder, int readings, qint64 start)
{
    std::vector<TChainRow> rows = processes();
    std::mt19937 random(5);
    std::vector<std::pair<int, double>> memory;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < readings; ++i) {
        for (TChainRow &r : rows) {
            if (r.blocked == 0)
                continue;
            r.waittime = 500 + qint64(random() % 120000);
            r.waitresource = QStringLiteral("KEY: 7:72057594043039744 (%1)").arg(quint64(random()) & 0xffffffffffffULL, 12, 16, QLatin1Char('0'));
        }
        TReading reading;
        reading.server = {QStringLiteral("db1.example.org,1433"), QStringLiteral("DB1"), QStringLiteral("Microsoft SQL Server 2019")};
        reading.utc = QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 2000, Qt::UTC);
        reading.steadyMs = qint64(i) * 2000;
        reading.intervalMs = 2000;
        reading.tookMs = 40;
        CountProcesses(reading.figures, rows);
        FillChains(reading, rows);
        recorder.Record(std::move(reading));
        // What the window's loop does meanwhile: the recorder's signals are taken as they come.
        QCoreApplication::processEvents();
        if ((i + 1) % 1000 == 0) {
            recorder.Flush(60000);
            memory.emplace_back(i + 1, benchsupport::residentMiB());
        }
    }
    recorder.Flush(60000);
    std::printf("recorded %d readings in %.1f s; resident memory while recording (readings: MiB):", readings, double(clock.elapsed()) / 1000);
    for (size_t k = 0; k < memory.size(); k += std::max<size_t>(1, memory.size() / 8))
        std::printf(" %d: %.1f", memory[k].first, memory[k].second);
    if (!memory.empty())
        std::printf(" ... %d: %.1f\n", memory.back().first, memory.back().second);
    if (memory.size() > 2)
        std::printf("  growth from the second thousand to the last: %+.1f MiB\n", memory.back().second - memory[1].second);
}

// Time from asking for the day's columns to the chart drawn with them.
double drawDay(TTimelineViewFRA &page, int rangeIndex)
{
    QElapsedTimer clock;
    clock.start();
    const int before = page.Answers();
    page.RangeBox->setCurrentIndex(rangeIndex);
    emit page.RangeBox->activated(rangeIndex);
    while (page.Answers() == before && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    page.ChartHost->Chart()->Widget()->repaint();
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int readings = 43200, repeat = 9;
    QString kept;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--file")
            kept = QString::fromLocal8Bit(argv[i + 1]);
        if (QByteArray(argv[i]) == "--readings")
            readings = std::max(1000, std::atoi(argv[i + 1]));
        if (QByteArray(argv[i]) == "--repeat")
            repeat = std::max(9, std::atoi(argv[i + 1]));
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TRecordingSettings settings;
    settings.path = kept.isEmpty() ? dir.filePath(QStringLiteral("recording.sqlite")) : kept;
    settings.ownFolder = false;
    TRecorder recorder(settings, QStringLiteral("bench"));
    recorder.Start();
    recorder.Flush(20000);
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(readings) * 2000;
    recordDay(recorder, readings, start);
    const TRecordingStatus s = recorder.Status();
    const double mb = double(QFile(settings.path).size()) / (1024.0 * 1024.0);
    const double log = double(QFile(settings.path + QStringLiteral("-wal")).size()) / (1024.0 * 1024.0);
    std::printf("file after %d readings of 1,000 processes, 50 in chains: %.1f MB, and its write-ahead log %.1f MB "
                "(target <= 64 MB), %lld dropped\n",
                readings, mb, log, s.dropped);
    std::fflush(stdout);

    TTimelineViewFRA page;
    page.resize(1200, 800);
    page.SetRecording(&recorder, nullptr);
    page.show();
    QElapsedTimer wait;
    wait.start();
    while (page.Answers() == 0 && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!page.ChartHost->Chart()) {
        std::fprintf(stderr, "no chart: %s\n", qPrintable(page.ChartHost->Problem()));
        return 1;
    }
    std::vector<double> day, hour;
    qint64 dayReadings = 0;
    int dayColumns = 0;
    for (int r = 0; r < repeat; ++r) {
        day.push_back(drawDay(page, 3));
        dayReadings = page.Series().readings;
        dayColumns = int(page.Series().columns.size());
        hour.push_back(drawDay(page, 1));
    }
    std::printf("Timeline, %lld readings in 24 h drawn in %d columns (ms): %s   target <= 100 ms\n", dayReadings, dayColumns,
                benchsupport::format(benchsupport::spread(day)));
    std::printf("Timeline, the last hour (ms): %s\n", benchsupport::format(benchsupport::spread(hour)));
    drawDay(page, 3);
    // A wheel step redraws the axes at once with the columns already there; the columns of the new
    // span are asked for once the wheel rests for 150 ms, and take what a range's drawing takes (above).
    std::vector<double> step;
    const QRectF plot = page.ChartHost->Chart()->PlotArea();
    for (int z = 0; z < 40; ++z) {
        QElapsedTimer clock;
        clock.start();
        page.ZoomAt(plot.left() + plot.width() * 0.3, z < 20 ? 0.8 : 1.25);
        page.ChartHost->Chart()->Widget()->repaint();
        QCoreApplication::processEvents();
        step.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("zoom, one wheel step until the chart is redrawn (ms): %s\n", benchsupport::format(benchsupport::spread(step)));
    std::printf("resident memory with the Timeline shown: %.1f MiB\n", benchsupport::residentMiB());
    return 0;
}
