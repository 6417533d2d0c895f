// The Blocking page's kills: their confirmations, and what it shows of them afterwards (each
// rollback's progress on its process's node, asked after at most once a second while the page is shown).
#include "BlockingViewFrame.h"

#include "BlockingTree.h"
#include "BlockingTreeModel.h"
#include "KillConfirmation.h"
#include "data/DModule.h"
#include "data/KillFollowUp.h"
#include "data/SessionCheck.h"
#include "platform/db/MSQuery.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Exceptions.h"
#include "platform/widgets/ConfirmDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>

namespace {

// The page looks four times a second whether a rollback is due to be asked after; the follow-up asks
// each at most once a second.
constexpr int kRollbackPollMs = 250;

} // namespace

QString TBlockingViewFRA::KillConfirmationText(int node) const
{
    const TChainRow *row = m_model->RowOfNode(node);
    if (!row)
        return QString();
    return KillProcessQuestion(*row, row->spid == m_bufferSpid ? &m_bufferText : nullptr);
}

std::vector<THeadChoice> TBlockingViewFRA::HeadChoices(const std::vector<int> &heads)
{
    std::vector<THeadChoice> choices;
    for (int h : heads) {
        THeadChoice c;
        c.spid = m_model->Chains().Nodes()[static_cast<size_t>(h)].spid;
        c.waiters = m_model->Chains().Nodes()[static_cast<size_t>(h)].waiters;
        c.row = m_model->RowOfNode(h);
        c.skipReason = m_data.SkipReason(c.spid);
        choices.push_back(c);
    }
    return choices;
}

QString TBlockingViewFRA::HeadsConfirmationText(const std::vector<int> &heads)
{
    int cycles = 0;
    for (int r : m_model->Chains().Roots())
        cycles += m_model->Chains().Nodes()[static_cast<size_t>(r)].kind == TChainNode::Cycle ? 1 : 0;
    return KillHeadsQuestion(HeadChoices(heads), cycles);
}

void TBlockingViewFRA::BtnKillProcessClick(QObject *)
{
    if (!DM->Connected)
        return;
    const int node = SelectedNode();
    const TChainRow *row = m_model->RowOfNode(node);
    if (!row)
        return;
    const qint32 spid = row->spid;
    // The session the box names: the kill hits it or nothing.
    const std::optional<TConfirmedSession> confirmed = ListedSession(DM->ProcessQuery, spid);
    if (!confirmed)
        throw vcl::Exception(QStringLiteral("Process \u2116") + QString::number(spid) + QStringLiteral(" is no longer listed."));
    if (widgets::ConfirmDialog::Ask(KillConfirmationText(node), this) != QMessageBox::Yes)
        return;
    const QScopedValueRollback<bool> busy(m_busy, true);
    DM->KillConfirmedProcess(*confirmed);
}

// Several kills at once: the box defaults to No, so that Enter alone kills nothing.
void TBlockingViewFRA::BtnKillHeadsClick(QObject *)
{
    if (!DM->Connected)
        return;
    const std::vector<int> heads = m_model->Chains().HeadNodes();
    const std::vector<THeadChoice> choices = HeadChoices(heads);
    const bool anyTried = std::any_of(choices.begin(), choices.end(), [](const THeadChoice &c) { return c.skipReason.isEmpty(); });
    if (!anyTried) {
        QString text = QStringLiteral("No chain has a head to kill.");
        for (const THeadChoice &c : choices)
            text += QStringLiteral("\n\u2116") + QString::number(c.spid) + QStringLiteral(": ") + c.skipReason;
        QMessageBox::information(this, QApplication::applicationDisplayName(), text);
        return;
    }
    std::vector<TConfirmedSession> sessions;
    for (const THeadChoice &c : choices)
        sessions.push_back(ListedSession(DM->ProcessQuery, c.spid).value_or(TConfirmedSession{c.spid, {}, {}}));
    if (widgets::ConfirmDialog::Ask(HeadsConfirmationText(heads), this, QMessageBox::No) != QMessageBox::Yes)
        return;
    const QScopedValueRollback<bool> busy(m_busy, true);
    m_data.KillHeadBlockers(sessions);
}

void TBlockingViewFRA::CreateRollbackFollowing()
{
    RollbackTimer = new QTimer(this);
    RollbackTimer->setObjectName(QStringLiteral("RollbackTimer"));
    RollbackTimer->start(kRollbackPollMs);
    connect(RollbackTimer, &QTimer::timeout, this, [this] { RollbackTimerTimer(RollbackTimer); });
    if (DM && DM->KillFollowUp)
        connect(DM->KillFollowUp, &TKillFollowUp::Changed, this, [this] { ShowKillNotes(); });
}

void TBlockingViewFRA::RollbackTimerTimer(QObject *)
{
    if (!AutoRefreshMayRun() || !DM->KillFollowUp->RollbacksUnderWay())
        return;
    try {
        const QScopedValueRollback<bool> busy(m_busy, true);
        // A rollback the server no longer reports has ended, or not: the list tells which.
        if (DM->KillFollowUp->Poll())
            DM->RequeryQuery(DM->ProcessQuery);
    } catch (...) {
        // A lost link: the connection's road, one box; nothing of the old connection is asked after again.
        vcl::Application()->HandleException(std::current_exception());
    }
}

void TBlockingViewFRA::ShowKillNotes()
{
    QHash<qint32, QString> notes;
    if (DM && DM->KillFollowUp) {
        for (const TChainRow &row : m_model->Rows()) {
            if (notes.contains(row.spid))
                continue;
            const QString progress = DM->KillFollowUp->ProgressOf(row.spid);
            if (!progress.isEmpty())
                notes.insert(row.spid, progress);
        }
    }
    m_model->SetKillNotes(std::move(notes));
}
