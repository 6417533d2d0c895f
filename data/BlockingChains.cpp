#include "BlockingChains.h"

#include <algorithm>
#include <unordered_map>

namespace {

QString plural(qint64 n, const char *one, const char *many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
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
        return QStringLiteral("%1 min %2 s").arg(min).arg(s % 60);
    const qint64 h = min / 60;
    if (h < 24)
        return QStringLiteral("%1 h %2 min").arg(h).arg(min % 60);
    return QStringLiteral("%1 d %2 h").arg(h / 24).arg(h % 24);
}

QString SpecialBlockedText(qint32 blocked)
{
    switch (blocked) {
    case -2: return QStringLiteral("orphaned distributed transaction (-2)");
    case -3: return QStringLiteral("deferred recovery transaction (-3)");
    case -4: return QStringLiteral("latch owner unknown (-4)");
    default: return QStringLiteral("blocked %1").arg(blocked);
    }
}

TBlockingChains TBlockingChains::Build(const std::vector<TChainRow> &rows)
{
    TBlockingChains c;
    std::vector<TChainNode> &nodes = c.m_nodes;
    std::unordered_map<qint32, int> bySpid;
    bySpid.reserve(rows.size() * 2 + 1);

    // One node per process; its contexts fold into it.
    std::vector<int> processNodes;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const TChainRow &r = rows[static_cast<size_t>(i)];
        auto [it, added] = bySpid.try_emplace(r.spid, static_cast<int>(nodes.size()));
        if (added) {
            TChainNode n;
            n.spid = r.spid;
            n.row = i;
            nodes.push_back(n);
            processNodes.push_back(it->second);
        }
        TChainNode &n = nodes[static_cast<size_t>(it->second)];
        ++n.contexts;
        n.waittime = std::max(n.waittime, r.waittime);
        if (r.blocked == r.spid)
            n.waitsForItself = true;
        else if (r.blocked > 0 && n.blocker == 0)
            n.blocker = r.blocked;
        else if (r.blocked < 0 && n.special == 0)
            n.special = r.blocked;
    }
    const int processCount = static_cast<int>(nodes.size());

    // Blockers that the list does not show get a node of their own, once each.
    std::unordered_map<qint32, int> unlisted;
    std::vector<int> blockerNode(static_cast<size_t>(processCount), -1);
    std::vector<char> blocksSomeone(static_cast<size_t>(processCount), 0);
    for (int i = 0; i < processCount; ++i) {
        const qint32 b = nodes[static_cast<size_t>(i)].blocker;
        if (b == 0)
            continue;
        const auto found = bySpid.find(b);
        int target;
        if (found != bySpid.end()) {
            target = found->second;
            blocksSomeone[static_cast<size_t>(target)] = 1;
        } else {
            auto [u, added] = unlisted.try_emplace(b, static_cast<int>(nodes.size()));
            if (added) {
                TChainNode n;
                n.kind = TChainNode::Unlisted;
                n.spid = b;
                nodes.push_back(n);
            }
            target = u->second;
        }
        blockerNode[static_cast<size_t>(i)] = target;
    }

    // Cycles: following each process's blocker is a walk in a graph where every node has at most one
    // way out, so each walk ends at the top, at a node seen before, or goes round. Each node is
    // entered once overall: linear in the number of processes, and no recursion however long a chain.
    std::vector<char> state(static_cast<size_t>(processCount), 0); // 0 new, 1 on the walk, 2 done
    std::vector<int> walk;
    for (int start = 0; start < processCount; ++start) {
        if (state[static_cast<size_t>(start)] != 0)
            continue;
        walk.clear();
        int at = start;
        while (at >= 0 && at < processCount && state[static_cast<size_t>(at)] == 0) {
            state[static_cast<size_t>(at)] = 1;
            walk.push_back(at);
            at = blockerNode[static_cast<size_t>(at)];
        }
        if (at >= 0 && at < processCount && state[static_cast<size_t>(at)] == 1) {
            // at is on this walk: from it to the walk's end is a cycle.
            const auto from = std::find(walk.begin(), walk.end(), at);
            TChainNode cycle;
            cycle.kind = TChainNode::Cycle;
            cycle.spid = nodes[static_cast<size_t>(at)].spid;
            const int cycleIndex = static_cast<int>(nodes.size());
            for (auto it = from; it != walk.end(); ++it) {
                cycle.spid = std::min(cycle.spid, nodes[static_cast<size_t>(*it)].spid);
                nodes[static_cast<size_t>(*it)].inCycle = true;
            }
            std::vector<int> members(from, walk.end());
            nodes.push_back(cycle);
            for (int m : members)
                nodes[static_cast<size_t>(m)].parent = cycleIndex;
        }
        for (int w : walk)
            state[static_cast<size_t>(w)] = 2;
    }

