#include "BlockingViewFrame.h"

#include "BlockingTree.h"
#include "BlockingTreeModel.h"
#include "FormFont.h"
#include "VisiblyBold.h"
#include "data/ChainRows.h"
#include "data/DModule.h"
#include "data/ServerText.h"
#include "KillConfirmation.h"
#include "platform/db/DataSet.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSError.h"
#include "platform/db/MSQuery.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Exceptions.h"
#include "platform/widgets/ConfirmDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QSplitter>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kAutoRefreshKey = QStringLiteral("BlockingPage/AutoRefreshSeconds");
// New wait resources whose names one reading asks of the server, at most; the rest show their ids
// until the next.
constexpr int kNamesPerReading = 32;
// The tree opens by itself only this far: a chain of thousands stays one click away instead of
// costing every reading a layout of thousands of rows.
constexpr int kExpandDepth = 6;
constexpr int kExpandNodes = 200;
// While a modal dialog runs, a reading waits for it to close.
constexpr int kRetryMs = 250;

QSettings settings()
{
    return QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick"));
}


// Marks one of the page's own readings or kills as running, whatever way it ends.
class TBusy
{
public:
    explicit TBusy(bool &flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~TBusy() { m_flag = m_was; }
    TBusy(const TBusy &) = delete;
    TBusy &operator=(const TBusy &) = delete;

private:
    bool &m_flag;
    bool m_was;
};

// The names of the wait resources of the nodes shown, each asked once, within budget questions to the
// server (kNamesPerReading a reading; none: the names known already, ids for the rest).
QHash<QString, QString> describeWaitResources(const std::vector<TChainRow> &rows, const TBlockingChains &chains,
                                              TBlockingData &data, int budget)
{
    QHash<QString, QString> described;
    for (const TChainNode &n : chains.Nodes()) {
        if (n.row < 0 || (n.parent < 0 && n.kind != TChainNode::Head && n.kind != TChainNode::Special))
            continue;
        const QString &resource = rows[static_cast<size_t>(n.row)].waitresource;
        if (resource.trimmed().isEmpty() || described.contains(resource))
            continue;
        described.insert(resource, data.WaitResourceNames().Describe(resource, budget));
    }
    return described;
}

// Opens the first levels of every chain, within a bound.
void expandFirstLevels(TBlockingTree *tree, const TBlockingTreeModel *model)
{
    const TBlockingChains &c = model->Chains();
    std::vector<std::pair<int, int>> pending;
    for (int r : c.Roots())
        pending.emplace_back(r, 0);
    int expanded = 0;
    for (size_t i = 0; i < pending.size() && expanded < kExpandNodes; ++i) {
        const auto [node, depth] = pending[i];
        const TChainNode &n = c.Nodes()[static_cast<size_t>(node)];
        if (n.children.empty() || depth >= kExpandDepth)
            continue;
        tree->expand(model->IndexOfNode(node));
        ++expanded;
        for (int ch : n.children)
            pending.emplace_back(ch, depth + 1);
    }
}

// The node that was selected stays selected when its process is still in a chain; else the first top.
int nodeToKeep(const TBlockingChains &c, qint32 keepSpid, TChainNode::Kind keepKind)
{
    int again = -1;
    if (keepSpid != 0) {
        if (keepKind == TChainNode::Cycle || keepKind == TChainNode::Unlisted) {
            for (int r : c.Roots()) {
                if (c.Nodes()[static_cast<size_t>(r)].kind == keepKind && c.Nodes()[static_cast<size_t>(r)].spid == keepSpid)
                    again = r;
            }
        } else {
            again = c.NodeOfSpid(keepSpid);
        }
    }
    if (again < 0 && !c.Roots().empty())
        again = c.Roots().front();
    return again;
}

} // namespace

TBlockingViewFRA::TBlockingViewFRA(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("BlockingViewFRA"));
    CreateControls();
    const int remembered = settings().value(kAutoRefreshKey, 0).toInt();
    SetAutoRefresh(AutoRefreshIntervals().contains(remembered) ? remembered : 0, false);
}

TBlockingViewFRA::~TBlockingViewFRA() = default;

const QList<int> &TBlockingViewFRA::AutoRefreshIntervals()
{
    static const QList<int> seconds = {0, 2, 5, 10, 30, 60};
    return seconds;
}

