// The Timeline's chart and lanes on a recording made for the test: the ranges, gaps as gaps, the
// lanes by the blocked time caused, zoom, pan, hover, following new readings; and the saved report,
// opened in a real browser (headless Chromium), with hostile names from the server escaped.

#include "ProgramRun.h"
#include "tests/unit/recording/RecordingRows.h"

#include "data/recording/Recorder.h"
#include "data/recording/TimelineReport.h"
#include "platform/charts/TimeChart.h"
#include "platform/widgets/PageControl.h"
#include "ui/MainForm.h"
#include "ui/TimelineChartHost.h"
#include "ui/TimelineLanes.h"
#include "ui/TimelineViewFrame.h"

#include <gtest/gtest.h>

#include <QChartView>
#include <QValueAxis>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <unistd.h>

using namespace mainwindow_test;
using recording_test::R;

namespace {

constexpr qint64 kMinute = 60 * 1000;

TTimelineViewFRA *timeline()
{
    return MainFRM->TimelineViewFRA1;
}

QString lookDir()
{
    const QString dir = QStringLiteral(TARNWICK_LOOK_DIR);
    QDir().mkpath(dir);
    return dir;
}

// Readings of one server every 2 s over the last 50 minutes, with ten minutes without any in the
// middle: head 55 blocks two for six minutes, head 60 one for two minutes, later.
void recordFifty(qint64 now, const QString &login = QStringLiteral("tester"), const QString &program = QStringLiteral("app"))
{
    const std::vector<R> quiet = {{55}, {56}, {57}, {60}, {61}};
    const std::vector<R> first = {{55, 0, 0, 1, "sleeping", 1}, {56, 55, 3000}, {57, 55, 2000}, {60}, {61}};
    const std::vector<R> later = {{55}, {56}, {57}, {60, 0, 0, 1, "sleeping", 1}, {61, 60, 5000}};
    const qint64 start = now - 50 * kMinute;
    for (qint64 t = start; t <= now; t += 2000) {
        const qint64 m = (t - start) / kMinute;
        if (m >= 20 && m < 30)
            continue;
        const std::vector<R> &rows = m >= 5 && m < 11 ? first : m >= 35 && m < 37 ? later : quiet;
        TReading r = recording_test::readingOf(rows);
        for (TChainRow &row : r.rows) {
            row.loginame = login;
            row.programName = program;
        }
        for (THeadFigures &h : r.heads) {
            h.login = login;
            h.program = program;
        }
        r.utc = QDateTime::fromMSecsSinceEpoch(t, Qt::UTC);
        r.steadyMs = t - start;
        r.tookMs = 15;
        Recorder->Record(std::move(r));
    }
    ASSERT_TRUE(Recorder->Flush(30000));
}

bool showTimeline()
{
    const int before = timeline()->Answers();
    MainFRM->RzPageControl1->setCurrentWidget(MainFRM->TabSheet3);
    return waitUntil([before] { return timeline()->Answers() > before; }, 10000);
}

bool nextAnswer(const std::function<void()> &change)
{
    const int before = timeline()->Answers();
    change();
    return waitUntil([before] { return timeline()->Answers() > before; }, 10000);
}

// Processes and seconds are whole: each tick of both of the chart's axes is a whole number, so that
// no two ticks read the same ("0, 0, 1, 1, 2").
void expectWholeTicks(const char *what)
{
    const auto *view = qobject_cast<QChartView *>(timeline()->ChartHost->Chart()->Widget());
    ASSERT_NE(view, nullptr);
    const QList<QAbstractAxis *> vertical = view->chart()->axes(Qt::Vertical);
    ASSERT_EQ(vertical.size(), 2);
    for (QAbstractAxis *a : vertical) {
        const auto *axis = qobject_cast<QValueAxis *>(a);
        ASSERT_NE(axis, nullptr);
        const double step = (axis->max() - axis->min()) / (axis->tickCount() - 1);
        EXPECT_EQ(step, std::floor(step)) << what << ": " << qPrintable(axis->titleText()) << " to " << axis->max() << " in "
                                          << axis->tickCount() << " ticks";
    }
}

class TimelineChart : public ::testing::Test
{
protected:
    void SetUp() override { QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick")).clear(); }
};

TEST_F(TimelineChart, RangesGapsLanesZoomPanHoverAndFollowing)
{
    QTemporaryDir work;
    ProgramRun run(work.path());
    MainFRM->resize(1200, 800);
    run.record(work.filePath(QStringLiteral("recording.sqlite")));
    ASSERT_TRUE(waitUntil([] { return Recorder->Status().state == TRecordingStatus::Recording; }));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    recordFifty(now);
    ASSERT_TRUE(showTimeline());
    ASSERT_NE(timeline()->ChartHost->Chart(), nullptr) << qPrintable(timeline()->ChartHost->Problem());

    // 1 h at first: everything, the ten minutes without readings a gap, not a line.
    EXPECT_EQ(timeline()->ToMs() - timeline()->FromMs(), 60 * kMinute);
    EXPECT_TRUE(timeline()->Following());
    const TSeries &s = timeline()->Series();
    EXPECT_EQ(s.readings, 1201);
    int gaps = 0, most = 0;
    for (const TSeriesColumn &c : s.columns) {
        gaps += c.gapBefore ? 1 : 0;
        most = std::max(most, c.maxBlocked);
    }
    EXPECT_EQ(gaps, 1);
    EXPECT_EQ(most, 2);
    EXPECT_LE(s.columns.size(), size_t(timeline()->ChartHost->Chart()->PlotArea().width()) + 1) << "a column a pixel at most";
    expectWholeTicks("fifty minutes");

    // Two lanes, the head that caused more blocked time on top.
    const std::vector<TLane> &lanes = timeline()->Lanes->Lanes();
    ASSERT_EQ(lanes.size(), 2u);
    EXPECT_TRUE(lanes[0].title.startsWith(QStringLiteral("№55"))) << qPrintable(lanes[0].title);
    EXPECT_GT(lanes[0].blockedMs, lanes[1].blockedMs);
    EXPECT_TRUE(timeline()->NoteLabel->text().startsWith(QStringLiteral("Readings every 2 s: a block shorter than that may be missed.")));
    EXPECT_TRUE(timeline()->NoteLabel->text().contains(QStringLiteral(" 1201 readings shown;"))) << qPrintable(timeline()->NoteLabel->text());
    EXPECT_TRUE(MainFRM->grab().save(QDir(lookDir()).filePath(QStringLiteral("timeline-chart.png"))));

    // Clicking the first lane's bar shows its episode below.
    const TLaneScale &scale = timeline()->Lanes->Scale();
    const TEpisodeRecord &e55 = timeline()->Episodes()[size_t(lanes[0].episodes.front())];
    const QPoint onBar(int(charts::XOfTime((e55.startMs + e55.endMs) / 2, scale.fromMs, scale.toMs, scale.left, scale.width)),
                       TTimelineLanes::kLaneHeight / 2);
    EXPECT_EQ(timeline()->Lanes->EpisodeAt(onBar), lanes[0].episodes.front());
    QTest::mouseClick(timeline()->Lanes, Qt::LeftButton, {}, onBar);
    EXPECT_EQ(timeline()->SelectedEpisode(), lanes[0].episodes.front());
    EXPECT_TRUE(timeline()->DetailsMemo->toPlainText().startsWith(QStringLiteral("№55 (tester, host, app)")))
        << qPrintable(timeline()->DetailsMemo->toPlainText());

    // 15 min: the newest quarter hour.
    ASSERT_TRUE(nextAnswer([] {
        timeline()->RangeBox->setCurrentIndex(0);
        emit timeline()->RangeBox->activated(0);
    }));
    EXPECT_EQ(timeline()->ToMs() - timeline()->FromMs(), 15 * kMinute);
    EXPECT_LT(timeline()->Series().readings, 460);
    EXPECT_GT(timeline()->Series().readings, 440);

    // The wheel zooms around the mouse, at once on the axes, then in finer columns; following stops.
    const QRectF plot = timeline()->ChartHost->Chart()->PlotArea();
    const double middle = plot.center().x();
    const qint64 at = charts::TimeOfX(middle, timeline()->FromMs(), timeline()->ToMs(), plot.left(), plot.width());
    ASSERT_TRUE(nextAnswer([middle] { timeline()->ZoomAt(middle, 0.5); }));
    EXPECT_NEAR(double(timeline()->ToMs() - timeline()->FromMs()), 7.5 * kMinute, 1000);
    EXPECT_NEAR(double(charts::TimeOfX(middle, timeline()->FromMs(), timeline()->ToMs(), plot.left(), plot.width())), double(at), 2000);
    EXPECT_FALSE(timeline()->Following());
    // Dragging to the right shows earlier times.
    const qint64 from = timeline()->FromMs();
    ASSERT_TRUE(nextAnswer([] { timeline()->PanBy(100); }));
    EXPECT_LT(timeline()->FromMs(), from);

    // Hovering over the line shows the reading under the mouse.
    const qint64 sometime = (timeline()->FromMs() + timeline()->ToMs()) / 2;
    const QPoint hover(int(charts::XOfTime(sometime, timeline()->FromMs(), timeline()->ToMs(), plot.left(), plot.width())),
                       int(plot.center().y()));
    timeline()->HoverAt(hover);
    EXPECT_TRUE(waitUntil([] { return timeline()->HoverText().startsWith(QStringLiteral("Reading at ")); }, 5000));
    EXPECT_TRUE(timeline()->HoverText().contains(QStringLiteral("The reading took 15 ms"))) << qPrintable(timeline()->HoverText());

    // Back at the newest end the page follows, and a new reading comes in by itself.
    ASSERT_TRUE(nextAnswer([] {
        timeline()->RangeBox->setCurrentIndex(1);
        emit timeline()->RangeBox->activated(1);
    }));
    const qint64 shown = timeline()->Series().readings;
    TReading fresh = recording_test::readingOf({{55}});
    fresh.utc = QDateTime::currentDateTimeUtc();
    fresh.steadyMs = 50 * kMinute + (QDateTime::currentMSecsSinceEpoch() - now);
    Recorder->Record(std::move(fresh));
    EXPECT_TRUE(waitUntil([shown] { return timeline()->Series().readings == shown + 1; }, 10000));
}

// Readings of one server every 2 s from `from` to `to` (timeline times): rows as given, 55 heading
// with one waiter until `endOf55`, 60 with three from `start60`.
void recordHeads(const QString &server, qint64 base, qint64 from, qint64 to, qint64 start60, qint64 endOf55)
{
    for (qint64 t = from; t <= to; t += 2000) {
        std::vector<R> rows = {{55}, {56, t < endOf55 ? 55 : 0, t < endOf55 ? 3000 : 0}, {60}};
        for (qint32 w : {61, 62, 63})
            rows.push_back({w, t >= start60 ? 60 : 0, t >= start60 ? 2000 : 0});
        TReading r = recording_test::readingOf(rows);
        r.server.name = server;
        r.utc = QDateTime::fromMSecsSinceEpoch(t, Qt::UTC);
        r.steadyMs = t - base;
        Recorder->Record(std::move(r));
    }
    ASSERT_TRUE(Recorder->Flush(30000));
}

QString currentHead()
{
    QTreeWidgetItem *item = timeline()->EpisodeList->currentItem();
    return item ? item->text(0) : QString();
}

// The list is ranked by the blocked time caused, which grows while an episode goes on: the episode
// chosen stays chosen wherever it moves, its details follow its end, and another server's page shows
// no details of it.
TEST_F(TimelineChart, TheChosenEpisodeStaysChosenWhileTheRankingChangesAndItsDetailsFollowItsEnd)
{
    QTemporaryDir work;
    ProgramRun run(work.path());
    MainFRM->resize(1200, 800);
    run.record(work.filePath(QStringLiteral("recording.sqlite")));
    ASSERT_TRUE(waitUntil([] { return Recorder->Status().state == TRecordingStatus::Recording; }));
    const QString server = QStringLiteral("127.0.0.1,1433");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 base = now - 10 * kMinute;
    // 55 alone for a minute, then 60 holds up three.
    recordHeads(server, base, now - 4 * kMinute, now - 3 * kMinute, now - 3 * kMinute + 2000, now);
    ASSERT_TRUE(showTimeline());
    ASSERT_TRUE(waitUntil([] { return timeline()->Episodes().size() == 1; }));
    timeline()->SelectEpisode(0);
    ASSERT_TRUE(currentHead().startsWith(QStringLiteral("№55"))) << qPrintable(currentHead());
    EXPECT_TRUE(waitUntil([] { return timeline()->DetailsMemo->toPlainText().contains(QStringLiteral("How it ended: ongoing\n")); }));

    // 60 overtakes 55 in blocked time; then 55's chain ends.
    recordHeads(server, base, now - 3 * kMinute + 2000, now - kMinute, now - 3 * kMinute + 2000, now - kMinute);
    ASSERT_TRUE(waitUntil([] {
        const auto &all = timeline()->Episodes();
        return all.size() == 2 && all[0].spid == 60 && all[1].ending == TEpisodeRecord::ByItself;
    }, 10000)) << timeline()->Episodes().size();
    EXPECT_EQ(timeline()->SelectedEpisode(), 1);
    EXPECT_TRUE(currentHead().startsWith(QStringLiteral("№55"))) << qPrintable(currentHead());
    EXPECT_TRUE(waitUntil([] { return timeline()->DetailsMemo->toPlainText().contains(QStringLiteral("How it ended: ended by itself\n")); }))
        << qPrintable(timeline()->DetailsMemo->toPlainText());
    EXPECT_TRUE(timeline()->DetailsMemo->toPlainText().startsWith(QStringLiteral("№55")));

    // Another server: nothing chosen, no details of the first one's episode.
    TReading other = recording_test::readingOf({{70}});
    other.server.name = QStringLiteral("127.0.0.1,1444");
    other.utc = QDateTime::currentDateTimeUtc();
    other.steadyMs = QDateTime::currentMSecsSinceEpoch() - base;
    Recorder->Record(std::move(other));
    ASSERT_TRUE(Recorder->Flush(30000));
    ASSERT_TRUE(waitUntil([] { return timeline()->ServerBox->count() == 2; }));
    const int second = timeline()->ServerBox->findText(QStringLiteral("127.0.0.1,1444"), Qt::MatchStartsWith);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(nextAnswer([second] {
        timeline()->ServerBox->setCurrentIndex(second);
        emit timeline()->ServerBox->activated(second);
    }));
    EXPECT_EQ(timeline()->SelectedEpisode(), -1);
    EXPECT_TRUE(timeline()->DetailsMemo->toPlainText().isEmpty()) << qPrintable(timeline()->DetailsMemo->toPlainText());
}

TEST_F(TimelineChart, BothAxesTickAtWholeNumbersWhateverTheRange)
{
    struct TCase
    {
        const char *name;
        int blocked;
        qint64 waitMs;
    };
    const TCase cases[] = {{"OneBlockedForASecond", 1, 1000}, {"TwoForHalfASecond", 2, 500}, {"SevenForNineSeconds", 7, 9000},
                           {"FortyForTwoMinutes", 40, 120000}};
    QTemporaryDir work;
    ProgramRun run(work.path());
    MainFRM->resize(1200, 800);
    run.record(work.filePath(QStringLiteral("recording.sqlite")));
    ASSERT_TRUE(waitUntil([] { return Recorder->Status().state == TRecordingStatus::Recording; }));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    int n = 0;
    for (const TCase &c : cases) {
        for (qint64 t = now - 60000; t <= now; t += 2000) {
            std::vector<R> rows = {{55}};
            for (int w = 0; w < c.blocked; ++w)
                rows.push_back({100 + w, 55, c.waitMs});
            TReading r = recording_test::readingOf(rows);
            r.server.name = QStringLiteral("127.0.0.1,%1").arg(2000 + n);
            r.utc = QDateTime::fromMSecsSinceEpoch(t, Qt::UTC);
            r.steadyMs = t - now + 60000 + n * 70000;
            Recorder->Record(std::move(r));
        }
        ++n;
    }
    ASSERT_TRUE(Recorder->Flush(30000));
    ASSERT_TRUE(showTimeline());
    ASSERT_TRUE(waitUntil([] { return timeline()->ServerBox->count() == 4; }));
    n = 0;
    for (const TCase &c : cases) {
        const int index = timeline()->ServerBox->findText(QStringLiteral("127.0.0.1,%1").arg(2000 + n++), Qt::MatchStartsWith);
        ASSERT_GE(index, 0) << c.name;
        ASSERT_TRUE(nextAnswer([index] {
            timeline()->ServerBox->setCurrentIndex(index);
            emit timeline()->ServerBox->activated(index);
        })) << c.name;
        expectWholeTicks(c.name);
    }
}

QString chromium()
{
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

// Headless Chromium on a file: its DOM, and a screenshot into png.
QString openInChromium(const QString &html, const QString &png, const QString &profile)
{
    QStringList flags = {QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                         QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                         QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                         QStringLiteral("--user-data-dir=") + profile};
    // Chromium will not start as root with its sandbox; a user's run keeps it.
    if (geteuid() == 0)
        flags << QStringLiteral("--no-sandbox");
    const QString url = QUrl::fromLocalFile(html).toString();
    QProcess shot;
    shot.start(chromium(), flags + QStringList{QStringLiteral("--window-size=1100,1500"), QStringLiteral("--screenshot=") + png, url});
    if (!shot.waitForFinished(60000))
        shot.kill();
    shot.waitForFinished(5000);
    QProcess dom;
    dom.start(chromium(), flags + QStringList{QStringLiteral("--dump-dom"), url});
    if (!dom.waitForFinished(60000))
        dom.kill();
    dom.waitForFinished(5000);
    return QString::fromUtf8(dom.readAllStandardOutput());
}

TEST_F(TimelineChart, TheReportOpensInABrowserWithTheChartAndTheEpisodesAndNothingOfTheServersRuns)
{
    if (chromium().isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/packages.txt has it)";
    QTemporaryDir work;
    ErrorRecorder errors;
    ProgramRun run(work.path());
    MainFRM->resize(1200, 800);
    run.record(work.filePath(QStringLiteral("recording.sqlite")));
    ASSERT_TRUE(waitUntil([] { return Recorder->Status().state == TRecordingStatus::Recording; }));
    const QString hostileLogin = QStringLiteral("<script>document.title='pwned'</script>");
    const QString hostileProgram = QStringLiteral("<img src=x onerror=\"document.title='pwned'\">");
    recordFifty(QDateTime::currentMSecsSinceEpoch(), hostileLogin, hostileProgram);
    ASSERT_TRUE(showTimeline());

    const QString path = work.filePath(QStringLiteral("incident.html"));
    QSignalSpy saved(timeline(), &TTimelineViewFRA::ReportSaved);
    timeline()->SaveReport(path);
    ASSERT_TRUE(waitUntil([&] { return saved.count() == 1; }));
    EXPECT_EQ(saved.at(0).at(1).toString(), QString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral("<svg"))) << "the chart, in the page itself";
    EXPECT_FALSE(html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    EXPECT_FALSE(html.contains(QStringLiteral("<img"), Qt::CaseInsensitive));
    EXPECT_FALSE(html.contains(QStringLiteral("src=\"http"), Qt::CaseInsensitive)) << "nothing fetched";
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;")));
    EXPECT_TRUE(html.contains(QStringLiteral("Readings every 2 s: a block shorter than that may be missed.")));
    EXPECT_TRUE(html.contains(QStringLiteral("3.0.0.5")));
    EXPECT_TRUE(html.contains(LocalTimeZoneText().toHtmlEscaped()));
    QFile csv(ReportCsvPath(path));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(csv.readAll()).count(QStringLiteral("\r\n")), 1 + 1201);

    const QString png = QDir(lookDir()).filePath(QStringLiteral("timeline-report.png"));
    QFile::remove(png);
    const QString dom = openInChromium(path, png, work.filePath(QStringLiteral("profile")));
    EXPECT_TRUE(dom.contains(QStringLiteral("<title>Blocking on "))) << qPrintable(dom.left(400));
    // The server's names are there as text; none of them became an element, and none ran.
    EXPECT_TRUE(dom.contains(QStringLiteral("&lt;script&gt;document.title='pwned'")));
    EXPECT_FALSE(dom.contains(QStringLiteral("<title>pwned</title>"))) << "no script of the server's ran";
    EXPECT_FALSE(dom.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    EXPECT_FALSE(dom.contains(QStringLiteral("<img"), Qt::CaseInsensitive));
    EXPECT_TRUE(dom.contains(QStringLiteral("<svg")));
    const QImage shot(png);
    ASSERT_FALSE(shot.isNull()) << "no screenshot";
    EXPECT_GT(shot.width(), 500);

    // A place that cannot be written: one message, no file.
    QSignalSpy refused(timeline(), &TTimelineViewFRA::ReportSaved);
    timeline()->SaveReport(QStringLiteral("/proc/tarnwick-report/incident.html"));
    ASSERT_TRUE(waitUntil([&] { return refused.count() == 1; }));
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_TRUE(errors.messages[0].startsWith(QStringLiteral("The report cannot be saved to /proc/tarnwick-report/incident.html: ")))
        << qPrintable(errors.messages[0]);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/tarnwick-report/incident.html")));
    EXPECT_TRUE(QDir(work.path()).entryList({QStringLiteral("*.tmp"), QStringLiteral("*~")}).isEmpty());
}

} // namespace
