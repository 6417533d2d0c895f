// The report's text: every server text escaped, whatever it holds, and the CSV of figures only.

#include "RecordingRows.h"

#include "data/RollbackTime.h"
#include "data/recording/EpisodeText.h"
#include "data/recording/TimelineReport.h"
#include "platform/vcl/Exceptions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace recording_test;

namespace {

TReportContent hostileContent()
{
    TReportContent c;
    c.server.identity = {QStringLiteral("db<1>,1433"), QStringLiteral("\"><script>alert(1)</script>"),
                         QStringLiteral("Microsoft SQL Server 2019\n</pre><iframe src=//x>")};
    c.fromMs = 1799064000000;
    c.toMs = c.fromMs + 3600 * 1000;
    c.programVersion = QStringLiteral("3.0.0.5");
    c.timeZone = QStringLiteral("Europe/Berlin, UTC+01:00");
    c.intervalMs = 2000;
    c.chartSvg = QStringLiteral("<?xml version=\"1.0\"?>\n<svg width=\"10\" height=\"10\"></svg>");
    TEpisodeRecord e;
    e.spid = 55;
    e.login = QStringLiteral("<b onmouseover=alert(2)>bob</b>");
    e.host = QStringLiteral("host\u202Eevil");
    e.program = QStringLiteral("app & co");
    e.database = QStringLiteral("<db>");
    e.startMs = c.fromMs + 60000;
    e.endMs = c.fromMs + 120000;
    e.ending = TEpisodeRecord::Killed;
    e.killMs = c.fromMs + 110000;
    e.rolledBackMs = 14000;
    e.rolledBackAliveMs = 13400;
    e.killHistory = QStringLiteral("Kill process №55 (DB - <db>, User - <b>, Program - app)");
    e.statementAtStart = QStringLiteral("update t set x = '</pre><script>alert(3)</script>'\r\nwhere 1 = 1");
    c.episodes.push_back(e);
    TReadingSummary r;
    r.timeMs = c.fromMs;
    r.utc = QDateTime::fromMSecsSinceEpoch(c.fromMs, Qt::UTC);
    r.figures.processes = 1000;
    r.figures.blocked = 2;
    c.readings.push_back(r);
    return c;
}

TEST(Report, NothingOfTheServersBecomesMarkup)
{
    const QString html = ReportHtml(hostileContent());
    for (const char *forbidden : {"<script", "<iframe", "<b ", "<b>", "<db>", "onmouseover=alert(2)>", "\u202E"})
        EXPECT_FALSE(html.contains(QString::fromUtf8(forbidden))) << forbidden;
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;alert(3)&lt;/script&gt;")));
    EXPECT_TRUE(html.contains(QStringLiteral("app &amp; co")));
    EXPECT_TRUE(html.contains(QStringLiteral("<svg width=\"10\" height=\"10\"></svg>"))) << "the chart inline, without its declaration";
    EXPECT_FALSE(html.contains(QStringLiteral("<?xml")));
    EXPECT_TRUE(html.contains(QStringLiteral("Content-Security-Policy")));
    EXPECT_TRUE(html.contains(QStringLiteral("killed from Tarnwick at ")));
    EXPECT_TRUE(html.contains(QStringLiteral(", rolled back in 14 s")));
    EXPECT_TRUE(html.contains(QStringLiteral("Europe/Berlin, UTC+01:00")));
    EXPECT_TRUE(html.contains(QStringLiteral("by Tarnwick 3.0.0.5")));
}

TEST(Report, TheCsvHoldsFiguresAndNoTextOfTheServers)
{
    const QString csv = ReportCsv(hostileContent().readings);
    const QStringList lines = csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("time,utc,utc_offset_s,processes,blocked,")));
    EXPECT_EQ(lines[1].split(QLatin1Char(',')).size(), lines[0].split(QLatin1Char(',')).size());
    EXPECT_EQ(ReportCsvPath(QStringLiteral("/x/incident.html")), QStringLiteral("/x/incident.csv"));
    EXPECT_EQ(ReportCsvPath(QStringLiteral("/x/incident")), QStringLiteral("/x/incident.csv"));
}

