#include "ReadingBuilder.h"

#include <QHash>

#include <algorithm>
#include <unordered_map>

namespace {

THeadFigures::Kind headKind(TChainNode::Kind kind)
{
    switch (kind) {
    case TChainNode::Cycle: return THeadFigures::Cycle;
    case TChainNode::Unlisted: return THeadFigures::Unlisted;
    default: return THeadFigures::Head;
    }
}

// The row that stands for a top: a head's own, a cycle's lowest member's, none for an unlisted blocker.
const TChainRow *rowOfTop(const TBlockingChains &chains, const TChainNode &top, const std::vector<TChainRow> &rows)
{
    if (top.row >= 0)
        return &rows[size_t(top.row)];
    if (top.kind == TChainNode::Cycle) {
        for (int m : top.children) {
            const TChainNode &member = chains.Nodes()[size_t(m)];
            if (member.spid == top.spid && member.row >= 0)
                return &rows[size_t(member.row)];
        }
    }
    return nullptr;
}

THeadFigures headOf(const TBlockingChains &chains, int top, const std::vector<TChainRow> &rows)
{
    const TChainNode &n = chains.Nodes()[size_t(top)];
    THeadFigures h;
    h.kind = headKind(n.kind);
    h.spid = n.spid;
    h.waiting = n.waiters;
    h.longestWaitMs = n.oldestWait;
    h.summedWaitMs = n.summedWait;
    if (const TChainRow *r = rowOfTop(chains, n, rows)) {
        h.loginTime = r->loginTime;
        h.login = r->loginame;
        h.host = r->hostname;
        h.program = r->programName;
        h.database = r->dbName;
        h.status = r->status;
        h.openTran = r->openTran;
    }
    return h;
}

// The rows to keep: every context of each process in a chain, the tops first, then level by level.
void keepRows(TReading &reading, const TBlockingChains &chains, const std::vector<TChainRow> &rows)
{
    std::unordered_multimap<qint32, int> rowsOfSpid;
    rowsOfSpid.reserve(rows.size());
    for (int i = 0; i < int(rows.size()); ++i)
        rowsOfSpid.emplace(rows[size_t(i)].spid, i);
    std::vector<std::pair<int, qint32>> pending; // node, spid of its top
    for (int r : chains.Roots()) {
        const TChainNode &n = chains.Nodes()[size_t(r)];
        if (n.kind != TChainNode::Special)
            pending.emplace_back(r, n.spid);
    }
    int total = 0;
    for (size_t i = 0; i < pending.size(); ++i) {
        const auto [node, top] = pending[i];
        const TChainNode &n = chains.Nodes()[size_t(node)];
        if (n.row >= 0) {
            std::vector<int> own;
            const auto range = rowsOfSpid.equal_range(n.spid);
            for (auto it = range.first; it != range.second; ++it)
                own.push_back(it->second);
            std::sort(own.begin(), own.end());
            for (int row : own) {
                ++total;
                if (int(reading.rows.size()) < TReading::kMaxRows) {
                    reading.rows.push_back(rows[size_t(row)]);
                    reading.rowHeads.push_back(top);
                }
            }
        }
        for (int ch : n.children)
            pending.emplace_back(ch, top);
    }
    reading.rowsLeftOut = total - int(reading.rows.size());
}

} // namespace

void CountProcesses(TReadingFigures &figures, const std::vector<TChainRow> &allRows)
{
    QHash<qint32, bool> seen;
    seen.reserve(qsizetype(allRows.size()));
    QHash<QString, int> byStatus;
    for (const TChainRow &r : allRows) {
        if (seen.contains(r.spid))
            continue;
        seen.insert(r.spid, true);
        ++byStatus[r.status];
    }
    figures.processes = int(seen.size());
    figures.statuses.clear();
    for (auto it = byStatus.cbegin(); it != byStatus.cend(); ++it)
        figures.statuses.push_back({it.key(), it.value()});
    std::sort(figures.statuses.begin(), figures.statuses.end(), [](const TStatusCount &a, const TStatusCount &b) {
        return a.processes != b.processes ? a.processes > b.processes : a.status < b.status;
    });
}

void FillChains(TReading &reading, const std::vector<TChainRow> &rows)
{
    FillChains(reading, rows, TBlockingChains::Build(rows));
}

void FillChains(TReading &reading, const std::vector<TChainRow> &rows, const TBlockingChains &chains)
{
    const TChainFigures &c = chains.Figures();
    TReadingFigures &f = reading.figures;
    f.blocked = c.blocked;
    f.heads = c.heads;
    f.idleHeads = c.idleHeads;
    f.cycles = c.cycles;
    f.deepestChain = c.deepestChain;
    f.longestWaitMs = c.longestWait;
    f.summedWaitMs = c.summedWait;
    reading.heads.clear();
    reading.rows.clear();
    reading.rowHeads.clear();
    // The tops come most harmful first.
    for (int r : chains.Roots()) {
        if (chains.Nodes()[size_t(r)].kind != TChainNode::Special)
            reading.heads.push_back(headOf(chains, r, rows));
    }
    keepRows(reading, chains, rows);
}
