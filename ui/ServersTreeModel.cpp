#include "ServersTreeModel.h"

#include "data/BlockingChains.h"
#include "data/Fleet.h"
#include "data/ServerText.h"

#include <QFont>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

struct TServersTreeModel::Node
{
    int id = 0;    // the server's; 0 for a group
    QString group; // a group's name
    Node *parent = nullptr;
    std::vector<Node *> children;
    int row = 0;
};

namespace {

// How urgent a state is: blocking first, then what cannot be read, the quiet ones last.
int rank(TFleetState state)
{
    switch (state) {
    case TFleetState::Blocking: return 0;
    case TFleetState::Unreachable: return 1;
    case TFleetState::LoginFailed: return 2;
    case TFleetState::NoRight: return 3;
    case TFleetState::Reading: return 4;
    case TFleetState::Quiet: return 5;
    }
    return 6;
}

struct TUrgency
{
    int rank = 7;
    qint64 summedWait = 0;
    bool operator<(const TUrgency &o) const
    {
        if (rank != o.rank)
            return rank < o.rank;
        return summedWait > o.summedWait;
    }
};

TUrgency urgencyOf(const TFleetStatus &s)
{
    return {rank(s.State), s.State == TFleetState::Blocking ? s.SummedWait : 0};
}

// A text of the program's own that holds the server's words, as a tooltip that shows it as plain text.
QString plainTooltip(const QString &text)
{
    if (text.isEmpty())
        return QString();
    QString html = ServerTextLines(text).toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<qt>") + html + QStringLiteral("</qt>");
}

// The product and its version number, short enough for a column: "SQL Server 2000 8.00.2039" of
// "Microsoft SQL Server  2000 - 8.00.2039 (Intel X86)"; the whole text is the cell's tooltip.
QString shortVersion(const QString &versionText)
{
    QString line = versionText.section(QLatin1Char('\n'), 0, 0).simplified();
    if (line.startsWith(QLatin1String("Microsoft ")))
        line.remove(0, 10);
    static const QRegularExpression number(QStringLiteral("\\b\\d+\\.\\d+\\.\\d+(\\.\\d+)?\\b"));
    const QRegularExpressionMatch build = number.match(line);
    QString product = line;
    for (const char *end : {" (", " - "}) {
        const int at = product.indexOf(QLatin1String(end));
        if (at > 0)
            product.truncate(at);
    }
    if (build.hasMatch() && !product.contains(build.captured(0)))
        product += QLatin1Char(' ') + build.captured(0);
    return product;
}

} // namespace

TServersTreeModel::TServersTreeModel(TFleet *fleet, QObject *parent)
    : QAbstractItemModel(parent)
    , m_fleet(fleet)
{
    connect(fleet, &TFleet::EntriesChanged, this, [this] { Schedule(true); });
    connect(fleet, &TFleet::StatusChanged, this, [this] { Schedule(false); });
    auto *overdue = new QTimer(this);
    overdue->setInterval(1000);
    connect(overdue, &QTimer::timeout, this, [this] { LookForOverdueReadings(); });
    overdue->start();
    Rebuild();
}

void TServersTreeModel::LookForOverdueReadings()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const auto &[id, node] : m_servers) {
        const qint64 since = m_fleet->BusySince(id);
        const bool overdue = since > 0 && now - since > kOverdueMs;
        if (overdue == m_overdue.contains(id))
            continue;
        if (overdue)
            m_overdue.insert(id);
        else
            m_overdue.remove(id);
        const QModelIndex row = createIndex(node->row, colState, node.get());
        emit dataChanged(row, row);
    }
}

TServersTreeModel::~TServersTreeModel() = default;

QColor TServersTreeModel::StateColor(TFleetState state)
{
    switch (state) {
    case TFleetState::Blocking: return QColor(255, 205, 205);
    case TFleetState::Unreachable: return QColor(214, 214, 214);
    case TFleetState::LoginFailed:
    case TFleetState::NoRight: return QColor(255, 232, 166);
    case TFleetState::Quiet: return QColor(216, 238, 216);
    case TFleetState::Reading: return QColor();
    }
    return QColor();
}

// Many reports come in one turn of the event loop (a delivery of the fleet's mailbox, a thousand
// servers added from a file): the tree is put in order once for all of them, and new figures at most
// every kReorderMs, so that a thousand servers cost the window ten orderings a second, not one a
// report. Servers added or removed are shown at the next turn.
void TServersTreeModel::Schedule(bool rebuild)
{
    if (rebuild) {
        m_rebuild = true;
        if (std::exchange(m_rebuildScheduled, true))
            return;
        QTimer::singleShot(0, this, [this] { Refresh(); });
        return;
    }
    if (std::exchange(m_scheduled, true))
        return;
    QTimer::singleShot(kReorderMs, this, [this] { Refresh(); });
}

void TServersTreeModel::Refresh()
{
    m_scheduled = false;
    m_rebuildScheduled = false;
    if (std::exchange(m_rebuild, false))
        Rebuild();
    else
        Reorder();
}

