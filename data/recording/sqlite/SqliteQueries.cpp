// What the Timeline and the report read.
#include "SqliteStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QScopeGuard>
#include <QVariant>

#include <algorithm>
#include <map>

namespace {

// Two readings further apart than this are not joined by a line: the recording has a gap between.
qint64 continuity(int intervalMs)
{
    return intervalMs > 0 ? std::max<qint64>(3 * qint64(intervalMs), qint64(intervalMs) + 10000) : 60000;
}

std::vector<TStatusCount> statusesOf(const QString &json)
{
    std::vector<TStatusCount> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonArray pair = v.toArray();
        out.push_back({pair.at(0).toString(), pair.at(1).toInt()});
    }
    return out;
}

const char *const kReadingColumns =
    "id, run, t_ms, utc_ms, utc_offset_s, interval_ms, took_ms, processes, statuses, blocked, heads, idle_heads, cycles,"
    " deepest, longest_wait_ms, summed_wait_ms, rows_kept, rows_left_out";

TReadingSummary readingOf(const QSqlQuery &q)
{
    TReadingSummary r;
    r.id = q.value(0).toLongLong();
    r.run = q.value(1).toLongLong();
    r.timeMs = q.value(2).toLongLong();
    r.utc = QDateTime::fromMSecsSinceEpoch(q.value(3).toLongLong(), Qt::UTC);
    r.utcOffsetSeconds = q.value(4).toInt();
    r.intervalMs = q.value(5).toInt();
    r.tookMs = q.value(6).toLongLong();
    TReadingFigures &f = r.figures;
    f.processes = q.value(7).toInt();
    f.statuses = statusesOf(q.value(8).toString());
    f.blocked = q.value(9).toInt();
    f.heads = q.value(10).toInt();
    f.idleHeads = q.value(11).toInt();
    f.cycles = q.value(12).toInt();
    f.deepestChain = q.value(13).toInt();
    f.longestWaitMs = q.value(14).toLongLong();
    f.summedWaitMs = q.value(15).toLongLong();
    r.rowsKept = q.value(16).toInt();
    r.rowsLeftOut = q.value(17).toInt();
    return r;
}

const char *const kEpisodeColumns =
    "id, run, server, kind, spid, login_time, login, host, program, database, start_ms, last_seen_ms, end_ms, ending,"
    " kill_ms, kill_history, rolled_back_ms, most_waiting, longest_wait_ms, blocked_ms, interval_ms, statement_start,"
    " statement_end";

// The columns added since the format's first files, or what stands for them in a file that lacks them.
QString laterEpisodeColumns(bool hasAliveColumn)
{
    return hasAliveColumn ? QStringLiteral(", rolled_back_alive_ms") : QStringLiteral(", -1");
}

TEpisodeRecord episodeOf(const QSqlQuery &q)
{
    TEpisodeRecord e;
    e.id = q.value(0).toLongLong();
    e.run = q.value(1).toLongLong();
    e.server = q.value(2).toLongLong();
    e.kind = THeadFigures::Kind(std::clamp(q.value(3).toInt(), 0, 2));
    e.spid = q.value(4).toInt();
    if (!q.value(5).isNull())
        e.loginTime = FromNaiveMilliseconds(q.value(5).toLongLong());
    e.login = q.value(6).toString();
    e.host = q.value(7).toString();
    e.program = q.value(8).toString();
    e.database = q.value(9).toString();
    e.startMs = q.value(10).toLongLong();
    e.lastSeenMs = q.value(11).toLongLong();
    e.endMs = q.value(12).toLongLong();
    e.ending = TEpisodeRecord::Ending(std::clamp(q.value(13).toInt(), 0, 3));
    e.killMs = q.value(14).toLongLong();
    e.killHistory = q.value(15).toString();
    e.rolledBackMs = q.value(16).toLongLong();
    e.mostWaiting = q.value(17).toInt();
    e.longestWaitMs = q.value(18).toLongLong();
    e.blockedMs = q.value(19).toLongLong();
    e.intervalMs = q.value(20).toLongLong();
    e.statementAtStart = q.value(21).toString();
    e.statementAtEnd = q.value(22).toString();
    e.rolledBackAliveMs = q.value(23).toLongLong();
    return e;
}

} // namespace

