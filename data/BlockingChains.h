#pragma once

// The blocking chains of one reading of the process list, as a forest: heads of chains, cycles and
// blockers that the list does not show at the top, under each node the processes it blocks; and the
// figures of the reading that the Blocking page, the recording and the exports show (TChainFigures).
// Built from plain rows, so that it knows nothing of datasets or widgets.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <unordered_map>
#include <vector>

// What the chains need of one row of the process list (one execution context of one process).
struct TChainRow
{
    qint32 spid = 0;
    qint32 ecid = 0;
    qint32 blocked = 0;
    qint64 waittime = 0; // milliseconds
    qint32 dbid = 0;
    qint32 openTran = 0;
    QString lastwaittype;
    QString waitresource;
    QString loginame;
    QString hostname;
    QString programName;
    QString dbName;
    QString cmd;
    QString status;
    QDateTime lastBatch;
    QDateTime loginTime; // with the spid, the session: a spid taken by a new login is another session
};

struct TChainNode
{
    enum Kind {
        Head,       // blocks others and is blocked by no listed process
        Cycle,      // stands for a cycle of processes that block each other; its children are the members
        Unlisted,   // a blocker that the list does not show; its children are the rows it blocks
        Member,     // a process under another node
        Special,    // a negative blocked value: what the server says it waits for, no blocker
    };
    Kind kind = Member;
    qint32 spid = 0;       // Cycle: the lowest member's spid; Unlisted: the spid the rows name
    int row = -1;          // the process's first row in the input; -1 for Cycle and Unlisted
    int contexts = 0;      // rows (execution contexts) of the process
    qint32 blocker = 0;    // the process it waits for (not itself), 0 when none
    qint32 special = 0;    // its negative blocked value (-2, -3, -4), 0 when none
    bool inCycle = false;  // a member of a cycle (under its Cycle node)
    bool waitsForItself = false; // one of its contexts names its own spid, as a parallel query does
    bool idle = false;     // a head that sleeps with an open transaction: it waits for its client, not the server
    qint64 waittime = 0;   // the longest of its contexts, milliseconds
    int depth = 0;         // waits between it and the top: 0 at the top, 1 under a head
    int waiters = 0;       // processes waiting behind it, at every depth
    qint64 summedWait = 0; // the waits of every process behind it, summed, milliseconds
    qint64 oldestWait = 0; // the longest wait of a process behind it, milliseconds
    int parent = -1;       // node index, -1 at the top
    int indexInParent = 0; // its place among its parent's children (or among the roots)
    std::vector<int> children;
};

// The figures of one reading, counted once when the chains are built.
struct TChainFigures
{
    int processes = 0;     // processes of the reading (execution contexts folded)
    int blocked = 0;       // processes that wait for another process (a cycle's members among them)
    int heads = 0;         // heads of chains (cycles and unlisted blockers are no heads)
    int idleHeads = 0;     // heads that sleep with an open transaction
    int cycles = 0;
    int unlisted = 0;      // blockers that the list does not show
    int chains = 0;        // heads, cycles and unlisted blockers: the tops of chains
    int inChains = 0;      // listed processes that stand in a chain, blocked or blocking
    int deepestChain = 0;  // the most processes that wait one behind the other
    qint64 longestWait = 0; // of the processes blocked, milliseconds
    qint64 summedWait = 0;  // of the processes blocked, milliseconds
    // Processes that wait on something other than a process: a negative blocked value and no blocker.
    int waitingOnOther = 0;
    int orphanedDistributed = 0; // -2
    int deferredRecovery = 0;    // -3
    int latch = 0;               // -4
    int otherNegative = 0;       // a value the server never documented
};

class TBlockingChains
{
public:
    // Rows in the list's order. The tops of chains go by the wait they cause (summedWait), the most
    // harmful first, equal ones in the list's order; then the processes that wait on no process, in
    // the list's order. Children go by spid.
    static TBlockingChains Build(const std::vector<TChainRow> &rows);

    const std::vector<TChainNode> &Nodes() const { return m_nodes; }
    const std::vector<int> &Roots() const { return m_roots; }
    const TChainFigures &Figures() const { return m_figures; }
    int Chains() const { return m_figures.chains; }
    int Waiting() const { return m_figures.blocked; }
    qint64 LongestWait() const { return m_figures.longestWait; }
    // "No blocking", "3 chains, 17 processes waiting, longest wait 4 min 12 s", or either followed by
    // (or "No chains" and) "2 processes wait on something other than a process (orphaned distributed
    // transaction, latch)".
    QString Summary() const;
    // The heads of chains, the only processes that "Kill head blockers" ends, in the order of the top.
    std::vector<int> HeadNodes() const;
    // The node of a process, -1 when it stands in no chain and waits on no other thing.
    int NodeOfSpid(qint32 spid) const;
    // Whether a node is a listed process that stands in a chain (blocked or blocking).
    bool InChain(int node) const;

private:
    friend class TChainBuilder;

    std::vector<TChainNode> m_nodes;
    std::vector<int> m_roots;
    std::unordered_map<qint32, int> m_shownNodeOfSpid;
    TChainFigures m_figures;
};

// A wait in human units: "350 ms", "42 s", "1 min 38 s", "2 h 5 min", "3 d 4 h".
QString HumanWaitTime(qint64 milliseconds);
// What a negative blocked value means (-2, -3, -4); the number itself for one the server never documented.
QString SpecialBlockedText(qint32 blocked);
