#include "BlockingData.h"

#include "DModule.h"

#include "platform/db/MSConnection.h"
#include "platform/db/MSError.h"
#include "platform/db/MSQuery.h"

namespace {

// The first ids of user processes: below them the server runs its own.
constexpr qint32 kFirstUserSpid = 51;

quint64 objectKey(const TObjectRef &ref)
{
    return (quint64(quint32(ref.dbid)) << 32) | quint32(ref.objectId);
}

// Whatever way a reading ends, the query is closed afterwards and holds no rows.
class TClosed
{
public:
    explicit TClosed(db::TMSQuery *query) : m_query(query) {}
    ~TClosed() { m_query->Close(); }
    TClosed(const TClosed &) = delete;
    TClosed &operator=(const TClosed &) = delete;

private:
    db::TMSQuery *m_query;
};

} // namespace

TBlockingData::TBlockingData() = default;

TBlockingData::~TBlockingData()
{
    delete m_query;
}

void TBlockingData::ConnectionChanged()
{
    m_objectNames.clear();
    m_databaseNames.clear();
}

db::TMSQuery *TBlockingData::Query()
{
    if (!m_query) {
        m_query = new db::TMSQuery;
        m_query->setObjectName(QStringLiteral("BlockingDetailsQuery"));
        m_query->SetTrimFixedChar(true);
    }
    // Opening a query on a closed connection would open the connection, login dialog and all: the
    // page reads only while one is open.
    if (!DM || !DM->Connected || !DM->MainConnection || !DM->MainConnection->Connected())
        throw db::EDatabaseError(QStringLiteral("Not connected."));
    m_query->SetConnection(DM->MainConnection);
    m_query->Close();
    return m_query;
}

TInputBuffer TBlockingData::ReadInputBuffer(qint32 spid)
{
    db::TMSQuery *q = Query();
    TClosed closed(q);
    q->SetSQL(QStringList{InputBufferStatement(spid)});
    q->Open();
    TInputBuffer b;
    if (q->RecordCount() > 0) {
        b.eventType = q->FieldByName(QStringLiteral("EventType")).AsString();
        b.parameters = q->FieldByName(QStringLiteral("Parameters")).AsInteger();
        b.eventInfo = q->FieldByName(QStringLiteral("EventInfo")).AsString();
    }
    return b;
}

QString TBlockingData::DatabaseName(qint32 dbid)
{
    const auto known = m_databaseNames.constFind(dbid);
    if (known != m_databaseNames.constEnd())
        return *known;
    db::TMSQuery *q = Query();
    TClosed closed(q);
    q->SetSQL(QStringList{DatabaseNameStatement(dbid)});
    q->Open();
    const QString name = q->RecordCount() > 0 ? q->Fields(0).AsString() : QString();
    m_databaseNames.insert(dbid, name);
    return name;
}

QString TBlockingData::ObjectName(const TObjectRef &ref)
{
    const quint64 key = objectKey(ref);
    const auto known = m_objectNames.constFind(key);
    if (known != m_objectNames.constEnd())
        return *known;
    const int major = DM && DM->MainConnection ? DM->MainConnection->ServerMajorVersion() : 0;
    QString name;
    try {
        // The database's name as the server gives it: the only name that reaches the statement.
        const QString dbName = DatabaseName(ref.dbid);
        if (!dbName.isEmpty()) {
            db::TMSQuery *q = Query();
            TClosed closed(q);
            q->SetSQL(QStringList{ObjectNameStatement(major, ref, dbName)});
            q->Open();
            if (q->RecordCount() > 0) {
                const QString schema = q->FieldByName(QStringLiteral("schema_name")).AsString();
                const QString object = q->FieldByName(QStringLiteral("object_name")).AsString();
                if (!object.isEmpty())
                    name = dbName + QLatin1Char('.') + (schema.isEmpty() ? QStringLiteral("dbo") : schema) + QLatin1Char('.') + object;
            }
        }
    } catch (const db::EMSError &) {
        // The server could not say (no right to that database, a database that is offline): the
        // connection's error handling wrote why; the ids stand for the object from now on.
        if (!DM->MainConnection->Connected())
            throw;
    }
    m_objectNames.insert(key, name);
    return name;
}

QString TBlockingData::DescribeWaitResource(const QString &waitresource)
{
    const std::optional<TObjectRef> ref = ParseTableWaitResource(waitresource);
    if (!ref)
        return waitresource;
    const QString name = ObjectName(*ref);
    return name.isEmpty() ? waitresource : name + QStringLiteral(" (") + waitresource.trimmed() + QLatin1Char(')');
}

void TBlockingData::KillHeadBlockers(const std::vector<qint32> &heads)
{
    Query(); // refuses while disconnected
    QVariant own;
    DM->ExecScalar(QStringLiteral("select @@spid"), own);
    const qint32 ownSpid = own.toInt();
    db::TMSQuery *list = DM->ProcessQuery;
    list->SetFiltered(false);
    auto skip = [](qint32 spid, const QString &why) {
        DM->AddHistory(hmProgramEvent, QStringLiteral("Process №%1 skipped: %2").arg(spid).arg(why), DM->UserName,
                       DM->ServerName, QString());
    };
    for (const qint32 spid : heads) {
        if (spid == ownSpid) {
            skip(spid, QStringLiteral("it is this program's own connection."));
            continue;
        }
        if (spid < kFirstUserSpid) {
            skip(spid, QStringLiteral("it is a system process."));
            continue;
        }
        if (!list->Active() || !list->Locate(QStringLiteral("spid"), spid)) {
            skip(spid, QStringLiteral("it is no longer listed."));
            continue;
        }
        try {
            DM->KillCurrentRow();
        } catch (const db::EMSError &e) {
            // A lost connection ends the command; a refusal of this one head does not.
            if (!DM->MainConnection->Connected())
                throw;
            skip(spid, e.Message());
        }
    }
    DM->RequeryQuery(list);
}