std::vector<TRecordedServer> TSqliteStore::Servers()
{
    std::vector<TRecordedServer> out;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT s.id, s.name, s.server_name, s.version, min(r.t_ms), max(r.t_ms), count(r.id)"
                               " FROM servers s JOIN readings r ON r.server = s.id GROUP BY s.id ORDER BY max(r.t_ms) DESC")))
        return out;
    while (q.next()) {
        TRecordedServer s;
        s.id = q.value(0).toLongLong();
        s.identity = {q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
        s.firstMs = q.value(4).toLongLong();
        s.lastMs = q.value(5).toLongLong();
        s.readings = q.value(6).toLongLong();
        out.push_back(s);
    }
    return out;
}

TSeries TSqliteStore::Series(qint64 server, qint64 fromMs, qint64 toMs, int columns)
{
    // However the query ends, its statements let go of the file.
    const auto done = qScopeGuard([this] { FinishAll(); });
    TSeries series;
    series.fromMs = fromMs;
    series.toMs = std::max(toMs, fromMs + 1);
    columns = std::clamp(columns, 1, 20000);
    QSqlQuery &q = Prepared("series", QStringLiteral(
        "SELECT (t_ms - :from) * :columns / :span AS col, min(t_ms), max(t_ms), min(blocked), max(blocked),"
        " min(longest_wait_ms), max(longest_wait_ms), count(*), min(run), max(run), max(interval_ms)"
        " FROM readings WHERE server = :server AND t_ms >= :from AND t_ms <= :to GROUP BY col ORDER BY col"));
    q.bindValue(QStringLiteral(":from"), fromMs);
    q.bindValue(QStringLiteral(":to"), series.toMs);
    q.bindValue(QStringLiteral(":span"), series.toMs - fromMs + 1);
    q.bindValue(QStringLiteral(":columns"), columns);
    q.bindValue(QStringLiteral(":server"), server);
    if (!q.exec())
        return series;
    qint64 lastRun = -1;
    int lastInterval = 0;
    while (q.next()) {
        TSeriesColumn c;
        c.firstMs = q.value(1).toLongLong();
        c.lastMs = q.value(2).toLongLong();
        c.minBlocked = q.value(3).toInt();
        c.maxBlocked = q.value(4).toInt();
        c.minWaitMs = q.value(5).toLongLong();
        c.maxWaitMs = q.value(6).toLongLong();
        c.readings = q.value(7).toInt();
        const qint64 firstRun = q.value(8).toLongLong();
        const int interval = q.value(10).toInt();
        if (!series.columns.empty()) {
            const TSeriesColumn &before = series.columns.back();
            c.gapBefore = firstRun != lastRun || c.firstMs - before.lastMs > continuity(std::max(interval, lastInterval));
        }
        lastRun = q.value(9).toLongLong();
        lastInterval = interval;
        series.readings += c.readings;
        series.columns.push_back(c);
    }
    q.finish();
    QSqlQuery &typical = Prepared("typical interval", QStringLiteral(
        "SELECT interval_ms, count(*) AS n FROM readings WHERE server = ? AND t_ms >= ? AND t_ms <= ?"
        " GROUP BY interval_ms ORDER BY n DESC LIMIT 1"));
    typical.bindValue(0, server);
    typical.bindValue(1, fromMs);
    typical.bindValue(2, series.toMs);
    if (typical.exec() && typical.next())
        series.typicalIntervalMs = typical.value(0).toInt();
    return series;
}

std::vector<TEpisodeRecord> TSqliteStore::Episodes(qint64 server, qint64 fromMs, qint64 toMs)
{
    // However the query ends, its statements let go of the file.
    const auto done = qScopeGuard([this] { FinishAll(); });
    std::vector<TEpisodeRecord> out;
    QSqlQuery &q = Prepared("episodes", QStringLiteral("SELECT ") + QLatin1String(kEpisodeColumns)
                                            + laterEpisodeColumns(m_hasAliveColumn) + QStringLiteral(
        " FROM episodes WHERE server = ? AND start_ms <= ? AND (CASE WHEN end_ms > 0 THEN end_ms ELSE last_seen_ms END) >= ?"
        " ORDER BY blocked_ms DESC, start_ms"));
    q.bindValue(0, server);
    q.bindValue(1, toMs);
    q.bindValue(2, fromMs);
    if (!q.exec())
        return out;
    while (q.next())
        out.push_back(episodeOf(q));
    return out;
}