void TServersTreeModel::Order(std::vector<Node *> &nodes) const
{
    auto urgency = [this](const Node *n) {
        if (n->id) {
            const TFleet::TEntry *e = m_fleet->Entry(n->id);
            return e ? urgencyOf(e->Status) : TUrgency{};
        }
        TUrgency most;
        for (const Node *c : n->children) {
            if (const TFleet::TEntry *e = m_fleet->Entry(c->id))
                most = std::min(most, urgencyOf(e->Status));
        }
        return most;
    };
    auto name = [this](const Node *n) {
        if (!n->id)
            return n->group;
        const TFleet::TEntry *e = m_fleet->Entry(n->id);
        return e ? e->Server.Name : QString();
    };
    std::vector<std::pair<TUrgency, Node *>> keyed;
    keyed.reserve(nodes.size());
    for (Node *n : nodes)
        keyed.emplace_back(urgency(n), n);
    std::stable_sort(keyed.begin(), keyed.end(), [&name](const auto &a, const auto &b) {
        if (a.first < b.first)
            return true;
        if (b.first < a.first)
            return false;
        return name(a.second).compare(name(b.second), Qt::CaseInsensitive) < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i) {
        nodes[i] = keyed[i].second;
        nodes[i]->row = static_cast<int>(i);
    }
}

void TServersTreeModel::Rebuild()
{
    beginResetModel();
    m_overdue.clear();
    m_servers.clear();
    m_groups.clear();
    m_top.clear();
    for (const TFleet::TEntry &entry : m_fleet->Entries()) {
        auto node = std::make_unique<Node>();
        node->id = entry.Id;
        if (!entry.Server.Group.isEmpty()) {
            std::unique_ptr<Node> &group = m_groups[entry.Server.Group];
            if (!group) {
                group = std::make_unique<Node>();
                group->group = entry.Server.Group;
                m_top.push_back(group.get());
            }
            node->parent = group.get();
            group->children.push_back(node.get());
        } else {
            m_top.push_back(node.get());
        }
        m_servers[entry.Id] = std::move(node);
    }
    for (auto &[name, group] : m_groups)
        Order(group->children);
    Order(m_top);
    endResetModel();
    emit Rebuilt();
}

void TServersTreeModel::Reorder()
{
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<const Node *> nodes;
    nodes.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex &index : before)
        nodes.push_back(NodeOf(index));
    for (auto &[name, group] : m_groups)
        Order(group->children);
    Order(m_top);
    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i) {
        const Node *n = nodes[static_cast<size_t>(i)];
        after << (n ? createIndex(n->row, before.at(i).column(), const_cast<Node *>(n)) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
    // Every figure may have changed.
    if (!m_top.empty()) {
        emit dataChanged(index(0, 0), index(static_cast<int>(m_top.size()) - 1, colCount - 1));
        for (const auto &[name, group] : m_groups) {
            if (!group->children.empty())
                emit dataChanged(createIndex(0, 0, group->children.front()),
                                 createIndex(static_cast<int>(group->children.size()) - 1, colCount - 1, group->children.back()));
        }
    }
}

const TServersTreeModel::Node *TServersTreeModel::NodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<const Node *>(index.internalPointer()) : nullptr;
}

QModelIndex TServersTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= colCount || row < 0)
        return QModelIndex();
    const std::vector<Node *> &rows = parent.isValid() ? NodeOf(parent)->children : m_top;
    if (row >= static_cast<int>(rows.size()))
        return QModelIndex();
    return createIndex(row, column, rows[static_cast<size_t>(row)]);
}

QModelIndex TServersTreeModel::parent(const QModelIndex &child) const
{
    const Node *n = NodeOf(child);
    if (!n || !n->parent)
        return QModelIndex();
    return createIndex(n->parent->row, 0, n->parent);
}

int TServersTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_top.size());
    if (parent.column() != 0)
        return 0;
    return static_cast<int>(NodeOf(parent)->children.size());
}

int TServersTreeModel::columnCount(const QModelIndex &) const
{
    return colCount;
}

QVariant TServersTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    static const char *const titles[colCount] = {"Server", "State", "Version", "Processes", "Blocked", "Heads",
                                                 "Longest wait", "Summed wait", "Last read", "Took"};
    return section >= 0 && section < colCount ? QString::fromLatin1(titles[section]) : QVariant();
}

int TServersTreeModel::ServerId(const QModelIndex &index) const
{
    const Node *n = NodeOf(index);
    return n ? n->id : 0;
}

QString TServersTreeModel::Group(const QModelIndex &index) const
{
    const Node *n = NodeOf(index);
    return n && !n->id ? n->group : QString();
}

QModelIndex TServersTreeModel::IndexOfServer(int id, int column) const
{
    const auto it = m_servers.find(id);
    if (it == m_servers.end())
        return QModelIndex();
    return createIndex(it->second->row, column, it->second.get());
}

