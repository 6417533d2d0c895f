#include "BlockingTreeModel.h"

#include <QSet>

#include "data/ServerText.h"
#include "platform/widgets/SvgIconEngine.h"

#include <QTextDocument>

namespace {

// A cycle's note names its members, the first few of a long one.
constexpr int kCycleMembersShown = 8;
// What a cell shows of a server's text; its tooltip shows more.
constexpr int kCellChars = 256;
constexpr int kToolTipChars = 2000;

struct THeader
{
    const char *title;
    const char *toolTip;
};

const THeader kHeaders[] = {
    {"spid", "The server's number of the process"},
    {"Note", "What the chain says of the node: a cycle, a blocker the list does not show, several execution contexts, "
             "what a negative blocked value means, a head that sleeps with an open transaction"},
    {"Waiting behind", "Processes that wait behind this one, at every depth"},
    {"Summed wait", "The waits of every process behind this one, summed"},
    {"Oldest wait", "The longest wait of a process behind this one"},
    {"Login", nullptr},
    {"Host", nullptr},
    {"Program", nullptr},
    {"Database", nullptr},
    {"Wait type", nullptr},
    {"Wait time", "How long this process has waited"},
    {"Wait resource", nullptr},
    {"Open tran", nullptr},
    {"Last batch", nullptr},
};
static_assert(sizeof(kHeaders) / sizeof(kHeaders[0]) == TBlockingTreeModel::ColumnCount);

// Texts of the server, as one line of a cell. A line break or a bidirectional control inside them
// would otherwise start a line or turn the row around.
QString shown(const QString &text, int maxChars = kCellChars)
{
    return ServerTextLine(text, maxChars);
}

QString plural(qint64 n, const char *one, const char *many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

} // namespace

TBlockingTreeModel::TBlockingTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

void TBlockingTreeModel::SetReading(std::vector<TChainRow> rows, TBlockingChains chains, QHash<QString, QString> waitResources)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_chains = std::move(chains);
    m_waitResources = std::move(waitResources);
    PlaceShownNodes();
    endResetModel();
}

// Nodes down to the last indented level stand under their blockers; the rest of a chain below that
// level stands in one list under the node of the last level, in the chain's order, each with its
// level and blocker in the note. A chain a thousand deep then reads down the page instead of
// running off its right edge.
void TBlockingTreeModel::PlaceShownNodes()
{
    const std::vector<TChainNode> &nodes = m_chains.Nodes();
    m_shownParent.assign(nodes.size(), -1);
    m_shownRow.assign(nodes.size(), 0);
    m_deepLists.clear();
    for (size_t i = 0; i < nodes.size(); ++i) {
        m_shownParent[i] = nodes[i].parent;
        m_shownRow[i] = nodes[i].indexInParent;
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].depth != kShownLevels || nodes[i].children.empty())
            continue;
        std::vector<int> &list = m_deepLists[static_cast<int>(i)];
        std::vector<int> pending(nodes[i].children.rbegin(), nodes[i].children.rend());
        while (!pending.empty()) {
            const int n = pending.back();
            pending.pop_back();
            m_shownParent[static_cast<size_t>(n)] = static_cast<int>(i);
            m_shownRow[static_cast<size_t>(n)] = static_cast<int>(list.size());
            list.push_back(n);
            const std::vector<int> &children = nodes[static_cast<size_t>(n)].children;
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }
}

const std::vector<int> &TBlockingTreeModel::ShownChildren(int node) const
{
    static const std::vector<int> none;
    const TChainNode &n = m_chains.Nodes()[static_cast<size_t>(node)];
    if (n.depth < kShownLevels)
        return n.children;
    const auto deep = m_deepLists.find(node);
    return n.depth == kShownLevels && deep != m_deepLists.end() ? deep->second : none;
}

void TBlockingTreeModel::Clear()
{
    SetReading({}, TBlockingChains::Build({}), {});
}

int TBlockingTreeModel::NodeOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    return static_cast<int>(index.internalId()) - 1;
}

