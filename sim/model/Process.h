#pragma once

// One row of the server's process table: one execution context of one process.

#include "sim/values/Value.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// What DBCC INPUTBUFFER reports for a process: the kind of its last request and its text.
struct InputBuffer
{
    std::u16string eventType = u"No Event"; // "Language Event", "RPC Event" or "No Event"
    int parameters = 0;                      // 0: the text itself; 1..n: a parameter of an RPC
    std::u16string eventInfo;
};

// The texts and bytes a row of sysprocesses shows are shared with the rows: a reading of the
// process list takes them without a copy.
struct Process
{
    enum class Origin {
        System,     // the server's own background processes
        Connection, // a real client connection
        Synthetic,  // made up by a scenario or by --generate
    };
    Origin origin = Origin::Synthetic;

    int spid = 0;
    int kpid = 0;
    int blocked = 0;
    SharedBytes waittype{0, 0};
    int64_t waittime = 0;
    SharedText lastwaittype;
    SharedText waitresource;
    int dbid = 1;
    int uid = 1;
    int64_t cpu = 0;
    int64_t physicalIo = 0;
    int64_t memusage = 0;
    DateTimeValue loginTime;
    DateTimeValue lastBatch;
    int ecid = 0;
    int openTran = 0;
    SharedText status;
    SharedBytes sid;
    SharedText hostname;
    SharedText programName;
    SharedText hostprocess;
    SharedText cmd;
    SharedText ntDomain;
    SharedText ntUsername;
    SharedText netAddress;
    SharedText netLibrary;
    SharedText loginame;

    // How a synthetic process answers KILL: it may survive a number of kills (-1: every one),
    // staying listed as "KILLED/ROLLBACK" and still blocking.
    int killsToSurvive = 0;
    // A process inside an extended stored procedure cannot be killed.
    bool inExtendedProcedure = false;
    // How long a kill's rollback takes before the process goes (0: it goes at once).
    int64_t rollbackMs = 0;
    // KILL is taken and changes nothing, as for a process the server cannot reach.
    bool ignoresKill = false;
    // Killed and rolling back: listed as "KILLED/ROLLBACK" until it goes.
    bool inRollback = false;
    // A synthetic process's last request, from its scenario; real connections keep theirs in their session.
    std::optional<InputBuffer> inputBuffer;
    // A real connection's wait started here; waittime grows from it.
    std::optional<std::chrono::steady_clock::time_point> waitingSince;

    bool isSystem() const { return origin == Origin::System; }
};

} // namespace sim
