#include "BlockingData.h"

#include "ClosedQuery.h"
#include "DModule.h"

#include "platform/db/MSConnection.h"
#include "platform/db/MSError.h"
#include "platform/db/MSQuery.h"

TBlockingData::TBlockingData() : m_names([this] { return Query(); }, m_refusals) {}

TBlockingData::~TBlockingData()
{
    delete m_query;
}

void TBlockingData::ConnectionChanged()
{
    m_ownSpid = 0;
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