void TBlockingViewFRA::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    Toolbar = new QWidget(this);
    Toolbar->setObjectName(QStringLiteral("BlockingToolbar"));
    auto *bar = new QHBoxLayout(Toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    BtnKillProcess = new QPushButton(QStringLiteral("Kill process"), Toolbar);
    BtnKillProcess->setObjectName(QStringLiteral("BtnKillProcess"));
    BtnKillHeads = new QPushButton(QStringLiteral("Kill head blockers"), Toolbar);
    BtnKillHeads->setObjectName(QStringLiteral("BtnKillHeads"));
    auto *refreshLabel = new QLabel(QStringLiteral("Auto-refresh"), Toolbar);
    AutoRefreshBox = new QComboBox(Toolbar);
    AutoRefreshBox->setObjectName(QStringLiteral("AutoRefreshBox"));
    for (int s : AutoRefreshIntervals())
        AutoRefreshBox->addItem(s == 0 ? QStringLiteral("Off") : QStringLiteral("%1 s").arg(s), s);
    LastReadLabel = new QLabel(Toolbar);
    LastReadLabel->setObjectName(QStringLiteral("LastReadLabel"));
    LastReadLabel->setMinimumWidth(110);
    bar->addWidget(BtnKillProcess);
    bar->addWidget(BtnKillHeads);
    bar->addStretch(1);
    bar->addWidget(refreshLabel);
    bar->addWidget(AutoRefreshBox);
    bar->addWidget(LastReadLabel);
    layout->addWidget(Toolbar);

    SummaryLabel = new QLabel(QStringLiteral("No blocking"), this);
    SummaryLabel->setObjectName(QStringLiteral("SummaryLabel"));
    QFont bold = FormFont(true);
    SummaryLabel->setFont(bold);
    layout->addWidget(SummaryLabel);

    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    BlockingTree = new TBlockingTree(Splitter);
    BlockingTree->setObjectName(QStringLiteral("BlockingTree"));
    BlockingTree->setFont(FormFont());
    m_model = new TBlockingTreeModel(this);
    BlockingTree->setModel(m_model);
    BlockingTree->SetDataSource(DM ? DM->ProcessSource : nullptr);
    // The spid, the note and the wait resource are fitted to what they show after each reading (FitColumns).
    const int widths[] = {60, 60, 90, 80, 75, 80, 90, 130, 60, 100, 75, 240, 65, 120};
    static_assert(sizeof(widths) / sizeof(widths[0]) == TBlockingTreeModel::ColumnCount);
    for (int c = 0; c < TBlockingTreeModel::ColumnCount; ++c)
        BlockingTree->header()->resizeSection(c, widths[c]);
    // The note whole; the wait resource with its name as far as a bound, its tooltip holds the rest.
    BlockingTree->SetFittedColumns({{TBlockingTreeModel::ColNote, 0}, {TBlockingTreeModel::ColWaitResource, 560}});
    DetailsMemo = new QPlainTextEdit(Splitter);
    DetailsMemo->setObjectName(QStringLiteral("DetailsMemo"));
    DetailsMemo->setReadOnly(true);
    DetailsMemo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    DetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The statement pane's fixed-pitch face is set when the page is first shown (showEvent).
    Splitter->addWidget(BlockingTree);
    Splitter->addWidget(DetailsMemo);
    Splitter->setStretchFactor(0, 3);
    Splitter->setStretchFactor(1, 1);
    layout->addWidget(Splitter, 1);

    AutoRefreshTimer = new QTimer(this);
    AutoRefreshTimer->setObjectName(QStringLiteral("AutoRefreshTimer"));
    m_rebuildTimer = new QTimer(this);
    m_rebuildTimer->setSingleShot(true);
    connect(m_rebuildTimer, &QTimer::timeout, this, [this] { vcl::Application()->guard([this] { Rebuild(); }); });
    CreateRollbackFollowing();

    using vcl::handler;
    connect(BtnKillProcess, &QPushButton::clicked, this, handler([this] { BtnKillProcessClick(BtnKillProcess); }));
    connect(BtnKillHeads, &QPushButton::clicked, this, handler([this] { BtnKillHeadsClick(BtnKillHeads); }));
    connect(AutoRefreshBox, &QComboBox::activated, this, handler([this] { AutoRefreshBoxChange(AutoRefreshBox); }));
    connect(AutoRefreshTimer, &QTimer::timeout, this, [this] { AutoRefreshTimerTimer(AutoRefreshTimer); });
    connect(BlockingTree, &TBlockingTree::ReadingChanged, this, [this] {
        NoteReading();
        ScheduleRebuild();
    });
    connect(BlockingTree->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            handler([this] { ShowDetails(SelectedNode()); }));
    UpdateControls();
}

void TBlockingViewFRA::UpdateControls()
{
    const bool connected = DM && DM->Connected;
    BtnKillProcess->setEnabled(connected);
    BtnKillHeads->setEnabled(connected);
    if (connected != m_connected) {
        m_connected = connected;
        m_data.ConnectionChanged();
        m_bufferSpid = 0;
        m_bufferText.clear();
        if (!connected)
            DetailsMemo->clear();
    }
}

