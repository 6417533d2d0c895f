#pragma once

// Everything the simulated server holds: its generation, databases, processes, locks and sessions.

#include "sim/engine/Rollbacks.h"
#include "sim/engine/Session.h"
#include "sim/model/Catalog.h"
#include "sim/model/LockTable.h"
#include "sim/model/ProcessTable.h"
#include "sim/model/Profile.h"

#include <chrono>
#include <map>
#include <memory>

namespace sim {

struct EngineState
{
    Profile profile;
    Catalog catalog;
    ProcessTable processes;
    LockTable locks;
    Rollbacks rollbacks;
    std::map<int, std::unique_ptr<Session>> sessions;
    std::u16string versionText;
    std::u16string serverName = u"TARNWICKSIM";
    DateTimeValue started;
    uint64_t nextTransactionId = 0x0000000100000001ull; // the descriptors ENVCHANGE hands out

    Session *session(int spid)
    {
        const auto it = sessions.find(spid);
        return it == sessions.end() ? nullptr : it->second.get();
    }
    // The process-table row of a real connection.
    Process *connectionRow(int spid)
    {
        auto *rows = processes.find(spid);
        return rows && !rows->empty() ? &rows->front() : nullptr;
    }
};

// What statements ask of the server beyond its state.
class ServerControl
{
public:
    virtual ~ServerControl() = default;
    // Ends a real connection: its transaction rolls back, its locks go, the server closes it.
    virtual void killConnection(int spid) = 0;
    // Locks were released: waiting requests that can go now are granted and their batches resume.
    virtual void locksReleased() = 0;
    // A killed process rolls back for total before it goes, holding its locks meanwhile.
    virtual void rollBack(int spid, std::chrono::milliseconds total) = 0;
};

// Begins a transaction, or counts one more BEGIN inside the one in hand; a new one gets its
// descriptor and the ENVCHANGE that hands it out (Session::transactionEvents).
void beginTransaction(EngineState &state, Session &session);
// Undoes the session's transaction: its changes, its locks and its lock request.
void rollbackTransaction(EngineState &state, Session &session);
// Ends the session's transaction keeping its changes.
void commitTransaction(EngineState &state, Session &session);
// Lists the process as killed and rolling back, with the status of the server's generation.
void markRollingBack(std::vector<Process> &rows, const Profile &profile);
// Brings the process row's open_tran in line with the session.
void syncOpenTran(EngineState &state, Session &session);

} // namespace sim
