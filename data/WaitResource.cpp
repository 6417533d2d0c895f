#include "WaitResource.h"

#include <QRegularExpression>

#include <array>

namespace {

using Numbers = std::array<qint64, 4>;

// The numbers of a pattern's groups 1..n, each within [0, max]; nothing when one is out of range.
std::optional<Numbers> numbersOf(const QRegularExpressionMatch &m, int n, const std::array<qint64, 4> &max)
{
    Numbers out{};
    for (int i = 0; i < n; ++i) {
        bool ok = false;
        const qint64 v = m.captured(i + 1).toLongLong(&ok);
        if (!ok || v < 0 || v > max[size_t(i)])
            return std::nullopt;
        out[size_t(i)] = v;
    }
    return out;
}

constexpr qint64 kMaxDbid = 32767;
constexpr qint64 kMaxInt = INT32_MAX;
constexpr qint64 kMaxBig = INT64_MAX;

bool validDb(qint64 dbid)
{
    return dbid >= 1 && dbid <= kMaxDbid;
}

std::optional<TWaitResource> keyOrHobt(const QString &text)
{
    static const QRegularExpression oldKey(QStringLiteral("^\\s*KEY:\\s*(\\d{1,5}):(\\d{1,10}):(\\d{1,5})\\s*(?:\\(|$)"));
    static const QRegularExpression key(QStringLiteral("^\\s*(KEY|HOBT):\\s*(\\d{1,5}):(\\d{1,19})\\s*(?:\\(|$)"));
    if (const auto m = oldKey.match(text); m.hasMatch()) {
        const auto n = numbersOf(m, 3, {kMaxDbid, kMaxInt, 32767, 0});
        if (!n || !validDb((*n)[0]))
            return std::nullopt;
        TWaitResource r;
        r.kind = TWaitResource::Key;
        r.dbid = qint32((*n)[0]);
        r.objectId = qint32((*n)[1]);
        r.indexId = qint32((*n)[2]);
        return r;
    }
    const auto m = key.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    bool okDb = false, okHobt = false;
    const qint64 dbid = m.captured(2).toLongLong(&okDb);
    const qint64 hobt = m.captured(3).toLongLong(&okHobt);
    if (!okDb || !okHobt || !validDb(dbid) || hobt <= 0)
        return std::nullopt;
    TWaitResource r;
    r.kind = m.captured(1) == QLatin1String("KEY") ? TWaitResource::Key : TWaitResource::Hobt;
    r.dbid = qint32(dbid);
    r.hobtId = hobt;
    return r;
}

std::optional<TWaitResource> pageOrRow(const QString &text)
{
    static const QRegularExpression page(QStringLiteral("^\\s*(?:PAGE:\\s*)?(\\d{1,5}):(\\d{1,5}):(\\d{1,10})\\s*$"));
    static const QRegularExpression rid(QStringLiteral("^\\s*RID:\\s*(\\d{1,5}):(\\d{1,5}):(\\d{1,10}):(\\d{1,5})\\s*$"));
    const bool isRow = text.trimmed().startsWith(QLatin1String("RID:"));
    const auto m = (isRow ? rid : page).match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const auto n = numbersOf(m, isRow ? 4 : 3, {kMaxDbid, 32767, kMaxInt, 65535});
    if (!n || !validDb((*n)[0]) || (*n)[1] < 1)
        return std::nullopt;
    TWaitResource r;
    r.kind = isRow ? TWaitResource::Rid : TWaitResource::Page;
    r.dbid = qint32((*n)[0]);
    r.file = qint32((*n)[1]);
    r.page = qint32((*n)[2]);
    return r;
}

// "METADATA: database_id = 5 SCHEMA(schema_id = 1), lockPartitionId = 0" and its kin that name an
// object ("STATS(object_id = 1977058079, stats_id = 2)").
std::optional<TWaitResource> metadata(const QString &text)
{
    static const QRegularExpression meta(QStringLiteral("^\\s*METADATA:\\s*database_id\\s*=\\s*(\\d{1,5})\\s+([A-Z_]{1,40})\\(([^()]{0,200})\\)"));
    static const QRegularExpression schemaId(QStringLiteral("\\bschema_id\\s*=\\s*(\\d{1,10})\\b"));
    static const QRegularExpression objectId(QStringLiteral("\\bobject_id\\s*=\\s*(\\d{1,10})\\b"));
    const auto m = meta.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 dbid = m.captured(1).toLongLong(&ok);
    if (!ok || !validDb(dbid))
        return std::nullopt;
    TWaitResource r;
    r.kind = TWaitResource::Metadata;
    r.dbid = qint32(dbid);
    const QString inner = m.captured(3);
    if (const auto o = objectId.match(inner); o.hasMatch()) {
        const qint64 id = o.captured(1).toLongLong(&ok);
        if (!ok || id > kMaxInt)
            return std::nullopt;
        r.objectId = qint32(id);
    } else if (const auto s = schemaId.match(inner); s.hasMatch() && m.captured(2) == QLatin1String("SCHEMA")) {
        const qint64 id = s.captured(1).toLongLong(&ok);
        if (!ok || id > kMaxInt)
            return std::nullopt;
        r.schemaId = qint32(id);
    } else {
        return std::nullopt;
    }
    return r;
}

std::optional<TWaitResource> database(const QString &text)
{
    static const QRegularExpression db(QStringLiteral("^\\s*DATABASE:\\s*(\\d{1,5})(?::\\d{1,10})*\\s*$"));
    const auto m = db.match(text);
    bool ok = false;
    const qint64 dbid = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
    if (!ok || !validDb(dbid))
        return std::nullopt;
    TWaitResource r;
    r.kind = TWaitResource::Database;
    r.dbid = qint32(dbid);
    return r;
}

QString number(qint64 n)
{
    return QString::number(n);
}

} // namespace

