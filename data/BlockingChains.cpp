#include "BlockingChains.h"

#include <algorithm>

namespace {

QString plural(qint64 n, const char *one, const char *many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

size_t at(int i)
{
    return static_cast<size_t>(i);
}

bool sleepsWithOpenTransaction(const TChainRow &r)
{
    return r.openTran > 0 && r.status.trimmed().compare(QLatin1String("sleeping"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString HumanWaitTime(qint64 ms)
{
    if (ms <= 0)
        return QStringLiteral("0 s");
    if (ms < 1000)
        return QString::number(ms) + QStringLiteral(" ms");
    const qint64 s = ms / 1000;
    if (s < 60)
        return QString::number(s) + QStringLiteral(" s");
    const qint64 min = s / 60;
    if (min < 60)
        return QString::number(min) + QStringLiteral(" min ") + QString::number(s % 60) + QStringLiteral(" s");
    const qint64 h = min / 60;
    if (h < 24)
        return QString::number(h) + QStringLiteral(" h ") + QString::number(min % 60) + QStringLiteral(" min");
    return QString::number(h / 24) + QStringLiteral(" d ") + QString::number(h % 24) + QStringLiteral(" h");
}

QString SpecialBlockedText(qint32 blocked)
{
    switch (blocked) {
    case -2: return QStringLiteral("orphaned distributed transaction (-2)");
    case -3: return QStringLiteral("deferred recovery transaction (-3)");
    case -4: return QStringLiteral("latch owner unknown (-4)");
    default: return QStringLiteral("blocked ") + QString::number(blocked);
    }
}

// The steps of one build, in order; each leaves what the next needs in the builder's members.
class TChainBuilder
{
public:
    TChainBuilder(const std::vector<TChainRow> &rows, TBlockingChains &chains)
        : m_rows(rows), m_c(chains), m_nodes(chains.m_nodes)
    {
    }

    void Run()
    {
        FoldContexts();
        LinkBlockers();
        FindCycles();
        PlaceProcesses();
        AttachChildren();
        OrderRoots();
        MeasureDepths();
        SumBehind();
        SumBehindCycleMembers();
        CountFigures();
    }

private:
    void FoldContexts();
    void LinkBlockers();
    void FindCycles();
    void CloseCycle(std::vector<int>::const_iterator from, std::vector<int>::const_iterator end);
    void PlaceProcesses();
    void AttachChildren();
    void OrderRoots();
    void MeasureDepths();
    void SumBehind();
    void SumBehindCycleMembers();
    void CountFigures();

    const std::vector<TChainRow> &m_rows;
    TBlockingChains &m_c;
    std::vector<TChainNode> &m_nodes;
    std::unordered_map<qint32, int> m_bySpid;
    std::vector<int> m_processNodes;   // in the list's order of their first row
    int m_processCount = 0;
    std::vector<int> m_blockerNode;    // per process: the node of its blocker, -1 for none
    std::vector<char> m_blocksSomeone; // per process
    std::vector<char> m_inNoChain;     // per process: neither blocked nor blocking nor waiting on another thing
    std::vector<int> m_preorder;       // every node under the roots, parents before children
};

// One node per process; its contexts fold into it.
void TChainBuilder::FoldContexts()
{
    m_bySpid.reserve(m_rows.size() * 2 + 1);
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        const TChainRow &r = m_rows[at(i)];
        auto [it, added] = m_bySpid.try_emplace(r.spid, static_cast<int>(m_nodes.size()));
        if (added) {
            TChainNode n;
            n.spid = r.spid;
            n.row = i;
            m_nodes.push_back(n);
            m_processNodes.push_back(it->second);
        }
        TChainNode &n = m_nodes[at(it->second)];
        ++n.contexts;
        n.waittime = std::max(n.waittime, r.waittime);
        if (r.blocked == r.spid)
            n.waitsForItself = true;
        else if (r.blocked > 0 && n.blocker == 0)
            n.blocker = r.blocked;
        else if (r.blocked < 0 && n.special == 0)
            n.special = r.blocked;
    }
    m_processCount = static_cast<int>(m_nodes.size());
}

// Blockers that the list does not show get a node of their own, once each.
void TChainBuilder::LinkBlockers()
{
    std::unordered_map<qint32, int> unlisted;
    m_blockerNode.assign(at(m_processCount), -1);
    m_blocksSomeone.assign(at(m_processCount), 0);
    for (int i = 0; i < m_processCount; ++i) {
        const qint32 b = m_nodes[at(i)].blocker;
        if (b == 0)
            continue;
        const auto found = m_bySpid.find(b);
        if (found != m_bySpid.end()) {
            m_blockerNode[at(i)] = found->second;
            m_blocksSomeone[at(found->second)] = 1;
            continue;
        }
        auto [u, added] = unlisted.try_emplace(b, static_cast<int>(m_nodes.size()));
        if (added) {
            TChainNode n;
            n.kind = TChainNode::Unlisted;
            n.spid = b;
            m_nodes.push_back(n);
        }
        m_blockerNode[at(i)] = u->second;
    }
}

// Following each process's blocker is a walk in a graph where every node has at most one way out,
// so each walk ends at the top, at a node seen before, or goes round. Each node is entered once
// overall: linear in the number of processes, and no recursion however long a chain.
void TChainBuilder::FindCycles()
{
    std::vector<char> state(at(m_processCount), 0); // 0 new, 1 on this walk, 2 done
    std::vector<int> walk;
    for (int start = 0; start < m_processCount; ++start) {
        if (state[at(start)] != 0)
            continue;
        walk.clear();
        int node = start;
        while (node >= 0 && node < m_processCount && state[at(node)] == 0) {
            state[at(node)] = 1;
            walk.push_back(node);
            node = m_blockerNode[at(node)];
        }
        if (node >= 0 && node < m_processCount && state[at(node)] == 1)
            CloseCycle(std::find(walk.cbegin(), walk.cend(), node), walk.cend()); // from node to the walk's end
        for (int w : walk)
            state[at(w)] = 2;
    }
}

void TChainBuilder::CloseCycle(std::vector<int>::const_iterator from, std::vector<int>::const_iterator end)
{
    TChainNode cycle;
    cycle.kind = TChainNode::Cycle;
    cycle.spid = m_nodes[at(*from)].spid;
    const int cycleIndex = static_cast<int>(m_nodes.size());
    for (auto it = from; it != end; ++it) {
        TChainNode &member = m_nodes[at(*it)];
        cycle.spid = std::min(cycle.spid, member.spid);
        member.inCycle = true;
        member.parent = cycleIndex;
    }
    m_nodes.push_back(cycle);
}

// A member of a cycle hangs under its cycle node; every other blocked process under its blocker.
void TChainBuilder::PlaceProcesses()
{
    m_inNoChain.assign(at(m_processCount), 0);
    for (int i = 0; i < m_processCount; ++i) {
        TChainNode &n = m_nodes[at(i)];
        if (n.inCycle)
            continue;
        if (m_blockerNode[at(i)] >= 0)
            n.parent = m_blockerNode[at(i)];
        else if (m_blocksSomeone[at(i)])
            n.kind = TChainNode::Head;
        else if (n.special != 0)
            n.kind = TChainNode::Special;
        else
            m_inNoChain[at(i)] = 1;
    }
}

void TChainBuilder::AttachChildren()
{
    std::vector<std::pair<qint32, int>> order; // children by spid
    for (int i = 0; i < static_cast<int>(m_nodes.size()); ++i) {
        if (m_nodes[at(i)].parent >= 0)
            order.emplace_back(m_nodes[at(i)].spid, i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[spid, i] : order) {
        TChainNode &n = m_nodes[at(i)];
        TChainNode &p = m_nodes[at(n.parent)];
        n.indexInParent = static_cast<int>(p.children.size());
        p.children.push_back(i);
    }
}

// The top before the sums are known: heads in the list's order, then cycles and unlisted blockers by
// spid, then the processes that wait on something that is no process. SumBehind orders the chains.
void TChainBuilder::OrderRoots()
{
    std::vector<int> &roots = m_c.m_roots;
    std::vector<int> specials;
    for (int i : m_processNodes) {
        const TChainNode &n = m_nodes[at(i)];
        if (n.kind == TChainNode::Head)
            roots.push_back(i);
        else if (n.kind == TChainNode::Special)
            specials.push_back(i);
    }
    const size_t heads = roots.size();
    for (int i = m_processCount; i < static_cast<int>(m_nodes.size()); ++i)
        roots.push_back(i);
    std::stable_sort(roots.begin() + static_cast<std::ptrdiff_t>(heads), roots.end(),
                     [this](int a, int b) { return m_nodes[at(a)].spid < m_nodes[at(b)].spid; });
    m_c.m_figures.chains = static_cast<int>(roots.size());
    roots.insert(roots.end(), specials.begin(), specials.end());
}

// Parents before children, without recursion, each node's depth from its parent's.
void TChainBuilder::MeasureDepths()
{
    m_preorder.reserve(m_nodes.size());
    std::vector<int> stack(m_c.m_roots.rbegin(), m_c.m_roots.rend());
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        m_preorder.push_back(i);
        const TChainNode &n = m_nodes[at(i)];
        for (auto ch = n.children.rbegin(); ch != n.children.rend(); ++ch) {
            m_nodes[at(*ch)].depth = n.depth + 1;
            stack.push_back(*ch);
        }
    }
}

// Waiters, summed and oldest wait behind each node: children before parents. Then the chains at the
// top in the order of the harm they do.
void TChainBuilder::SumBehind()
{
    for (auto it = m_preorder.rbegin(); it != m_preorder.rend(); ++it) {
        TChainNode &n = m_nodes[at(*it)];
        for (int chIndex : n.children) {
            const TChainNode &ch = m_nodes[at(chIndex)];
            const bool process = ch.row >= 0;
            n.waiters += ch.waiters + (process ? 1 : 0);
            n.summedWait += ch.summedWait + (process ? ch.waittime : 0);
            n.oldestWait = std::max({n.oldestWait, ch.oldestWait, process ? ch.waittime : 0});
        }
    }
    std::vector<int> &roots = m_c.m_roots;
    const auto chainsEnd = roots.begin() + m_c.m_figures.chains;
    std::stable_sort(roots.begin(), chainsEnd,
                     [this](int a, int b) { return m_nodes[at(a)].summedWait > m_nodes[at(b)].summedWait; });
    for (int i = 0; i < static_cast<int>(roots.size()); ++i)
        m_nodes[at(roots[at(i)])].indexInParent = i;
}

// A cycle's members all wait: behind each stands the whole cycle but itself.
void TChainBuilder::SumBehindCycleMembers()
{
    for (int root : m_c.m_roots) {
        const TChainNode &cycle = m_nodes[at(root)];
        if (cycle.kind != TChainNode::Cycle)
            continue;
        qint64 subtreesOldest = 0;
        qint64 first = 0;  // the two longest waits among the members
        qint64 second = 0;
        for (int m : cycle.children) {
            const TChainNode &member = m_nodes[at(m)];
            subtreesOldest = std::max(subtreesOldest, member.oldestWait);
            second = std::max(second, std::min(first, member.waittime));
            first = std::max(first, member.waittime);
        }
        for (int m : cycle.children) {
            TChainNode &member = m_nodes[at(m)];
            member.waiters = cycle.waiters - 1;
            member.summedWait = cycle.summedWait - member.waittime;
            member.oldestWait = std::max(subtreesOldest, member.waittime == first ? second : first);
        }
    }
}

void TChainBuilder::CountFigures()
{
    TChainFigures &f = m_c.m_figures;
    f.processes = m_processCount;
    for (int i = 0; i < m_processCount; ++i) {
        TChainNode &n = m_nodes[at(i)];
        if (!m_inNoChain[at(i)])
            m_c.m_shownNodeOfSpid.emplace(n.spid, i);
        if (n.blocker != 0 || n.kind == TChainNode::Head)
            ++f.inChains;
        if (n.blocker != 0) {
            ++f.blocked;
            f.longestWait = std::max(f.longestWait, n.waittime);
            f.summedWait += n.waittime;
            f.deepestChain = std::max(f.deepestChain, n.depth);
        } else if (n.special != 0) {
            ++f.waitingOnOther;
            ++(n.special == -2 ? f.orphanedDistributed : n.special == -3 ? f.deferredRecovery : n.special == -4 ? f.latch : f.otherNegative);
        }
        if (n.kind == TChainNode::Head) {
            ++f.heads;
            n.idle = sleepsWithOpenTransaction(m_rows[at(n.row)]);
            f.idleHeads += n.idle ? 1 : 0;
        }
    }
    for (int i = m_processCount; i < static_cast<int>(m_nodes.size()); ++i)
        ++(m_nodes[at(i)].kind == TChainNode::Cycle ? f.cycles : f.unlisted);
}

TBlockingChains TBlockingChains::Build(const std::vector<TChainRow> &rows)
{
    TBlockingChains c;
    TChainBuilder(rows, c).Run();
    return c;
}

QString TBlockingChains::Summary() const
{
    const TChainFigures &f = m_figures;
    if (f.chains == 0 && f.waitingOnOther == 0)
        return QStringLiteral("No blocking");
    QString text = f.chains == 0 ? QStringLiteral("No chains")
                                 : plural(f.chains, "chain", "chains") + QStringLiteral(", ") + plural(f.blocked, "process", "processes")
            + QStringLiteral(" waiting, longest wait ") + HumanWaitTime(f.longestWait);
    if (f.waitingOnOther == 0)
        return text;
    QStringList what;
    if (f.orphanedDistributed > 0)
        what << QStringLiteral("orphaned distributed transaction");
    if (f.deferredRecovery > 0)
        what << QStringLiteral("deferred recovery transaction");
    if (f.latch > 0)
        what << QStringLiteral("latch");
    if (f.otherNegative > 0)
        what << QStringLiteral("undocumented blocked value");
    return text + QStringLiteral("; ") + plural(f.waitingOnOther, "process waits", "processes wait")
        + QStringLiteral(" on something other than a process (") + what.join(QStringLiteral(", ")) + QLatin1Char(')');
}

std::vector<int> TBlockingChains::HeadNodes() const
{
    std::vector<int> heads;
    for (int r : m_roots) {
        if (m_nodes[at(r)].kind == TChainNode::Head)
            heads.push_back(r);
    }
    return heads;
}

int TBlockingChains::NodeOfSpid(qint32 spid) const
{
    const auto found = m_shownNodeOfSpid.find(spid);
    return found == m_shownNodeOfSpid.end() ? -1 : found->second;
}

bool TBlockingChains::InChain(int node) const
{
    if (node < 0 || node >= static_cast<int>(m_nodes.size()))
        return false;
    const TChainNode &n = m_nodes[at(node)];
    return n.row >= 0 && (n.blocker != 0 || n.kind == TChainNode::Head);
}
