#pragma once

// The blocking chains of one reading of the process list, as a forest: heads of chains, cycles and
// blockers that the list does not show at the top, under each node the processes it blocks. Built
// from plain rows, so that it knows nothing of datasets or widgets.

#include <QDateTime>
#include <QString>

#include <cstdint>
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
    qint32 special = 0;    // the negative blocked value of a Special node
    bool inCycle = false;  // a member of a cycle (under its Cycle node)
    bool waitsForItself = false; // one of its contexts names its own spid, as a parallel query does
    qint64 waittime = 0;   // the longest of its contexts
    int waiters = 0;       // processes waiting behind it, at every depth
    int parent = -1;       // node index, -1 at the top
    int indexInParent = 0; // its place among its parent's children (or among the roots)
    std::vector<int> children;
};

class TBlockingChains
{
public:
    // Rows in the list's order; processes keep the order of their first row, children go by spid.
    static TBlockingChains Build(const std::vector<TChainRow> &rows);

    const std::vector<TChainNode> &Nodes() const { return m_nodes; }
    const std::vector<int> &Roots() const { return m_roots; }
    int Chains() const { return m_chains; }
    int Waiting() const { return m_waiting; }
    qint64 LongestWait() const { return m_longestWait; }
    // "No blocking", or "3 chains, 17 processes waiting, longest wait 4 min 12 s".
    QString Summary() const;
    // The heads of chains, the only processes that "Kill head blockers" ends, in the order of the top.
    std::vector<int> HeadNodes() const;
    // The node of a process, -1 when it stands in no chain.
    int NodeOfSpid(qint32 spid) const;

private:
    std::vector<TChainNode> m_nodes;
    std::vector<int> m_roots;
    int m_chains = 0;
    int m_waiting = 0;
    qint64 m_longestWait = 0;
};

// A wait in human units: "350 ms", "42 s", "1 min 38 s", "2 h 5 min", "3 d 4 h".
QString HumanWaitTime(qint64 milliseconds);
// What a negative blocked value means (-2, -3, -4); the number itself for one the server never documented.
QString SpecialBlockedText(qint32 blocked);
