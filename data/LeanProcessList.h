#pragma once

// The process list as a watcher reads it, every few seconds, of many servers at once: only what the
// blocking chains and their figures need, and none of the fixed-width columns' blank padding. The
// grid's process statement sends every column of every process, padded to its full width (2.2 KB a
// row, 72 MB for 32,767 processes); this one sends the number of processes of each status and the
// rows of the processes that stand in a chain (blocked, blocking, or waiting for what the server names
// by a negative number), their text trimmed by the server. It reads no lock table, so one statement
// serves every generation, and it takes no lock of its own.
//
// Shared by the Servers page and the headless exporter; widget-free.

#include "BlockingChains.h"

#include <QString>

#include <utility>
#include <vector>

namespace db {
class TMSConnection;
}

// What a watching session learns of its server once, after its login.
struct TWatchedServer
{
    QString VersionText;  // @@version as the server words it
    QString ServerName;   // @@servername; empty where the server has none set
    int MajorVersion = 0; // from the login (8: SQL Server 2000; 9 and later have the lock view)
};

// One reading.
struct TLeanReading
{
    int Processes = 0; // processes listed (their execution context 0)
    // Processes by status ("sleeping", "runnable", ...), as the server words it, in the server's order.
    std::vector<std::pair<QString, int>> Statuses;
    // Every row (execution context) of every process that stands in a chain, with the columns that
    // the chains read (TChainRow), in the server's order.
    std::vector<TChainRow> ChainRows;
};

// The two statements of a reading, as they reach the server.
QString LeanStatusStatement();
QString LeanChainStatement();

// What a watching session sets and asks once, after its login: it gives way in a deadlock
// (DEADLOCK_PRIORITY LOW) and waits for no lock longer than lockTimeoutMs, then reads the server's
// name and version. On servers with the lock view (2005 and later), where the process table shows a
// login without VIEW SERVER STATE its own session only, it also asks for that right, so that such a
// login fails here with the server's own refusal (errors 300 and 297) instead of reading an idle server.
// Raises the connection's errors.
TWatchedServer PrepareWatchingSession(db::TMSConnection &connection, int lockTimeoutMs);

// One reading on an open connection. Raises the connection's errors.
TLeanReading ReadLeanProcessList(db::TMSConnection &connection);
