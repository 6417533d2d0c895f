#include "BlockingTreeModel.h"

#include <QFont>

namespace {

// A cycle's title names its members, the first few of a long one.
constexpr int kCycleMembersShown = 8;

const char *const kHeaders[] = {"spid", "Waiting behind", "Login", "Host", "Program", "Database", "Wait type",
                                "Wait time", "Wait resource", "Open tran", "Last batch"};

} // namespace

TBlockingTreeModel::TBlockingTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

void TBlockingTreeModel::SetReading(std::vector<TChainRow> rows, TBlockingChains chains, QHash<QString, QString> waitResources)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_chains = std::move(chains);
    m_waitResources = std::move(waitResources);
    endResetModel();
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
    return createIndex(m_chains.Nodes()[static_cast<size_t>(node)].indexInParent, column, quintptr(node + 1));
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
        list = &m_chains.Nodes()[static_cast<size_t>(p)].children;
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
    return IndexOfNode(m_chains.Nodes()[static_cast<size_t>(node)].parent);
}

int TBlockingTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_chains.Roots().size());
    if (parent.column() != 0)
        return 0;
    const int node = NodeOf(parent);
    return node < 0 ? 0 : static_cast<int>(m_chains.Nodes()[static_cast<size_t>(node)].children.size());
}

int TBlockingTreeModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QString TBlockingTreeModel::NodeTitle(int node) const
{
    const TChainNode &n = m_chains.Nodes()[static_cast<size_t>(node)];
    switch (n.kind) {
    case TChainNode::Cycle: {
        QStringList members;
        for (size_t i = 0; i < n.children.size() && i < size_t(kCycleMembersShown); ++i)
            members << QString::number(m_chains.Nodes()[static_cast<size_t>(n.children[i])].spid);
        if (n.children.size() > size_t(kCycleMembersShown))
            members << QStringLiteral("… %1 in all").arg(n.children.size());
        return QStringLiteral("Cycle: ") + members.join(QStringLiteral(", "));
    }
    case TChainNode::Unlisted: return QStringLiteral("%1 (not listed)").arg(n.spid);
    default:
        if (n.contexts > 1)
            return QStringLiteral("%1 (%2 contexts)").arg(n.spid).arg(n.contexts);
        return QString::number(n.spid);
    }
}

QString TBlockingTreeModel::CellText(int node, int column) const
{
    const TChainNode &n = m_chains.Nodes()[static_cast<size_t>(node)];
    if (column == ColSpid)
        return NodeTitle(node);
    if (column == ColWaiters)
        return n.waiters > 0 || n.row < 0 ? QString::number(n.waiters) : QString();
    const TChainRow *r = RowOfNode(node);
    if (!r) {
        if (n.kind == TChainNode::Unlisted && column == ColWaitType)
            return QStringLiteral("the list does not show this process");
        if (n.kind == TChainNode::Cycle && column == ColWaitType)
            return QStringLiteral("processes that block each other");
        return QString();
    }
    switch (column) {
    case ColLogin: return r->loginame;
    case ColHost: return r->hostname;
    case ColProgram: return r->programName;
    case ColDatabase: return r->dbName;
    case ColWaitType:
        if (n.special != 0 && n.blocker == 0)
            return SpecialBlockedText(n.special);
        return n.blocker != 0 || n.waitsForItself ? r->lastwaittype : QString();
    case ColWaitTime: return n.blocker != 0 || n.special != 0 ? HumanWaitTime(n.waittime) : QString();
    case ColWaitResource: {
        const auto described = m_waitResources.constFind(r->waitresource);
        return described != m_waitResources.constEnd() ? *described : r->waitresource;
    }
    case ColOpenTran: return QString::number(r->openTran);
    case ColLastBatch: return r->lastBatch.isValid() ? r->lastBatch.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
    default: return QString();
    }
}

QVariant TBlockingTreeModel::data(const QModelIndex &index, int role) const
{
    const int node = NodeOf(index);
    if (node < 0)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return CellText(node, index.column());
    if (role == Qt::FontRole && index.column() == ColSpid) {
        const TChainNode::Kind kind = m_chains.Nodes()[static_cast<size_t>(node)].kind;
        if (kind == TChainNode::Head || kind == TChainNode::Cycle || kind == TChainNode::Unlisted) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
    }
    return QVariant();
}

QVariant TBlockingTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QLatin1String(kHeaders[section]);
    return QVariant();
}