bool TWaitResource::operator==(const TWaitResource &o) const
{
    return kind == o.kind && dbid == o.dbid && objectId == o.objectId && indexId == o.indexId && hobtId == o.hobtId
        && file == o.file && page == o.page && schemaId == o.schemaId;
}

QString TWaitResource::CacheKey() const
{
    const QChar s = QLatin1Char(':');
    switch (kind) {
    case Object: return QStringLiteral("O") + s + number(dbid) + s + number(objectId);
    case Key:
        return indexId >= 0 ? QStringLiteral("K") + s + number(dbid) + s + number(objectId) + s + number(indexId)
                            : QStringLiteral("H") + s + number(dbid) + s + number(hobtId);
    case Hobt: return QStringLiteral("H") + s + number(dbid) + s + number(hobtId);
    case Page:
    case Rid: return QStringLiteral("P") + s + number(dbid) + s + number(file) + s + number(page);
    case Metadata:
        return schemaId >= 0 ? QStringLiteral("S") + s + number(dbid) + s + number(schemaId)
                             : QStringLiteral("O") + s + number(dbid) + s + number(objectId);
    case Database: return QStringLiteral("D") + s + number(dbid);
    }
    return QString();
}

std::optional<TWaitResource> ParseWaitResource(const QString &waitresource)
{
    if (waitresource.size() > 512)
        return std::nullopt;
    if (const auto table = ParseTableWaitResource(waitresource)) {
        TWaitResource r;
        r.dbid = table->dbid;
        r.objectId = table->objectId;
        return r;
    }
    for (const auto parse : {keyOrHobt, pageOrRow, metadata, database}) {
        if (auto r = parse(waitresource))
            return r;
    }
    return std::nullopt;
}

std::optional<TObjectRef> ParseTableWaitResource(const QString &waitresource)
{
    static const QRegularExpression table(QStringLiteral("^\\s*(?:TAB|OBJECT):\\s*(\\d{1,5}):(-?\\d{1,10})(?::\\d+)*(?:\\s|\\[|$)"));
    const QRegularExpressionMatch m = table.match(waitresource);
    if (!m.hasMatch())
        return std::nullopt;
    bool okDb = false;
    bool okId = false;
    const int dbid = m.captured(1).toInt(&okDb);
    const qlonglong id = m.captured(2).toLongLong(&okId);
    if (!okDb || !okId || !validDb(dbid) || id < INT32_MIN || id > INT32_MAX)
        return std::nullopt;
    return TObjectRef{dbid, static_cast<qint32>(id)};
}