TEST(Report, WrittenWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.html"));
    WriteReport(path, hostileContent());
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("r.csv"))));
    // A folder in the place of the page: one message, nothing else written.
    QDir().mkpath(dir.filePath(QStringLiteral("taken.html")));
    try {
        WriteReport(dir.filePath(QStringLiteral("taken.html")), hostileContent());
        ADD_FAILURE() << "no error";
    } catch (const vcl::Exception &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("The report cannot be saved to "))) << qPrintable(e.Message());
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("taken.csv"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

// The page holds the heads' last statements, as the recording (0600) does: both files are the user's
// alone, new or written over a report that others could read, whatever the umask lets through.
TEST(Report, ReadableAndWritableByItsUserAlone)
{
    QTemporaryDir dir;
    const mode_t umaskBefore = ::umask(022);
    const QString fresh = dir.filePath(QStringLiteral("fresh.html"));
    const QString over = dir.filePath(QStringLiteral("over.html"));
    for (const QString &older : {over, ReportCsvPath(over)}) {
        QFile file(older);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("an older report");
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(older).constData(), 0644), 0);
    }
    WriteReport(fresh, hostileContent());
    WriteReport(over, hostileContent());
    ::umask(umaskBefore);
    for (const QString &path : {fresh, ReportCsvPath(fresh), over, ReportCsvPath(over)}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << qPrintable(path);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << qPrintable(path);
    }
    QFile written(over);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("<!DOCTYPE")) << "the older report is replaced";
}

// The rollback's length as exactly as the readings know it: the plain figure where the last sight of it
// under way and the reading that found it over lie within a second, a bound where they do not (or where a
// file of before kept no last sight), in the units that HumanWaitTime shows, never below the truth.
TEST(RollbackTime, SaidAsExactlyAsTheReadingsKnowIt)
{
    const struct
    {
        qint64 atLeastMs, atMostMs;
        const char *said;
    } cases[] = {
        {13400, 14200, "14 s"},      // asked every second: the middle, to the second
        {14000, 14000, "14 s"},
        {13600, 14600, "14 s"},      // a second apart at most
        {13500, 14600, "under 15 s"},      // more than a second apart
        {4000, 14200, "under 15 s"},       // the list read every 10 s
        {-1, 14200, "under 15 s"},         // never seen under way (a file of before)
        {-1, 14000, "under 14 s"},
        {200, 700, "under 1 s"},
        {59600, 60300, "1 min 0 s"},
        {-1, 3600 * 1000 + 1, "under 1 h 1 min"}, // minutes shown: rounded up to the minute
        {15000, 14000, "under 14 s"},      // the order that cannot be: a bound only
    };
    for (const auto &c : cases)
        EXPECT_EQ(RollbackTimeText(c.atLeastMs, c.atMostMs), QString::fromLatin1(c.said)) << c.atLeastMs << ".." << c.atMostMs;
}

TEST(EpisodeTexts, HowItEndedAndWhatMayBeMissed)
{
    TEpisodeRecord e;
    e.ending = TEpisodeRecord::ByItself;
    EXPECT_EQ(EndingText(e), QStringLiteral("ended by itself"));
    e.ending = TEpisodeRecord::Unknown;
    EXPECT_EQ(EndingText(e), QStringLiteral("unknown (no reading at the time: disconnected or closed)"));
    e.ending = TEpisodeRecord::Ongoing;
    EXPECT_EQ(EndingText(e), QStringLiteral("ongoing"));
    EXPECT_EQ(MissedBlocksNote(8000), QStringLiteral("Readings every 8 s: a block shorter than that may be missed."));
    e.kind = THeadFigures::Cycle;
    e.spid = 51;
    EXPECT_EQ(HeadTitle(e), QStringLiteral("Cycle from №51"));
    e.kind = THeadFigures::Head;
    e.login = QStringLiteral("a\nb");
    EXPECT_FALSE(HeadTitle(e).contains(QLatin1Char('\n'))) << "a server's line break is no line of the program's";
}

} // namespace
