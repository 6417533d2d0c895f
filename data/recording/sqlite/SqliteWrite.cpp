// What the recorder writes: runs, servers, readings with their chain rows, episodes.
#include "SqliteStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QVariant>

namespace {

// The dictionary stays small in memory; the file keeps every text.
constexpr qsizetype kTextsCached = 20000;

QString statusesJson(const std::vector<TStatusCount> &statuses)
{
    QJsonArray a;
    for (const TStatusCount &s : statuses)
        a.append(QJsonArray{s.status, s.processes});
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QVariant naiveOrNull(const QDateTime &t)
{
    return t.isValid() ? QVariant(NaiveMilliseconds(t)) : QVariant(QMetaType::fromType<qint64>());
}

// Whatever way a write ends before its commit, its transaction is rolled back.
class TTransaction
{
public:
    explicit TTransaction(QSqlDatabase &db) : m_db(db) {}
    ~TTransaction()
    {
        if (m_open)
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
    }
    TStoreStatus Begin()
    {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return TSqliteStore::StatusOf(q.lastError());
        m_open = true;
        return TStoreStatus::Fine();
    }
    TStoreStatus Commit()
    {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("COMMIT")))
            return TSqliteStore::StatusOf(q.lastError());
        m_open = false;
        return TStoreStatus::Fine();
    }

private:
    QSqlDatabase &m_db;
    bool m_open = false;
};

} // namespace

qint64 TSqliteStore::LastTimeMs()
{
    QSqlQuery q(m_db);
    qint64 last = 0;
    for (const char *statement : {"SELECT max(t_ms) FROM readings", "SELECT max(coalesce(end_ms, start_ms)) FROM runs"}) {
        if (q.exec(QLatin1String(statement)) && q.next())
            last = std::max(last, q.value(0).toLongLong());
    }
    return last;
}

TStoreStatus TSqliteStore::BeginRun(qint64 startMs, const QString &programVersion, qint64 &run)
{
    QSqlQuery &q = Prepared("run", QStringLiteral("INSERT INTO runs (start_ms, last_ms, program_version) VALUES (?, ?, ?)"));
    q.bindValue(0, startMs);
    q.bindValue(1, startMs);
    q.bindValue(2, TextValue(programVersion));
    const TStoreStatus s = Run(q, "run");
    if (s.ok())
        run = q.lastInsertId().toLongLong();
    return s;
}

TStoreStatus TSqliteStore::EndRun(qint64 run, qint64 endMs)
{
    QSqlQuery &q = Prepared("end run", QStringLiteral("UPDATE runs SET end_ms = ?, last_ms = max(last_ms, ?) WHERE id = ?"));
    q.bindValue(0, endMs);
    q.bindValue(1, endMs);
    q.bindValue(2, run);
    return Run(q, "end run");
}

TStoreStatus TSqliteStore::CloseAbandonedEpisodes(qint64 run, qint64 staleBeforeMs)
{
    // Ended "unknown" at the last reading that showed them; a run that still reads keeps its own.
    QSqlQuery &q = Prepared("abandoned", QStringLiteral(
        "UPDATE episodes SET ending = 3, end_ms = last_seen_ms WHERE ending = 0 AND run <> ? AND run IN "
        "(SELECT id FROM runs WHERE end_ms IS NOT NULL OR coalesce(last_ms, start_ms) < ?)"));
    q.bindValue(0, run);
    q.bindValue(1, staleBeforeMs);
    return Run(q, "abandoned");
}