QString QuoteName(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char(']'), QStringLiteral("]]"));
    return QLatin1Char('[') + quoted + QLatin1Char(']');
}

QString InputBufferStatement(qint32 spid)
{
    return QStringLiteral("DBCC INPUTBUFFER(") + number(spid) + QStringLiteral(") WITH NO_INFOMSGS");
}

QString DatabaseNameStatement(qint32 dbid)
{
    return QStringLiteral("select name from master..sysdatabases where dbid = ") + number(dbid);
}

QString ObjectNameStatement(int serverMajorVersion, const TObjectRef &ref, const QString &serverDbName)
{
    if (serverMajorVersion >= 9) {
        const QString args = number(ref.objectId) + QStringLiteral(", ") + number(ref.dbid);
        return QStringLiteral("select OBJECT_SCHEMA_NAME(") + args + QStringLiteral(") as schema_name, OBJECT_NAME(") + args
            + QStringLiteral(") as object_name");
    }
    const QString db = QuoteName(serverDbName);
    return QStringLiteral("select u.name as schema_name, o.name as object_name from ") + db + QStringLiteral("..sysobjects o join ")
        + db + QStringLiteral("..sysusers u on u.uid = o.uid where o.id = ") + number(ref.objectId);
}

namespace {

// The object, its schema and index of later servers' catalog, from a source that yields object_id
// and index_id as src.
QString catalogNames(const QString &db, const QString &source, const QString &where)
{
    return QStringLiteral("select s.name as schema_name, o.name as object_name, i.name as index_name from ") + source
        + QStringLiteral(" join ") + db + QStringLiteral(".sys.objects o on o.object_id = src.object_id join ") + db
        + QStringLiteral(".sys.schemas s on s.schema_id = o.schema_id left join ") + db
        + QStringLiteral(".sys.indexes i on i.object_id = src.object_id and i.index_id = src.index_id") + where;
}

} // namespace

QString WaitResourceNameStatement(int serverMajorVersion, const TWaitResource &r, const QString &serverDbName)
{
    const QString db = QuoteName(serverDbName);
    const bool current = serverMajorVersion >= 9;
    switch (r.kind) {
    case TWaitResource::Object: return ObjectNameStatement(serverMajorVersion, {r.dbid, r.objectId}, serverDbName);
    case TWaitResource::Key:
        if (r.indexId >= 0) {
            return QStringLiteral("select u.name as schema_name, o.name as object_name, i.name as index_name from ") + db
                + QStringLiteral("..sysobjects o join ") + db + QStringLiteral("..sysusers u on u.uid = o.uid left join ") + db
                + QStringLiteral("..sysindexes i on i.id = o.id and i.indid = ") + number(r.indexId)
                + QStringLiteral(" where o.id = ") + number(r.objectId);
        }
        [[fallthrough]];
    case TWaitResource::Hobt:
        if (!current)
            return QString();
        return catalogNames(db, db + QStringLiteral(".sys.partitions src"), QStringLiteral(" where src.hobt_id = ") + number(r.hobtId));
    case TWaitResource::Page:
    case TWaitResource::Rid:
        if (serverMajorVersion < 15)
            return QString();
        return catalogNames(db,
                            QStringLiteral("sys.dm_db_page_info(") + number(r.dbid) + QStringLiteral(", ") + number(r.file)
                                + QStringLiteral(", ") + number(r.page) + QStringLiteral(", 'LIMITED') src"),
                            QString());
    case TWaitResource::Metadata:
        if (!current)
            return QString();
        if (r.schemaId >= 0) {
            return QStringLiteral("select name as schema_name, null as object_name, null as index_name from ") + db
                + QStringLiteral(".sys.schemas where schema_id = ") + number(r.schemaId);
        }
        return ObjectNameStatement(serverMajorVersion, {r.dbid, r.objectId}, serverDbName);
    case TWaitResource::Database: return QString();
    }
    return QString();
}
