// The Blocking page's kill of the heads of chains.
#include "BlockingData.h"

#include "DModule.h"
#include "HistoryEntry.h"
#include "KillFollowUp.h"

#include "platform/db/MSConnection.h"
#include "platform/db/MSError.h"
#include "platform/db/MSQuery.h"

namespace {

// The first ids of user processes: below them the server runs its own.
constexpr qint32 kFirstUserSpid = 51;

void note(const QString &text)
{
    DM->AddHistory(hmProgramEvent, text, DM->UserName, DM->ServerName, QString());
}

void skipped(qint32 spid, const QString &why)
{
    note(QStringLiteral("Process \u2116") + QString::number(spid) + QStringLiteral(" skipped: ") + why);
}

} // namespace

qint32 TBlockingData::OwnSpid()
{
    if (m_ownSpid == 0) {
        Query(); // refuses while disconnected
        QVariant own;
        DM->ExecScalar(QStringLiteral("select @@spid"), own);
        m_ownSpid = own.toInt();
    }
    return m_ownSpid;
}

QString TBlockingData::SkipReason(qint32 spid)
{
    if (spid == OwnSpid())
        return QStringLiteral("it is this program's own connection.");
    if (spid < kFirstUserSpid)
        return QStringLiteral("it is a system process.");
    if (DM->KillFollowUp && DM->KillFollowUp->RollingBack(spid))
        return QStringLiteral("it is rolling back from an earlier kill.");
    return QString();
}

void TBlockingData::KillHeadBlockers(const std::vector<TConfirmedSession> &heads)
{
    Query(); // refuses while disconnected
    db::TMSQuery *list = DM->ProcessQuery;
    list->SetFiltered(false);
    const TKillCommandScope command(DM->KillFollowUp, list);
    for (const TConfirmedSession &head : heads) {
        if (DM->KillFollowUp->RollingBack(head.spid)) {
            const QString again = DM->KillFollowUp->NotKilledAgainNote(head.spid);
            if (!again.isEmpty())
                note(again);
            continue;
        }
        if (const QString why = SkipReason(head.spid); !why.isEmpty()) {
            skipped(head.spid, why);
            continue;
        }
        try {
            // The head the box named, still a head: or nothing is killed, with one note and no kill entry.
            if (const QString refusal = DM->KillFollowUp->CheckSession(head, true); !refusal.isEmpty()) {
                note(refusal);
                continue;
            }
            if (!list->Active() || !list->Locate(QStringLiteral("spid"), head.spid)) {
                skipped(head.spid, QStringLiteral("it is no longer listed."));
                continue;
            }
            DM->KillCurrentRow();
        } catch (const db::EMSError &e) {
            // A lost connection ends the command; a refusal of this one head does not.
            if (!DM->MainConnection->Connected())
                throw;
            skipped(head.spid, e.Message());
        }
    }
    DM->RequeryQuery(list);
}
