#include "BlockingData.h"

#include "ClosedQuery.h"
#include "DModule.h"

#include "platform/db/MSConnection.h"
#include "platform/db/MSError.h"
#include "platform/db/MSQuery.h"

namespace {

// The first ids of user processes: below them the server runs its own.
constexpr qint32 kFirstUserSpid = 51;

} // namespace

TBlockingData::TBlockingData() : m_names([this] { return Query(); }, m_refusals) {}

TBlockingData::~TBlockingData()
{
    delete m_query;
}

void TBlockingData::ConnectionChanged()
{
    m_names.Clear();
    m_refusals.Clear();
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
    TClosedQuery closed(q);
    const QString refusalKey = QStringLiteral("inputbuffer ") + QString::number(spid);
    {
        const TRepeatedRefusals::TWatch watch(m_refusals, refusalKey);
        q->SetSQL(QStringList{InputBufferStatement(spid)});
        q->Open();
    }
    m_refusals.Succeeded(refusalKey);
    TInputBuffer b;
    if (q->RecordCount() > 0) {
        b.eventType = q->FieldByName(QStringLiteral("EventType")).AsString();
        b.parameters = q->FieldByName(QStringLiteral("Parameters")).AsInteger();
        b.eventInfo = q->FieldByName(QStringLiteral("EventInfo")).AsString();
    }
    return b;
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
