#include "WaitResourceNames.h"

#include "ClosedQuery.h"
#include "DModule.h"
#include "RepeatedRefusals.h"

#include "platform/db/MSConnection.h"
#include "platform/db/MSError.h"
#include "platform/db/MSQuery.h"

namespace {

const QString kRefusalKey = QStringLiteral("names");

// "dbo.authors", "pubs.dbo.authors, index UPKCL_auidind", "schema pubs.dbo": the parts the server gave.
QString nameOf(const QString &db, const QString &schema, const QString &object, const QString &index)
{
    if (object.isEmpty())
        return schema.isEmpty() ? QString() : QStringLiteral("schema ") + db + QLatin1Char('.') + schema;
    QString name = db + QLatin1Char('.') + (schema.isEmpty() ? QStringLiteral("dbo") : schema) + QLatin1Char('.') + object;
    if (!index.isEmpty())
        name += QStringLiteral(", index ") + index;
    return name;
}

} // namespace

TWaitResourceNames::TWaitResourceNames(std::function<db::TMSQuery *()> query, TRepeatedRefusals &refusals)
    : m_query(std::move(query)), m_refusals(refusals)
{
}

void TWaitResourceNames::Clear()
{
    m_names.clear();
    m_databaseNames.clear();
}

bool TWaitResourceNames::Known(const QString &waitresource) const
{
    const std::optional<TWaitResource> r = ParseWaitResource(waitresource);
    return !r || m_names.contains(r->CacheKey());
}

QString TWaitResourceNames::Describe(const QString &waitresource, int &budget)
{
    const std::optional<TWaitResource> r = ParseWaitResource(waitresource);
    if (!r)
        return waitresource;
    const QString key = r->CacheKey();
    auto known = m_names.constFind(key);
    if (known == m_names.constEnd()) {
        if (budget <= 0)
            return waitresource;
        --budget;
        known = m_names.insert(key, Name(*r));
    }
    return known->isEmpty() ? waitresource : *known + QStringLiteral(" (") + waitresource.trimmed() + QLatin1Char(')');
}

QString TWaitResourceNames::Name(const TWaitResource &r)
{
    const int major = DM && DM->MainConnection ? DM->MainConnection->ServerMajorVersion() : 0;
    try {
        const TRepeatedRefusals::TWatch watch(m_refusals, kRefusalKey);
        // The database's name as the server gives it: the only name that reaches a statement.
        const QString db = DatabaseName(r.dbid);
        if (db.isEmpty())
            return QString();
        const QString statement = WaitResourceNameStatement(major, r, db);
        if (statement.isEmpty())
            return db; // the server cannot say more than the database: the ids stand beside it
        db::TMSQuery *q = m_query();
        const TClosedQuery closed(q);
        q->SetSQL(QStringList{statement});
        q->Open();
        if (q->RecordCount() == 0)
            return QString();
        const auto field = [q](const char *name) {
            const int at = q->FindFieldIndex(QLatin1String(name));
            return at < 0 ? QString() : q->Fields(at).AsString();
        };
        m_refusals.Succeeded(kRefusalKey);
        return nameOf(db, field("schema_name"), field("object_name"), field("index_name"));
    } catch (const db::EMSError &) {
        // The server could not say (no right to that database, a database that is offline): the
        // history has why, once; the ids stand for the resource from now on.
        if (!DM->MainConnection->Connected())
            throw;
        return QString();
    }
}

QString TWaitResourceNames::DatabaseName(qint32 dbid)
{
    const auto known = m_databaseNames.constFind(dbid);
    if (known != m_databaseNames.constEnd())
        return *known;
    QString name;
    try {
        db::TMSQuery *q = m_query();
        const TClosedQuery closed(q);
        q->SetSQL(QStringList{DatabaseNameStatement(dbid)});
        q->Open();
        name = q->RecordCount() > 0 ? q->Fields(0).AsString() : QString();
    } catch (const db::EMSError &) {
        if (!DM->MainConnection->Connected())
            throw;
    }
    m_databaseNames.insert(dbid, name);
    return name;
}
