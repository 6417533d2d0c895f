#pragma once

// What a kill did to the chain it headed: which of the processes that waited behind it went on, and
// who blocks the others now. Worked out from two readings of the process list: the one the kill was
// made from, and a later one.

#include <QHash>
#include <QString>

#include <vector>

namespace db {
class TDataSet;
}

// Who waits for whom in one reading: each listed process and the process it waits for (0: none;
// negative values and a process waiting for its own contexts count as none).
class TWaitGraph
{
public:
    static TWaitGraph Of(db::TDataSet *list);
    // spid: blocker (0 for none). Several rows of one process: the first that waits for another.
    static TWaitGraph FromPairs(const std::vector<std::pair<qint32, qint32>> &spidBlocked);

    bool Listed(qint32 spid) const { return m_blocker.contains(spid); }
    qint32 BlockerOf(qint32 spid) const { return m_blocker.value(spid, 0); }
    // Every process that waits behind spid, at any depth, each once.
    std::vector<qint32> WaitersBehind(qint32 spid) const;
    // Whether some listed process waits for spid.
    bool Blocks(qint32 spid) const { return m_children.contains(spid); }

private:
    QHash<qint32, qint32> m_blocker;
    QHash<qint32, std::vector<qint32>> m_children;
};

// Each row's spid and blocked value, in the list's order (its filter off).
std::vector<std::pair<qint32, qint32>> SpidBlockedPairs(db::TDataSet *list);
// The same as TWaitGraph::FromPairs(pairs).WaitersBehind(spid), cheaper for the chains of a level or two.
std::vector<qint32> WaitersBehind(const std::vector<std::pair<qint32, qint32>> &pairs, qint32 spid);

// The history's line on what the kills of killed (one kill, or the kills of one command) did to the
// processes that waited behind them (formerWaiters), as now stands:
//   "The chain of process №56 is cleared: 5 processes went on"
//   "Process №57 now blocks 3 of the processes that №56 blocked; 2 went on"
// Empty when nothing waited behind them.
QString ChainEffectText(const std::vector<qint32> &killed, const std::vector<qint32> &formerWaiters, const TWaitGraph &now);