int TBlockingViewFRA::SelectedNode() const
{
    return m_model->NodeOf(BlockingTree->currentIndex());
}

void TBlockingViewFRA::showEvent(QShowEvent *event)
{
    // Before the pane is first drawn. Asked for at start, the face's lookup held the window back
    // from the screen although the page is hidden then; the pane's least size does not depend on it.
    if (!m_memoFontSet) {
        m_memoFontSet = true;
        DetailsMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // Measured, so on the same terms: the face's bold is drawn and compared with its regular.
        m_model->SetHeadFont(VisiblyBold(BlockingTree->font()));
    }
    QFrame::showEvent(event);
    if (m_stale)
        ScheduleRebuild();
}

void TBlockingViewFRA::ScheduleRebuild()
{
    m_stale = true;
    // After the reading's own handler has ended: one build for all the signals of one reading.
    RebuildAfter(0);
}

void TBlockingViewFRA::RebuildAfter(int ms)
{
    // The sooner of two: a new reading is built at once, also when a build put off waits its retry.
    if (!m_rebuildTimer->isActive() || m_rebuildTimer->remainingTime() > ms)
        m_rebuildTimer->start(ms);
}

void TBlockingViewFRA::Rebuild()
{
    if (!isVisible())
        return; // built when the page is shown
    db::TMSQuery *list = DM ? DM->ProcessQuery : nullptr;
    if (!list)
        return;
    // The unblocking command filters the list between its kills; it is whole again when it ends.
    if (list->Filtered())
        return;
    if (QApplication::activeModalWidget()) {
        RebuildAfter(kRetryMs);
        return;
    }
    // While a call of the connection is waited for (the wait box's event loop runs this), a
    // statement would end in a silent abort: the tree is built from what is known, and the names
    // and the last statement left out follow once the wait is over.
    const bool waiting = DM->MainConnection->Waiting();
    if (waiting && m_readsLeft && !m_stale) {
        RebuildAfter(kRetryMs);
        return;
    }
    m_stale = false;
    m_readsLeft = waiting && DM->Connected;

    const int selected = SelectedNode();
    qint32 keepSpid = 0;
    TChainNode::Kind keepKind = TChainNode::Member;
    if (selected >= 0) {
        keepSpid = m_model->Chains().Nodes()[static_cast<size_t>(selected)].spid;
        keepKind = m_model->Chains().Nodes()[static_cast<size_t>(selected)].kind;
    }

    std::vector<TChainRow> rows = ChainRowsOf(list);
    TBlockingChains chains = TBlockingChains::Build(rows);
    QHash<QString, QString> described;
    if (DM->Connected)
        described = describeWaitResources(rows, chains, m_data, m_readsLeft ? 0 : kNamesPerReading);

    {
        const QSignalBlocker quiet(BlockingTree->selectionModel());
        m_model->SetReading(std::move(rows), std::move(chains), std::move(described));
    }
    ShowKillNotes();

    const TBlockingChains &c = m_model->Chains();
    expandFirstLevels(BlockingTree, m_model);
    BlockingTree->FitColumns();
    const int again = nodeToKeep(c, keepSpid, keepKind);
    SelectNode(again);

    SummaryLabel->setText(list->Active() ? c.Summary() : QStringLiteral("The process list is not read"));
    if (list->Active())
        LastReadLabel->setText(LastReadText());
    if (m_readsLeft) {
        RebuildAfter(kRetryMs);
        return;
    }
    // The last statement is read again with the list, for the one node shown.
    ShowDetails(again);
}