    // Parents: a member of a cycle hangs under its cycle node; every other blocked process under its blocker.
    for (int i = 0; i < processCount; ++i) {
        TChainNode &n = nodes[static_cast<size_t>(i)];
        if (n.inCycle)
            continue;
        if (blockerNode[static_cast<size_t>(i)] >= 0) {
            n.parent = blockerNode[static_cast<size_t>(i)];
        } else if (blocksSomeone[static_cast<size_t>(i)]) {
            n.kind = TChainNode::Head;
        } else if (n.special != 0) {
            n.kind = TChainNode::Special;
        } else {
            n.parent = -2; // stands in no chain
        }
    }
    std::vector<std::pair<qint32, int>> order; // children by spid
    for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
        if (nodes[static_cast<size_t>(i)].parent >= 0)
            order.emplace_back(nodes[static_cast<size_t>(i)].spid, i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[spid, i] : order) {
        TChainNode &n = nodes[static_cast<size_t>(i)];
        TChainNode &p = nodes[static_cast<size_t>(n.parent)];
        n.indexInParent = static_cast<int>(p.children.size());
        p.children.push_back(i);
    }

    // The top: chains (heads, cycles, unlisted blockers) in the list's order of their first process,
    // then the processes that wait on something that is no process.
    std::vector<int> chainRoots;
    std::vector<int> specials;
    for (int i : processNodes) {
        const TChainNode &n = nodes[static_cast<size_t>(i)];
        if (n.kind == TChainNode::Head)
            chainRoots.push_back(i);
        else if (n.kind == TChainNode::Special && n.parent == -1)
            specials.push_back(i);
    }
    for (int i = processCount; i < static_cast<int>(nodes.size()); ++i)
        chainRoots.push_back(i);
    std::stable_sort(chainRoots.begin() + static_cast<std::ptrdiff_t>(std::count_if(chainRoots.begin(), chainRoots.end(),
                                                                                     [processCount](int i) { return i < processCount; })),
                     chainRoots.end(), [&](int a, int b) { return nodes[static_cast<size_t>(a)].spid < nodes[static_cast<size_t>(b)].spid; });
    c.m_chains = static_cast<int>(chainRoots.size());
    c.m_roots = chainRoots;
    c.m_roots.insert(c.m_roots.end(), specials.begin(), specials.end());
    for (int i = 0; i < static_cast<int>(c.m_roots.size()); ++i)
        nodes[static_cast<size_t>(c.m_roots[static_cast<size_t>(i)])].indexInParent = i;
    for (TChainNode &n : nodes) {
        if (n.parent == -2)
            n.parent = -1;
    }

    // Waiters behind each node, at every depth: children before parents, without recursion.
    std::vector<int> stack(c.m_roots.begin(), c.m_roots.end());
    std::vector<int> preorder;
    preorder.reserve(nodes.size());
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        preorder.push_back(i);
        for (int ch : nodes[static_cast<size_t>(i)].children)
            stack.push_back(ch);
    }
    for (auto it = preorder.rbegin(); it != preorder.rend(); ++it) {
        TChainNode &n = nodes[static_cast<size_t>(*it)];
        int sum = 0;
        for (int ch : n.children)
            sum += nodes[static_cast<size_t>(ch)].waiters + (nodes[static_cast<size_t>(ch)].row >= 0 ? 1 : 0);
        n.waiters = sum;
    }
    // A cycle's members all wait: each counts the whole cycle behind it but itself.
    for (int root : c.m_roots) {
        TChainNode &r = nodes[static_cast<size_t>(root)];
        if (r.kind != TChainNode::Cycle)
            continue;
        for (int m : r.children)
            nodes[static_cast<size_t>(m)].waiters = r.waiters - 1;
    }

    for (int i = 0; i < processCount; ++i) {
        const TChainNode &n = nodes[static_cast<size_t>(i)];
        if (n.blocker != 0) {
            ++c.m_waiting;
            c.m_longestWait = std::max(c.m_longestWait, n.waittime);
        }
    }
    return c;
}

QString TBlockingChains::Summary() const
{
    if (m_chains == 0)
        return QStringLiteral("No blocking");
    return plural(m_chains, "chain", "chains") + QStringLiteral(", ") + plural(m_waiting, "process", "processes")
        + QStringLiteral(" waiting, longest wait ") + HumanWaitTime(m_longestWait);
}

std::vector<int> TBlockingChains::HeadNodes() const
{
    std::vector<int> heads;
    for (int r : m_roots) {
        if (m_nodes[static_cast<size_t>(r)].kind == TChainNode::Head)
            heads.push_back(r);
    }
    return heads;
}

int TBlockingChains::NodeOfSpid(qint32 spid) const
{
    for (int i = 0; i < static_cast<int>(m_nodes.size()); ++i) {
        const TChainNode &n = m_nodes[static_cast<size_t>(i)];
        if (n.row >= 0 && n.spid == spid && (n.parent >= 0 || n.kind == TChainNode::Head || n.kind == TChainNode::Special))
            return i;
    }
    return -1;
}
