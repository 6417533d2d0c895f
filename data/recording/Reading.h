#pragma once

// One reading of a server's process list as the recording keeps it: when it was made, of which
// server, what it cost, its figures, the heads of its chains and the rows of the processes that
// stand in a chain. Plain values, made on any thread and handed to TRecorder.

#include "data/BlockingChains.h"

#include <QDateTime>
#include <QString>

#include <vector>

// The server as the user named it (a name, "host,port" or "host\instance", as the login took it)
// and as it names itself. Readings of one name and one @@servername are one server's.
struct TServerIdentity
{
    QString name;
    QString serverName; // @@servername; empty where it is not known
    QString version;    // @@version's first line, as the status bar shows it; empty where not known

    bool operator==(const TServerIdentity &o) const { return name == o.name && serverName == o.serverName; }
};

// Who made a reading: the window's own connection, or the Servers page's watch of the server. Both
// may read one server at once, under one name; their readings are that server's, taken in the order
// they were made, and its episodes are one set, whichever watcher saw them.
enum class TReadingSource { Window, Fleet };

struct TStatusCount
{
    QString status; // as the server spells it: "sleeping", "runnable", "suspended", ...
    int processes = 0;
};

// What one reading says of the server as a whole.
struct TReadingFigures
{
    int processes = 0;            // distinct spids
    std::vector<TStatusCount> statuses; // most frequent first
    int blocked = 0;              // processes waiting for another
    int heads = 0;                // heads of chains
    int idleHeads = 0;            // heads that sleep with a transaction open
    int cycles = 0;
    int deepestChain = 0;         // the most processes that wait one behind the other
    qint64 longestWaitMs = 0;
    qint64 summedWaitMs = 0;      // every waiting process's wait, added up
};

// The top of one chain: a head, a cycle (by its lowest member) or a blocker the list does not show.
struct THeadFigures
{
    enum Kind { Head, Cycle, Unlisted };
    Kind kind = Head;
    qint32 spid = 0;
    QDateTime loginTime;          // invalid for an unlisted blocker
    QString login;
    QString host;
    QString program;
    QString database;
    QString status;
    qint32 openTran = 0;
    int waiting = 0;              // processes behind it, at every depth
    qint64 longestWaitMs = 0;     // the longest wait behind it
    qint64 summedWaitMs = 0;      // the waits behind it, added up
};

// Whether two of the server's dates and times are the same as written (the server gives them without a
// zone; one side may have read them as local time, the other not).
inline bool SameServerTime(const QDateTime &a, const QDateTime &b)
{
    return a.isValid() == b.isValid() && (!a.isValid() || (a.date() == b.date() && a.time() == b.time()));
}

struct TReading
{
    TServerIdentity server;
    TReadingSource source = TReadingSource::Window;
    QDateTime utc;                // the system's clock when the reading was made (UTC)
    int utcOffsetSeconds = 0;     // the local zone's offset then
    qint64 steadyMs = 0;          // SteadyMilliseconds() when it was made (data/KillRecord.h)
    int intervalMs = 0;           // the refresh interval in effect; 0 for a reading asked for by hand
    qint64 tookMs = 0;            // how long the statement took: the monitor's own cost
    TReadingFigures figures;
    std::vector<THeadFigures> heads;
    // The rows of processes in chains, heads first and then level by level, at most kMaxRows; the
    // rest are only counted.
    std::vector<TChainRow> rows;
    std::vector<qint32> rowHeads; // for each row, the spid of the top of its chain (THeadFigures::spid)
    int rowsLeftOut = 0;

    static constexpr int kMaxRows = 2000;
};