void TBlockingViewFRA::SelectNode(int node)
{
    const QSignalBlocker quiet(BlockingTree->selectionModel());
    if (node < 0) {
        BlockingTree->setCurrentIndex(QModelIndex());
        BlockingTree->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = m_model->IndexOfNode(node);
    BlockingTree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    BlockingTree->scrollTo(index);
}

void TBlockingViewFRA::ShowDetails(int node)
{
    const TChainRow *row = m_model->RowOfNode(node);
    if (node < 0) {
        DetailsMemo->clear();
        return;
    }
    if (!row) {
        const TChainNode &n = m_model->Chains().Nodes()[static_cast<size_t>(node)];
        DetailsMemo->setPlainText(n.kind == TChainNode::Cycle
                                      ? QStringLiteral("%1: these processes block each other. Select one to see its last statement.").arg(m_model->NodeTitle(node))
                                      : QStringLiteral("Process %1 blocks the processes below it, but the process list does not show it.").arg(n.spid));
        return;
    }
    if (!DM || !DM->Connected)
        return;
    QString text;
    const TBusy busy(m_busy);
    try {
        const TInputBuffer b = m_data.ReadInputBuffer(row->spid);
        m_bufferSpid = row->spid;
        m_bufferText = b.eventInfo;
        QString head = QStringLiteral("Process №") + QString::number(row->spid);
        if (const QString identity = KillWhoText(*row, kServerTextLineChars); !identity.isEmpty())
            head += QStringLiteral(", ") + identity;
        if (!b.eventType.trimmed().isEmpty())
            head += QStringLiteral(" (") + ServerTextLine(b.eventType) + QLatin1Char(')');
        text = head + QStringLiteral(":\n") + ServerTextLines(b.eventInfo);
    } catch (const db::EMSError &e) {
        // A lost link is the incident it is: its box, its entry and the window disconnected, as any
        // command's. The pane has nothing to show of a connection that is gone.
        if (!DM->MainConnection || !DM->MainConnection->Connected()) {
            DetailsMemo->clear();
            throw;
        }
        // A refusal is the server's answer for this process, not a failure of the page: the history
        // has it from the connection (once while it repeats); the pane says it where the statement would be.
        m_bufferSpid = 0;
        m_bufferText.clear();
        text = QStringLiteral("Process №") + QString::number(row->spid)
            + QStringLiteral(": the server did not give its last statement.\n") + ServerTextLines(e.Message());
    }
    DetailsMemo->setPlainText(text);
}

int TBlockingViewFRA::AutoRefreshSeconds() const
{
    return AutoRefreshBox->currentData().toInt();
}

void TBlockingViewFRA::SetAutoRefresh(int seconds, bool remember)
{
    const int index = AutoRefreshBox->findData(seconds);
    AutoRefreshBox->setCurrentIndex(index < 0 ? 0 : index);
    if (remember)
        settings().setValue(kAutoRefreshKey, seconds);
    m_pace.Choose(seconds);
    if (seconds > 0)
        AutoRefreshTimer->start(seconds * 1000);
    else
        AutoRefreshTimer->stop();
}

void TBlockingViewFRA::AutoRefreshBoxChange(QObject *)
{
    SetAutoRefresh(AutoRefreshSeconds(), true);
}

bool TBlockingViewFRA::AutoRefreshMayRun() const
{
    if (!isVisible() || m_busy || !DM || !DM->Connected || !DM->ProcessQuery)
        return false;
    // Another reading waits for the server (its box comes after half a second; the window's timers
    // run meanwhile): a statement now would fail on the busy connection. The next tick reads.
    if (DM->MainConnection && DM->MainConnection->Waiting())
        return false;
    const QWidget *top = window();
    if (top && top->isMinimized())
        return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    return !DM->ProcessQuery->Filtered();
}

void TBlockingViewFRA::AutoRefreshTimerTimer(QObject *)
{
    if (AutoRefreshSeconds() == 0 || !AutoRefreshMayRun())
        return;
    try {
        const TBusy busy(m_busy);
        const TBusy automatic(m_autoReading);
        DM->RequeryQuery(DM->ProcessQuery);
        Pace();
    } catch (...) {
        // Off at once, so that the error is shown once and not at every tick; the interval the user
        // chose stays remembered for the next start.
        SetAutoRefresh(0, false);
        vcl::Application()->HandleException(std::current_exception());
    }
}

void TBlockingViewFRA::NoteReading()
{
    const auto rows = DM && DM->ProcessQuery ? DM->ProcessQuery->Snapshot() : nullptr;
    // Each reading has rows of its own; a sort or a filter of the same reading is no new one.
    if (!rows || rows == m_readRows.lock())
        return;
    m_readRows = rows;
    m_readAt = QTime::currentTime();
}

QString TBlockingViewFRA::LastReadText() const
{
    const auto rows = DM && DM->ProcessQuery ? DM->ProcessQuery->Snapshot() : nullptr;
    const QTime readAt = rows && rows == m_readRows.lock() ? m_readAt : QTime::currentTime();
    QString text = QStringLiteral("Last read ") + readAt.toString(QStringLiteral("HH:mm:ss"));
    if (rows)
        text += QStringLiteral(" in ") + HumanWaitTime(rows->ReadMilliseconds());
    if (m_pace.Stretched())
        text += QStringLiteral(", every %1 s").arg(m_pace.Seconds());
    return text;
}

void TBlockingViewFRA::Pace()
{
    const auto rows = DM->ProcessQuery->Snapshot();
    QString note;
    if (!rows || !m_pace.Took(rows->ReadMilliseconds(), note))
        return;
    AutoRefreshTimer->start(m_pace.Seconds() * 1000);
    if (!note.isEmpty())
        DM->AddHistory(hmProgramEvent, note, DM->UserName, DM->ServerName, QString());
}
