// Retention: the oldest readings go first, by age and by the file's size.
#include "SqliteStore.h"

#include <QSqlError>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace {

constexpr int kByAge = 5000; // readings dropped per transaction
constexpr int kMaxRounds = 2000;
// A file over its bound is brought down to a little under it, so that the next readings do not
// cost a drop each.
constexpr double kSizeTarget = 0.95;

} // namespace

qint64 TSqliteStore::UsedBytes()
{
    QSqlQuery q(m_db);
    qint64 page = 4096, pages = 0, free = 0;
    if (q.exec(QStringLiteral("PRAGMA page_size")) && q.next())
        page = q.value(0).toLongLong();
    if (q.exec(QStringLiteral("PRAGMA page_count")) && q.next())
        pages = q.value(0).toLongLong();
    if (q.exec(QStringLiteral("PRAGMA freelist_count")) && q.next())
        free = q.value(0).toLongLong();
    return page * (pages - free);
}

TStoreStatus TSqliteStore::DropOldest(qint64 beforeMs, qint64 maxBytes, bool &more)
{
    more = false;
    QSqlQuery q(m_db);
    qint64 old = 0, all = 0;
    q.prepare(QStringLiteral("SELECT count(*) FROM (SELECT id FROM readings WHERE t_ms < ? LIMIT ?)"));
    q.bindValue(0, beforeMs);
    q.bindValue(1, kByAge);
    if (q.exec() && q.next())
        old = q.value(0).toLongLong();
    q.finish();
    const qint64 used = old == 0 ? UsedBytes() : 0;
    const bool tooBig = old == 0 && used > maxBytes;
    if (old == 0 && !tooBig)
        return TStoreStatus::Fine();
    if (tooBig && q.exec(QStringLiteral("SELECT count(*) FROM readings")) && q.next())
        all = q.value(0).toLongLong();
    q.finish();
    // As many of the oldest as the share of the file that is too much, as readings go.
    const double over = double(used - qint64(double(maxBytes) * kSizeTarget)) / double(std::max<qint64>(used, 1));
    const qint64 limit = tooBig ? std::clamp<qint64>(qint64(double(all) * over) + 1, 1, kByAge) : kByAge;
    const qint64 until = tooBig ? std::numeric_limits<qint64>::max() : beforeMs;
    if (tooBig && all == 0)
        return TStoreStatus::Fine();

    TStoreStatus s = Exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (!s.ok())
        return s;
    const QString oldest = QStringLiteral("SELECT id FROM readings WHERE t_ms < ? ORDER BY t_ms LIMIT ?");
    for (const QString &statement : {QStringLiteral("DELETE FROM chains WHERE reading IN (") + oldest + QLatin1Char(')'),
                                     QStringLiteral("DELETE FROM readings WHERE id IN (") + oldest + QLatin1Char(')')}) {
        q.prepare(statement);
        q.bindValue(0, until);
        q.bindValue(1, limit);
        if (!q.exec()) {
            s = StatusOf(q.lastError());
            Exec(QStringLiteral("ROLLBACK"));
            return s;
        }
    }
    // Episodes and runs that no reading shows any more.
    for (const char *statement : {
             "DELETE FROM episodes WHERE ending <> 0 AND end_ms < coalesce((SELECT min(t_ms) FROM readings), 9e18)",
             "DELETE FROM runs WHERE end_ms IS NOT NULL AND id NOT IN (SELECT DISTINCT run FROM readings)"
             " AND id NOT IN (SELECT DISTINCT run FROM episodes)"}) {
        if (!(s = Exec(QLatin1String(statement))).ok()) {
            Exec(QStringLiteral("ROLLBACK"));
            return s;
        }
    }
    if (!(s = Exec(QStringLiteral("COMMIT"))).ok())
        return s;
    more = tooBig ? UsedBytes() > maxBytes : old == kByAge;
    return s;
}

TStoreStatus TSqliteStore::Prune(qint64 beforeMs, qint64 maxBytes)
{
    FinishAll();
    bool more = true;
    for (int round = 0; more && round < kMaxRounds; ++round) {
        const TStoreStatus s = DropOldest(beforeMs, maxBytes, more);
        if (!s.ok())
            return s;
    }
    GiveBackFreePages();
    return TStoreStatus::Fine();
}

void TSqliteStore::GiveBackFreePages()
{
    QSqlQuery q(m_db);
    qint64 free = 0;
    if (q.exec(QStringLiteral("PRAGMA freelist_count")) && q.next())
        free = q.value(0).toLongLong();
    q.finish();
    if (free == 0)
        return;
    // The pragma frees one page a step, and the driver steps a statement without columns once: it
    // is run once a page, in one transaction; the checkpoint then cuts the file.
    if (!Exec(QStringLiteral("BEGIN IMMEDIATE")).ok())
        return;
    q.prepare(QStringLiteral("PRAGMA incremental_vacuum"));
    for (qint64 i = 0; i < free && q.exec(); ++i)
        q.finish();
    Exec(QStringLiteral("COMMIT"));
    Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}