TStoreStatus TSqliteStore::ServerId(const TServerIdentity &server, qint64 &id)
{
    QSqlQuery &find = Prepared("find server", QStringLiteral("SELECT id, version FROM servers WHERE name = ? AND server_name = ?"));
    find.bindValue(0, TextValue(server.name));
    find.bindValue(1, TextValue(server.serverName));
    if (!find.exec())
        return StatusOf(find.lastError());
    if (find.next()) {
        id = find.value(0).toLongLong();
        const bool newer = !server.version.isEmpty() && find.value(1).toString() != server.version;
        find.finish();
        if (!newer)
            return TStoreStatus::Fine();
        QSqlQuery &update = Prepared("server version", QStringLiteral("UPDATE servers SET version = ? WHERE id = ?"));
        update.bindValue(0, server.version);
        update.bindValue(1, id);
        return Run(update, "server version");
    }
    QSqlQuery &add = Prepared("add server", QStringLiteral("INSERT INTO servers (name, server_name, version) VALUES (?, ?, ?)"));
    add.bindValue(0, TextValue(server.name));
    add.bindValue(1, TextValue(server.serverName));
    add.bindValue(2, TextValue(server.version));
    const TStoreStatus s = Run(add, "add server");
    if (s.ok())
        id = add.lastInsertId().toLongLong();
    return s;
}

qint64 TSqliteStore::TextId(const QString &text)
{
    if (const auto known = m_textIds.constFind(text); known != m_textIds.constEnd())
        return *known;
    if (m_textIds.size() > kTextsCached) {
        m_textIds.clear();
        m_texts.clear();
    }
    QSqlQuery &find = Prepared("find text", QStringLiteral("SELECT id FROM texts WHERE text = ?"));
    find.bindValue(0, text);
    qint64 id = 0;
    if (find.exec() && find.next()) {
        id = find.value(0).toLongLong();
    } else {
        QSqlQuery &add = Prepared("add text", QStringLiteral("INSERT INTO texts (text) VALUES (?)"));
        add.bindValue(0, text);
        if (add.exec())
            id = add.lastInsertId().toLongLong();
    }
    if (id > 0)
        m_textIds.insert(text, id);
    return id;
}

QString TSqliteStore::Text(qint64 id)
{
    if (const auto known = m_texts.constFind(id); known != m_texts.constEnd())
        return *known;
    if (m_texts.size() > kTextsCached)
        m_texts.clear();
    QSqlQuery &find = Prepared("text", QStringLiteral("SELECT text FROM texts WHERE id = ?"));
    find.bindValue(0, id);
    const QString text = find.exec() && find.next() ? find.value(0).toString() : QString();
    m_texts.insert(id, text);
    return text;
}

TTextDictionary TSqliteStore::Dictionary()
{
    return {[this](const QString &t) { return TextId(t); }, [this](qint64 id) { return Text(id); }};
}