QModelIndex TServersTreeModel::IndexOfGroup(const QString &group) const
{
    const auto it = m_groups.find(group);
    if (it == m_groups.end())
        return QModelIndex();
    return createIndex(it->second->row, 0, it->second.get());
}

std::vector<int> TServersTreeModel::ServersOf(const QModelIndex &index) const
{
    const Node *n = NodeOf(index);
    std::vector<int> ids;
    if (!n)
        return ids;
    if (n->id)
        ids.push_back(n->id);
    for (const Node *c : n->children)
        ids.push_back(c->id);
    return ids;
}

QVariant TServersTreeModel::data(const QModelIndex &index, int role) const
{
    const Node *n = NodeOf(index);
    if (!n)
        return QVariant();
    if (role == Qt::TextAlignmentRole && index.column() >= colProcesses)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return n->id ? ServerData(*n, index.column(), role) : GroupData(*n, index.column(), role);
}

QVariant TServersTreeModel::ServerData(const Node &node, int column, int role) const
{
    const TFleet::TEntry *entry = m_fleet->Entry(node.id);
    if (!entry)
        return QVariant();
    const TFleetStatus &s = entry->Status;
    if (role == Qt::BackgroundRole) {
        const QColor colour = StateColor(s.State);
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    const bool overdue = m_overdue.contains(node.id);
    if (role == Qt::ToolTipRole) {
        if (column == colVersion)
            return plainTooltip(s.VersionText);
        if (column == colLastRead && s.LastRead.isValid())
            return QLocale().toString(s.LastRead.toLocalTime(), QLocale::LongFormat);
        QString text = FleetStateText(s.State) + QStringLiteral(": ") + s.Reason;
        if (overdue) {
            const QDateTime since = QDateTime::fromMSecsSinceEpoch(m_fleet->BusySince(node.id));
            text = QStringLiteral("reading: the server has not answered since %1 (%2 s); before: %3")
                       .arg(since.toLocalTime().toString(QStringLiteral("HH:mm:ss")))
                       .arg(since.secsTo(QDateTime::currentDateTime()))
                       .arg(text);
        }
        return plainTooltip(text);
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    const bool figures = s.HasFigures;
    switch (column) {
    case colServer: return entry->Server.Name;
    case colState: return FleetStateText(overdue ? TFleetState::Reading : s.State);
    case colVersion: return ServerTextLine(shortVersion(s.VersionText), 80);
    case colProcesses: return figures ? QVariant(s.Processes) : QVariant();
    case colBlocked: return figures ? QVariant(s.Blocked) : QVariant();
    case colHeads: return figures ? QVariant(s.Heads) : QVariant();
    case colLongestWait: return figures && s.Blocked > 0 ? QVariant(HumanWaitTime(s.LongestWait)) : QVariant();
    case colSummedWait: return figures && s.Blocked > 0 ? QVariant(HumanWaitTime(s.SummedWait)) : QVariant();
    case colLastRead: return s.LastRead.isValid() ? QVariant(s.LastRead.toLocalTime().toString(QStringLiteral("HH:mm:ss"))) : QVariant();
    case colTook: return s.LastRead.isValid() ? QVariant(QStringLiteral("%1 ms").arg(s.TookMs)) : QVariant();
    default: return QVariant();
    }
}

QVariant TServersTreeModel::GroupData(const Node &node, int column, int role) const
{
    int servers = 0, blocking = 0, processes = 0, blocked = 0, heads = 0;
    qint64 longest = 0, summed = 0;
    TUrgency most;
    TFleetState worst = TFleetState::Quiet;
    for (const Node *c : node.children) {
        const TFleet::TEntry *e = m_fleet->Entry(c->id);
        if (!e)
            continue;
        ++servers;
        const TFleetStatus &s = e->Status;
        if (urgencyOf(s) < most) {
            most = urgencyOf(s);
            worst = s.State;
        }
        blocking += s.State == TFleetState::Blocking;
        if (s.HasFigures) {
            processes += s.Processes;
            blocked += s.Blocked;
            heads += s.Heads;
            longest = std::max(longest, s.LongestWait);
            summed += s.SummedWait;
        }
    }
    if (role == Qt::BackgroundRole) {
        const QColor colour = servers ? StateColor(worst) : QColor();
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    if (role == Qt::FontRole && column == colServer) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::ToolTipRole && column == colState)
        return QStringLiteral("%1 of the %2 servers of the group blocking").arg(blocking).arg(servers);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (column) {
    case colServer: return node.group;
    case colState:
        return blocking ? QStringLiteral("%1 blocking").arg(blocking)
                        : QStringLiteral("%1 %2").arg(servers).arg(servers == 1 ? QStringLiteral("server") : QStringLiteral("servers"));
    case colProcesses: return processes;
    case colBlocked: return blocked;
    case colHeads: return heads;
    case colLongestWait: return blocked ? QVariant(HumanWaitTime(longest)) : QVariant();
    case colSummedWait: return blocked ? QVariant(HumanWaitTime(summed)) : QVariant();
    default: return QVariant();
    }
}
