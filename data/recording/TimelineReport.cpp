#include "TimelineReport.h"

#include "EpisodeText.h"

#include "data/BlockingChains.h"
#include "data/ServerText.h"
#include "platform/vcl/Exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>

#include <cstdlib>

namespace {

// Episodes listed in a report at most; the rest are counted.
constexpr size_t kEpisodesListed = 500;

QString html(const QString &serverText)
{
    return ServerTextLines(serverText).toHtmlEscaped();
}

QString line(const QString &serverText, int chars = 200)
{
    return ServerTextLine(serverText, chars).toHtmlEscaped();
}

const char *const kStyle =
    "body{font-family:sans-serif;margin:24px;color:#222}table{border-collapse:collapse;margin:8px 0 16px}"
    "td,th{border:1px solid #ccc;padding:3px 8px;text-align:left;vertical-align:top;font-size:13px}"
    "th{background:#eee}pre{background:#f6f6f6;padding:6px;white-space:pre-wrap;word-break:break-all;margin:2px 0}"
    ".note{color:#555}.chart{border:1px solid #ccc;display:inline-block;max-width:100%}"
    ".chart svg{max-width:100%;height:auto;display:block}h2{margin-top:28px}";

QString facts(const TReportContent &c)
{
    const TServerIdentity &s = c.server.identity;
    QString t = QStringLiteral("<table>");
    auto row = [&t](const char *name, const QString &value) {
        t += QStringLiteral("<tr><th>") + QLatin1String(name) + QStringLiteral("</th><td>") + value + QStringLiteral("</td></tr>");
    };
    row("Server", line(s.name) + (s.serverName.isEmpty() ? QString() : QStringLiteral(" (") + line(s.serverName) + QLatin1Char(')')));
    row("Version", QStringLiteral("<pre>") + html(s.version) + QStringLiteral("</pre>"));
    row("Shown", LocalClockText(c.fromMs, true) + QStringLiteral(" to ") + LocalClockText(c.toMs, true));
    row("Time zone", c.timeZone.toHtmlEscaped());
    row("Interval", MissedBlocksNote(c.intervalMs).toHtmlEscaped());
    row("Readings", QString::number(c.readings.size()));
    row("Made", c.made.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" by Tarnwick ") + c.programVersion.toHtmlEscaped());
    return t + QStringLiteral("</table>");
}

QString episodeRow(const TEpisodeRecord &e)
{
    const qint64 end = e.endMs > 0 ? e.endMs : e.lastSeenMs;
    const QString cells[] = {HeadTitle(e).toHtmlEscaped(), line(e.database, 60), LocalClockText(e.startMs, true),
                             e.endMs > 0 ? LocalClockText(e.endMs, true) : QStringLiteral("ongoing"),
                             HumanWaitTime(end - e.startMs), QString::number(e.mostWaiting), HumanWaitTime(e.longestWaitMs),
                             HumanWaitTime(e.blockedMs), HumanWaitTime(e.intervalMs), EndingText(e).toHtmlEscaped()};
    QString r = QStringLiteral("<tr>");
    for (const QString &c : cells)
        r += QStringLiteral("<td>") + c + QStringLiteral("</td>");
    return r + QStringLiteral("</tr>");
}

QString episodeDetail(const TEpisodeRecord &e)
{
    QString d = QStringLiteral("<h3>") + HeadTitle(e).toHtmlEscaped() + QStringLiteral(", from ")
        + LocalClockText(e.startMs, true) + QStringLiteral("</h3>");
    d += QStringLiteral("<p>How it ended: ") + EndingText(e).toHtmlEscaped();
    if (!e.killHistory.isEmpty())
        d += QStringLiteral(" (history: ") + line(e.killHistory, 300) + QLatin1Char(')');
    d += QStringLiteral(". ") + MissedBlocksNote(e.intervalMs).toHtmlEscaped() + QStringLiteral("</p>");
    d += QStringLiteral("<p>Last statement at the start:</p><pre>")
        + (e.statementAtStart.isEmpty() ? QStringLiteral("(not read)") : html(e.statementAtStart)) + QStringLiteral("</pre>");
    d += QStringLiteral("<p>Last statement at the end:</p><pre>")
        + (e.statementAtEnd.isEmpty() ? QStringLiteral("(not read)") : html(e.statementAtEnd)) + QStringLiteral("</pre>");
    return d;
}

QString episodes(const TReportContent &c)
{
    if (c.episodes.empty())
        return QStringLiteral("<p>No blocking episode in the time shown.</p>");
    QString t = QStringLiteral("<table><tr><th>Head</th><th>Database</th><th>Start</th><th>End</th><th>Lasted</th>"
                               "<th>Most waiting</th><th>Longest wait</th><th>Blocked time caused</th>"
                               "<th>Interval</th><th>How it ended</th></tr>");
    QString details;
    for (size_t i = 0; i < c.episodes.size() && i < kEpisodesListed; ++i) {
        t += episodeRow(c.episodes[i]);
        details += episodeDetail(c.episodes[i]);
    }
    t += QStringLiteral("</table>");
    if (c.episodes.size() > kEpisodesListed)
        t += QStringLiteral("<p class=\"note\">… and %1 more episodes that caused less blocked time.</p>").arg(c.episodes.size() - kEpisodesListed);
    return t + details;
}

// The SVG as an element of the page: without its XML declaration and document type.
QString inlineSvg(const QString &svg)
{
    const qsizetype at = svg.indexOf(QLatin1String("<svg"));
    return at < 0 ? QString() : svg.mid(at);
}

} // namespace