QModelIndex TBlockingTreeModel::IndexOfNode(int node, int column) const
{
    if (node < 0 || node >= static_cast<int>(m_chains.Nodes().size()))
        return QModelIndex();
    return createIndex(m_shownRow[static_cast<size_t>(node)], column, quintptr(node + 1));
}

const TChainRow *TBlockingTreeModel::RowOfNode(int node) const
{
    if (node < 0 || node >= static_cast<int>(m_chains.Nodes().size()))
        return nullptr;
    const int row = m_chains.Nodes()[static_cast<size_t>(node)].row;
    return row >= 0 ? &m_rows[static_cast<size_t>(row)] : nullptr;
}

QModelIndex TBlockingTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return QModelIndex();
    const std::vector<int> *list = &m_chains.Roots();
    if (parent.isValid()) {
        const int p = NodeOf(parent);
        if (p < 0)
            return QModelIndex();
        list = &ShownChildren(p);
    }
    if (row >= static_cast<int>(list->size()))
        return QModelIndex();
    return createIndex(row, column, quintptr((*list)[static_cast<size_t>(row)] + 1));
}

QModelIndex TBlockingTreeModel::parent(const QModelIndex &child) const
{
    const int node = NodeOf(child);
    if (node < 0)
        return QModelIndex();
    return IndexOfNode(m_shownParent[static_cast<size_t>(node)]);
}

int TBlockingTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_chains.Roots().size());
    if (parent.column() != 0)
        return 0;
    const int node = NodeOf(parent);
    return node < 0 ? 0 : static_cast<int>(ShownChildren(node).size());
}

int TBlockingTreeModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QString TBlockingTreeModel::NodeTitle(int node) const
{
    const TChainNode &n = m_chains.Nodes()[static_cast<size_t>(node)];
    switch (n.kind) {
    case TChainNode::Cycle: return QStringLiteral("Cycle: ") + NoteParts(node).front().mid(QStringLiteral("cycle: ").size());
    case TChainNode::Unlisted: return QString::number(n.spid) + QStringLiteral(" (not listed)");
    default: return QString::number(n.spid);
    }
}

QStringList TBlockingTreeModel::NoteParts(int node) const
{
    const TChainNode &n = m_chains.Nodes()[static_cast<size_t>(node)];
    QStringList parts;
    if (n.kind == TChainNode::Cycle) {
        QStringList members;
        for (size_t i = 0; i < n.children.size() && i < size_t(kCycleMembersShown); ++i)
            members << QString::number(m_chains.Nodes()[static_cast<size_t>(n.children[i])].spid);
        if (n.children.size() > size_t(kCycleMembersShown))
            members << QStringLiteral("… ") + QString::number(n.children.size()) + QStringLiteral(" in all");
        parts << QStringLiteral("cycle: ") + members.join(QStringLiteral(", "));
    }
    if (n.kind == TChainNode::Unlisted)
        parts << QStringLiteral("not listed");
    if (n.contexts > 1)
        parts << QString::number(n.contexts) + QStringLiteral(" contexts");
    if (n.special != 0 && n.blocker == 0)
        parts << SpecialBlockedText(n.special);
    if (n.depth > kShownLevels && n.parent >= 0)
        parts << QStringLiteral("level ") + QString::number(n.depth) + QStringLiteral(", behind ")
                + QString::number(m_chains.Nodes()[static_cast<size_t>(n.parent)].spid);
    if (n.idle) {
        const TChainRow *r = RowOfNode(node);
        parts << QStringLiteral("idle: sleeping with ") + plural(r ? r->openTran : 0, "open transaction", "open transactions");
    }
    if (n.row >= 0) {
        if (const auto kill = m_killNotes.constFind(n.spid); kill != m_killNotes.constEnd())
            parts << *kill;
    }
    return parts;
}

QString TBlockingTreeModel::CellText(int node, int column) const
{
    const TChainNode &n = m_chains.Nodes()[static_cast<size_t>(node)];
    const bool behind = n.waiters > 0 || n.row < 0;
    switch (column) {
    case ColSpid: return n.kind == TChainNode::Cycle ? QString() : QString::number(n.spid);
    case ColNote: return NoteParts(node).join(QStringLiteral("; "));
    case ColWaiters: return behind ? QString::number(n.waiters) : QString();
    case ColSummedWait: return behind ? HumanWaitTime(n.summedWait) : QString();
    case ColOldestWait: return behind ? HumanWaitTime(n.oldestWait) : QString();
    default: break;
    }
    const TChainRow *r = RowOfNode(node);
    return r ? RowText(n, *r, column) : QString();
}