TStoreStatus TSqliteStore::InsertReading(const TReadingWrite &w, qint64 &id)
{
    const TReading &r = *w.reading;
    const TReadingFigures &f = r.figures;
    QSqlQuery &q = Prepared("reading", QStringLiteral(
        "INSERT INTO readings (run, server, t_ms, utc_ms, utc_offset_s, interval_ms, took_ms, processes, statuses, blocked,"
        " heads, idle_heads, cycles, deepest, longest_wait_ms, summed_wait_ms, rows_kept, rows_left_out)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QVariant values[] = {w.run, w.server, w.timeMs, r.utc.toMSecsSinceEpoch(), r.utcOffsetSeconds, r.intervalMs,
                               r.tookMs, f.processes, statusesJson(f.statuses), f.blocked, f.heads, f.idleHeads, f.cycles,
                               f.deepestChain, f.longestWaitMs, f.summedWaitMs, int(r.rows.size()), r.rowsLeftOut};
    for (int i = 0; i < int(std::size(values)); ++i)
        q.bindValue(i, values[i]);
    TStoreStatus s = Run(q, "reading");
    if (!s.ok())
        return s;
    id = q.lastInsertId().toLongLong();
    if (r.rows.empty())
        return s;
    QSqlQuery &c = Prepared("chain", QStringLiteral("INSERT INTO chains (reading, rows) VALUES (?, ?)"));
    c.bindValue(0, id);
    c.bindValue(1, EncodeChainRows(r.rows, r.rowHeads, Dictionary(), r.utc));
    return Run(c, "chain");
}

TStoreStatus TSqliteStore::WriteReading(TReadingWrite &write)
{
    std::vector<TEpisodeRecord *> fresh;
    for (TEpisodeRecord *e : write.episodes) {
        if (e->id == 0)
            fresh.push_back(e);
    }
    TTransaction t(m_db);
    TStoreStatus s = t.Begin();
    if (!s.ok())
        return s;
    qint64 id = 0;
    s = InsertReading(write, id);
    for (size_t i = 0; s.ok() && i < write.episodes.size(); ++i)
        s = WriteEpisode(*write.episodes[i]);
    if (s.ok()) {
        QSqlQuery &run = Prepared("run seen", QStringLiteral("UPDATE runs SET last_ms = ? WHERE id = ?"));
        run.bindValue(0, write.timeMs);
        run.bindValue(1, write.run);
        s = Run(run, "run seen");
    }
    FinishAll();
    if (s.ok())
        s = t.Commit();
    if (!s.ok()) {
        // Nothing of it is in the file: the new episodes have no rows there, nor the new texts.
        for (TEpisodeRecord *e : fresh)
            e->id = 0;
        m_textIds.clear();
        m_texts.clear();
    }
    return s;
}

TStoreStatus TSqliteStore::WriteEpisodes(const std::vector<TEpisodeRecord *> &episodes)
{
    std::vector<TEpisodeRecord *> fresh;
    for (TEpisodeRecord *e : episodes) {
        if (e->id == 0)
            fresh.push_back(e);
    }
    TTransaction t(m_db);
    TStoreStatus s = t.Begin();
    for (size_t i = 0; s.ok() && i < episodes.size(); ++i)
        s = WriteEpisode(*episodes[i]);
    FinishAll();
    if (s.ok())
        s = t.Commit();
    if (!s.ok()) {
        for (TEpisodeRecord *e : fresh)
            e->id = 0;
    }
    return s;
}

TStoreStatus TSqliteStore::WriteEpisode(TEpisodeRecord &e)
{
    const bool fresh = e.id == 0;
    QSqlQuery &q = fresh ? Prepared("add episode", QStringLiteral(
                               "INSERT INTO episodes (run, server, kind, spid, login_time, login, host, program, database,"
                               " start_ms, last_seen_ms, end_ms, ending, kill_ms, kill_history, rolled_back_ms, most_waiting,"
                               " longest_wait_ms, blocked_ms, interval_ms, statement_start, statement_end, rolled_back_alive_ms)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
                         : Prepared("episode", QStringLiteral(
                               "UPDATE episodes SET run = ?, server = ?, kind = ?, spid = ?, login_time = ?, login = ?,"
                               " host = ?, program = ?, database = ?, start_ms = ?, last_seen_ms = ?, end_ms = ?, ending = ?,"
                               " kill_ms = ?, kill_history = ?, rolled_back_ms = ?, most_waiting = ?, longest_wait_ms = ?,"
                               " blocked_ms = ?, interval_ms = ?, statement_start = ?, statement_end = ?,"
                               " rolled_back_alive_ms = ? WHERE id = ?"));
    const QVariant values[] = {e.run, e.server, int(e.kind), e.spid, naiveOrNull(e.loginTime), TextValue(e.login),
                               TextValue(e.host), TextValue(e.program), TextValue(e.database), e.startMs, e.lastSeenMs,
                               e.endMs, int(e.ending), e.killMs, TextValue(e.killHistory), e.rolledBackMs, e.mostWaiting,
                               e.longestWaitMs, e.blockedMs, e.intervalMs, TextValue(e.statementAtStart),
                               TextValue(e.statementAtEnd), e.rolledBackAliveMs};
    int i = 0;
    for (; i < int(std::size(values)); ++i)
        q.bindValue(i, values[i]);
    if (!fresh)
        q.bindValue(i, e.id);
    const TStoreStatus s = Run(q, "episode");
    if (s.ok() && fresh)
        e.id = q.lastInsertId().toLongLong();
    return s;
}