QString ReportHtml(const TReportContent &c)
{
    QString h = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                               "style-src 'unsafe-inline'; img-src data:\">"
                               "<title>Blocking on ")
        + line(c.server.identity.name) + QStringLiteral("</title><style>") + QLatin1String(kStyle) + QStringLiteral("</style></head><body>\n");
    h += QStringLiteral("<h1>Blocking on ") + line(c.server.identity.name) + QStringLiteral("</h1>\n") + facts(c);
    h += QStringLiteral("<h2>Processes blocked and the longest wait</h2>\n");
    h += c.chartSvg.isEmpty() ? QStringLiteral("<p class=\"note\">The chart could not be drawn.</p>")
                              : QStringLiteral("<div class=\"chart\">") + inlineSvg(c.chartSvg) + QStringLiteral("</div>");
    h += QStringLiteral("<p class=\"note\">Red: processes blocked (left axis). Blue: the longest wait, in seconds (right axis). "
                        "Gaps are times without readings.</p>\n");
    h += QStringLiteral("<h2>Blocking episodes, by the blocked time they caused</h2>\n") + episodes(c);
    if (!c.csvName.isEmpty())
        h += QStringLiteral("<p class=\"note\">The readings' figures are beside this file, in ") + c.csvName.toHtmlEscaped()
            + QStringLiteral(".</p>\n");
    h += QStringLiteral("</body></html>\n");
    return h;
}

QString ReportCsv(const std::vector<TReadingSummary> &readings)
{
    QString csv = QStringLiteral("time,utc,utc_offset_s,processes,blocked,heads,idle_heads,cycles,deepest_chain,"
                                 "longest_wait_ms,summed_wait_ms,reading_ms,interval_ms,rows_kept,rows_left_out\r\n");
    for (const TReadingSummary &r : readings) {
        const TReadingFigures &f = r.figures;
        const QStringList cells = {QDateTime::fromMSecsSinceEpoch(r.timeMs).toLocalTime().toString(Qt::ISODateWithMs),
                                   r.utc.toUTC().toString(Qt::ISODateWithMs), QString::number(r.utcOffsetSeconds),
                                   QString::number(f.processes), QString::number(f.blocked), QString::number(f.heads),
                                   QString::number(f.idleHeads), QString::number(f.cycles), QString::number(f.deepestChain),
                                   QString::number(f.longestWaitMs), QString::number(f.summedWaitMs), QString::number(r.tookMs),
                                   QString::number(r.intervalMs), QString::number(r.rowsKept), QString::number(r.rowsLeftOut)};
        csv += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return csv;
}

QString ReportCsvPath(const QString &htmlPath)
{
    const QFileInfo info(htmlPath);
    const QString base = info.suffix().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0
            || info.suffix().compare(QLatin1String("htm"), Qt::CaseInsensitive) == 0
        ? info.completeBaseName()
        : info.fileName();
    return QDir(info.path()).filePath(base + QStringLiteral(".csv"));
}

QString LocalTimeZoneText()
{
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    const QString sign = offset < 0 ? QStringLiteral("-") : QStringLiteral("+");
    return QString::fromUtf8(QTimeZone::systemTimeZoneId()) + QStringLiteral(", UTC") + sign
        + QStringLiteral("%1:%2").arg(std::abs(offset) / 3600, 2, 10, QLatin1Char('0')).arg(std::abs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
}

void WriteReport(const QString &htmlPath, const TReportContent &content)
{
    const QString csvPath = ReportCsvPath(htmlPath);
    QSaveFile page(htmlPath), figures(csvPath);
    auto refuse = [](const QString &path, const QString &why) {
        throw vcl::Exception(QStringLiteral("The report cannot be saved to %1: %2.").arg(QDir::toNativeSeparators(path), why));
    };
    // Only into a regular file (or a new one): a FIFO or a device in its place would hold the program.
    for (const QString &path : {htmlPath, csvPath}) {
        const QFileInfo info(path);
        if (info.exists() && !info.isFile())
            refuse(path, QStringLiteral("it is not a regular file"));
    }
    if (!page.open(QIODevice::WriteOnly))
        refuse(htmlPath, page.errorString());
    if (!figures.open(QIODevice::WriteOnly))
        refuse(csvPath, figures.errorString());
    // The page holds the heads' last statements, as the recording does, and is readable by its user
    // alone as the recording is: handing it on is the user's own act. Set on the files being
    // written, before a byte goes in, so that the whole report never stands readable by others (a
    // report saved over an older one would otherwise keep that file's permissions).
    for (QSaveFile *file : {&page, &figures}) {
        const QString path = file == &page ? htmlPath : csvPath;
        if (!file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            refuse(path, file->errorString());
    }
    TReportContent named = content;
    named.csvName = QFileInfo(csvPath).fileName();
    page.write(ReportHtml(named).toUtf8());
    figures.write(ReportCsv(content.readings).toUtf8());
    // Each is renamed into place whole: a write that failed leaves the old file, or none.
    if (!page.commit())
        refuse(htmlPath, page.errorString());
    if (!figures.commit())
        throw vcl::Exception(QStringLiteral("The report was saved to %1, but its figures could not be saved to %2: %3.")
                                 .arg(QDir::toNativeSeparators(htmlPath), QDir::toNativeSeparators(csvPath), figures.errorString()));
}