std::vector<TReadingSummary> TSqliteStore::Readings(qint64 server, qint64 fromMs, qint64 toMs, int limit)
{
    // However the query ends, its statements let go of the file.
    const auto done = qScopeGuard([this] { FinishAll(); });
    std::vector<TReadingSummary> out;
    QSqlQuery &q = Prepared("readings", QStringLiteral("SELECT ") + QLatin1String(kReadingColumns) + QStringLiteral(
        " FROM readings WHERE server = ? AND t_ms >= ? AND t_ms <= ? ORDER BY t_ms, id LIMIT ?"));
    q.bindValue(0, server);
    q.bindValue(1, fromMs);
    q.bindValue(2, toMs);
    q.bindValue(3, limit);
    if (!q.exec())
        return out;
    while (q.next())
        out.push_back(readingOf(q));
    return out;
}

std::optional<TReadingSummary> TSqliteStore::ReadingNear(qint64 server, qint64 timeMs)
{
    std::optional<TReadingSummary> best;
    for (const char *order : {"t_ms <= ? ORDER BY t_ms DESC", "t_ms >= ? ORDER BY t_ms ASC"}) {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT ") + QLatin1String(kReadingColumns) + QStringLiteral(" FROM readings WHERE server = ? AND ")
                  + QLatin1String(order) + QStringLiteral(" LIMIT 1"));
        q.bindValue(0, server);
        q.bindValue(1, timeMs);
        if (!q.exec() || !q.next())
            continue;
        const TReadingSummary r = readingOf(q);
        if (!best || std::llabs(r.timeMs - timeMs) < std::llabs(best->timeMs - timeMs))
            best = r;
    }
    return best;
}

TEpisodeDetail TSqliteStore::EpisodeDetail(const TEpisodeRecord &episode, int maxReadings)
{
    // However the query ends, its statements let go of the file.
    const auto done = qScopeGuard([this] { FinishAll(); });
    TEpisodeDetail detail;
    const qint64 end = episode.endMs > 0 ? episode.endMs : episode.lastSeenMs;
    QSqlQuery &count = Prepared("episode readings", QStringLiteral(
        "SELECT count(*) FROM readings WHERE server = ? AND run = ? AND t_ms >= ? AND t_ms <= ?"));
    count.bindValue(0, episode.server);
    count.bindValue(1, episode.run);
    count.bindValue(2, episode.startMs);
    count.bindValue(3, end);
    const qint64 readings = count.exec() && count.next() ? count.value(0).toLongLong() : 0;
    count.finish();
    // A long episode is looked at in evenly spread readings.
    const qint64 step = std::max<qint64>(1, (readings + maxReadings - 1) / std::max(1, maxReadings));
    detail.cut = step > 1;
    QSqlQuery &q = Prepared("episode rows", QStringLiteral(
        "SELECT r.t_ms, c.rows, r.utc_ms FROM readings r LEFT JOIN chains c ON c.reading = r.id"
        " WHERE r.server = ? AND r.run = ? AND r.t_ms >= ? AND r.t_ms <= ? ORDER BY r.t_ms, r.id"));
    q.bindValue(0, episode.server);
    q.bindValue(1, episode.run);
    q.bindValue(2, episode.startMs);
    q.bindValue(3, end);
    if (!q.exec())
        return detail;
    std::map<qint32, TBlockedProcess> processes;
    const TTextDictionary dictionary = Dictionary();
    for (qint64 i = 0; q.next(); ++i) {
        if (i % step != 0)
            continue;
        const qint64 t = q.value(0).toLongLong();
        int waiting = 0;
        const QDateTime utc = QDateTime::fromMSecsSinceEpoch(q.value(2).toLongLong(), Qt::UTC);
        for (const TCodedRow &c : DecodeChainRows(q.value(1).toByteArray(), dictionary, utc)) {
            if (c.head != episode.spid || c.row.spid == episode.spid || c.row.blocked == 0)
                continue;
            TBlockedProcess &p = processes[c.row.spid];
            if (p.spid == 0) {
                p.spid = c.row.spid;
                p.login = c.row.loginame;
                p.host = c.row.hostname;
                p.program = c.row.programName;
                p.firstMs = t;
            }
            p.waitresource = c.row.waitresource;
            p.lastMs = t;
            p.longestWaitMs = std::max(p.longestWaitMs, c.row.waittime);
            if (c.row.ecid == 0)
                ++waiting;
        }
        detail.waitingOverTime.emplace_back(t, waiting);
    }
    for (auto &[spid, p] : processes)
        detail.processes.push_back(p);
    std::sort(detail.processes.begin(), detail.processes.end(),
              [](const TBlockedProcess &a, const TBlockedProcess &b) { return a.firstMs < b.firstMs || (a.firstMs == b.firstMs && a.spid < b.spid); });
    return detail;
}