QString TBlockingTreeModel::RowText(const TChainNode &n, const TChainRow &r, int column) const
{
    switch (column) {
    case ColLogin: return r.loginame;
    case ColHost: return r.hostname;
    case ColProgram: return r.programName;
    case ColDatabase: return r.dbName;
    case ColWaitType: return n.blocker != 0 || n.waitsForItself || n.special != 0 ? r.lastwaittype : QString();
    case ColWaitTime: return n.blocker != 0 || n.special != 0 ? HumanWaitTime(n.waittime) : QString();
    case ColWaitResource: {
        const auto described = m_waitResources.constFind(r.waitresource);
        return described != m_waitResources.constEnd() ? *described : r.waitresource;
    }
    case ColOpenTran: return QString::number(r.openTran);
    case ColLastBatch: return r.lastBatch.isValid() ? r.lastBatch.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
    default: return QString();
    }
}

// Deep in a long chain the indentation no longer tells the level at a glance: the tooltip does.
QString TBlockingTreeModel::SpidToolTip(int node) const
{
    const TChainNode &n = m_chains.Nodes()[static_cast<size_t>(node)];
    QString text = NodeTitle(node);
    if (n.depth > 0)
        text += QStringLiteral(", level ") + QString::number(n.depth) + QStringLiteral(" of its chain");
    return text;
}

QVariant TBlockingTreeModel::Decoration(int node) const
{
    if (m_chains.Nodes()[static_cast<size_t>(node)].kind != TChainNode::Head)
        return QVariant();
    if (m_headIcon.isNull())
        m_headIcon = widgets::SvgIconEngine::fromFile(QStringLiteral(":/icons/chain-head.svg"));
    return m_headIcon;
}

QVariant TBlockingTreeModel::data(const QModelIndex &index, int role) const
{
    const int node = NodeOf(index);
    if (node < 0)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: return shown(CellText(node, index.column()));
    case Qt::ToolTipRole: {
        // As rich text of its own: a server's text that looks like markup would otherwise be drawn as markup.
        QString text = shown(CellText(node, index.column()), kToolTipChars);
        if (index.column() == ColSpid)
            text = SpidToolTip(node);
        return text.isEmpty() ? QVariant() : QVariant(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    }
    case Qt::DecorationRole: return index.column() == ColSpid ? Decoration(node) : QVariant();
    case Qt::FontRole: {
        const TChainNode::Kind kind = m_chains.Nodes()[static_cast<size_t>(node)].kind;
        if (index.column() == ColSpid || index.column() == ColNote) {
            if (kind == TChainNode::Head || kind == TChainNode::Cycle || kind == TChainNode::Unlisted)
                return m_headFont;
        }
        return QVariant();
    }
    default: return QVariant();
    }
}

QVariant TBlockingTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole)
        return QLatin1String(kHeaders[section].title);
    if (role == Qt::ToolTipRole && kHeaders[section].toolTip)
        return QLatin1String(kHeaders[section].toolTip);
    return QVariant();
}

void TBlockingTreeModel::SetKillNotes(QHash<qint32, QString> notes)
{
    if (notes == m_killNotes)
        return;
    QSet<qint32> changed;
    for (auto it = m_killNotes.constBegin(); it != m_killNotes.constEnd(); ++it)
        if (notes.value(it.key()) != it.value())
            changed.insert(it.key());
    for (auto it = notes.constBegin(); it != notes.constEnd(); ++it)
        if (m_killNotes.value(it.key()) != it.value())
            changed.insert(it.key());
    m_killNotes = std::move(notes);
    for (qint32 spid : changed) {
        const int node = m_chains.NodeOfSpid(spid);
        if (node < 0)
            continue;
        const QModelIndex cell = IndexOfNode(node, ColNote);
        emit dataChanged(cell, cell);
    }
}
