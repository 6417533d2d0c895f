// The recording file's tables and the format that it says it has.
#include "SqliteStore.h"

#include <QSqlError>
#include <QStringList>
#include <QVariant>

namespace {

// The tables, made in one transaction. Timeline times (t_ms, start_ms, ...) are milliseconds since
// 1970 UTC that never go back; utc_ms is what the system's clock said.
const char *const kTables[] = {
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE runs (id INTEGER PRIMARY KEY, start_ms INTEGER NOT NULL, end_ms INTEGER, last_ms INTEGER,"
    " program_version TEXT NOT NULL)",
    "CREATE TABLE servers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, server_name TEXT NOT NULL,"
    " version TEXT NOT NULL, UNIQUE (name, server_name))",
    "CREATE TABLE readings (id INTEGER PRIMARY KEY, run INTEGER NOT NULL, server INTEGER NOT NULL,"
    " t_ms INTEGER NOT NULL, utc_ms INTEGER NOT NULL, utc_offset_s INTEGER NOT NULL, interval_ms INTEGER NOT NULL,"
    " took_ms INTEGER NOT NULL, processes INTEGER NOT NULL, statuses TEXT NOT NULL, blocked INTEGER NOT NULL,"
    " heads INTEGER NOT NULL, idle_heads INTEGER NOT NULL, cycles INTEGER NOT NULL, deepest INTEGER NOT NULL,"
    " longest_wait_ms INTEGER NOT NULL, summed_wait_ms INTEGER NOT NULL, rows_kept INTEGER NOT NULL,"
    " rows_left_out INTEGER NOT NULL)",
    // The chart's columns are read from this index alone.
    "CREATE INDEX readings_chart ON readings (server, t_ms, blocked, longest_wait_ms, run, interval_ms)",
    "CREATE INDEX readings_time ON readings (t_ms)",
    "CREATE TABLE chains (reading INTEGER PRIMARY KEY, rows BLOB NOT NULL)",
    "CREATE TABLE texts (id INTEGER PRIMARY KEY, text TEXT NOT NULL UNIQUE)",
    "CREATE TABLE episodes (id INTEGER PRIMARY KEY, run INTEGER NOT NULL, server INTEGER NOT NULL,"
    " kind INTEGER NOT NULL, spid INTEGER NOT NULL, login_time INTEGER, login TEXT NOT NULL, host TEXT NOT NULL,"
    " program TEXT NOT NULL, database TEXT NOT NULL, start_ms INTEGER NOT NULL, last_seen_ms INTEGER NOT NULL,"
    " end_ms INTEGER NOT NULL, ending INTEGER NOT NULL, kill_ms INTEGER NOT NULL, kill_history TEXT NOT NULL,"
    " rolled_back_ms INTEGER NOT NULL, most_waiting INTEGER NOT NULL, longest_wait_ms INTEGER NOT NULL,"
    " blocked_ms INTEGER NOT NULL, interval_ms INTEGER NOT NULL, statement_start TEXT NOT NULL,"
    " statement_end TEXT NOT NULL, rolled_back_alive_ms INTEGER NOT NULL DEFAULT -1)",
    "CREATE INDEX episodes_time ON episodes (server, start_ms)",
};

} // namespace

TStoreStatus TSqliteStore::Prepare()
{
    bool later = false;
    TStoreStatus s = CheckFormat(later);
    if (!s.ok())
        return s;
    m_hasAliveColumn = HasColumn(QStringLiteral("episodes"), QStringLiteral("rolled_back_alive_ms"));
    if (later)
        return {TStoreStatus::LaterVersion, QString()};
    if (!(s = AddLaterColumns()).ok())
        return s;
    if (!m_options.readOnly) {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            return StatusOf(q.lastError());
        // A commit waits for the log, not for the disk: a crash may lose the last readings, never the file.
        if (!(s = Exec(QStringLiteral("PRAGMA synchronous = NORMAL"))).ok())
            return s;
        // The log is cut back after it was copied into the file, so that it does not keep its largest size.
        Exec(QStringLiteral("PRAGMA journal_size_limit = 16777216"));
    }
    return TStoreStatus::Fine();
}

TStoreStatus TSqliteStore::CheckFormat(bool &later)
{
    QSqlQuery q(m_db);
    // The first read of the file: a file that is no database fails here.
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
        return StatusOf(q.lastError());
    QStringList tables;
    while (q.next())
        tables << q.value(0).toString();
    q.finish();
    if (tables.isEmpty())
        return m_options.readOnly ? TStoreStatus{TStoreStatus::CannotOpen, QStringLiteral("the file is empty.")} : CreateSchema();
    if (!tables.contains(QStringLiteral("meta")))
        return {TStoreStatus::Corrupt, QStringLiteral("it is a database, but no recording of this program")};
    if (!q.exec(QStringLiteral("SELECT key, value FROM meta")))
        return StatusOf(q.lastError());
    int format = 0, oldestReader = 0, oldestWriter = 0;
    QString writer;
    while (q.next()) {
        const QString key = q.value(0).toString();
        if (key == QLatin1String("format"))
            format = q.value(1).toInt();
        else if (key == QLatin1String("oldest_reader"))
            oldestReader = q.value(1).toInt();
        else if (key == QLatin1String("oldest_writer"))
            oldestWriter = q.value(1).toInt();
        else if (key == QLatin1String("written_by"))
            writer = q.value(1).toString();
    }
    if (format <= 0)
        return {TStoreStatus::Corrupt, QStringLiteral("its format is not stated")};
    if (format > kFormat && oldestWriter > kFormat) {
        later = true;
        m_unreadable = oldestReader > kFormat;
        return {TStoreStatus::LaterVersion,
                QStringLiteral("%1 was written by a later version of the program (%2, format %3; this one knows format %4)%5.")
                    .arg(m_options.path, writer.left(40))
                    .arg(format)
                    .arg(kFormat)
                    .arg(m_unreadable ? QStringLiteral(" and cannot be shown") : QStringLiteral(": it is shown, not written"))};
    }
    return TStoreStatus::Fine();
}

bool TSqliteStore::HasColumn(const QString &table, const QString &column)
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(") + table + QLatin1Char(')')))
        return false;
    while (q.next()) {
        if (q.value(1).toString() == column)
            return true;
    }
    return false;
}

// A column added since the format's first files, with a default that a program of before leaves in
// place when it writes (it names its columns): the format stays the same. A file that is only read
// goes without it (its episodes read -1 there).
TStoreStatus TSqliteStore::AddLaterColumns()
{
    if (m_hasAliveColumn || m_options.readOnly)
        return TStoreStatus::Fine();
    const TStoreStatus s =
        Exec(QStringLiteral("ALTER TABLE episodes ADD COLUMN rolled_back_alive_ms INTEGER NOT NULL DEFAULT -1"));
    // Another program may have added it meanwhile.
    m_hasAliveColumn = HasColumn(QStringLiteral("episodes"), QStringLiteral("rolled_back_alive_ms"));
    return m_hasAliveColumn ? TStoreStatus::Fine() : s;
}

TStoreStatus TSqliteStore::CreateSchema()
{
    // Freed pages go back to the file system when old readings are dropped; settable only before the
    // first table exists.
    TStoreStatus s = Exec(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL"));
    if (!s.ok() || !(s = Exec(QStringLiteral("PRAGMA journal_mode = WAL"))).ok())
        return s;
    if (!(s = Exec(QStringLiteral("BEGIN IMMEDIATE"))).ok())
        return s;
    // Another program may have made them while this one waited.
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'meta'")) && q.next() && q.value(0).toInt() > 0) {
        q.finish();
        Exec(QStringLiteral("ROLLBACK"));
        return TStoreStatus::Fine();
    }
    q.finish();
    for (const char *statement : kTables) {
        if (!(s = Exec(QLatin1String(statement))).ok()) {
            Exec(QStringLiteral("ROLLBACK"));
            return s;
        }
    }
    q.prepare(QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?)"));
    const std::pair<const char *, QString> meta[] = {
        {"format", QString::number(kFormat)},
        {"oldest_reader", QString::number(kFormat)},
        {"oldest_writer", QString::number(kFormat)},
        {"written_by", m_options.programVersion},
    };
    for (const auto &[key, value] : meta) {
        q.bindValue(0, QLatin1String(key));
        q.bindValue(1, value);
        if (!q.exec()) {
            s = StatusOf(q.lastError());
            Exec(QStringLiteral("ROLLBACK"));
            return s;
        }
    }
    return Exec(QStringLiteral("COMMIT"));
}
