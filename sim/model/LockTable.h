#pragma once

// The server's lock table: locks that processes hold and the requests that wait for them.
// Lock types are those of master..syslocks (1 exclusive table, 2 shared table, 3 exclusive
// intent, 4 shared intent, 5.. page and extent locks); only table locks (1-4) conflict here.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace sim {

namespace LockType {
enum : int { ExclusiveTable = 1, SharedTable = 2, ExclusiveIntent = 3, SharedIntent = 4, BlockingFlag = 256 };
}

struct HeldLock
{
    int spid = 0;
    int dbid = 0;
    int32_t objectId = 0;
    int32_t page = 0;
    int type = LockType::SharedTable; // without the blocking flag
    bool markedBlocking = false;      // a scenario said it blocks (+256) while someone waits for its holder
    bool statementOnly = false;       // released when the statement ends, not at the end of the transaction
};

struct LockRequest
{
    int spid = 0;
    int dbid = 0;
    int32_t objectId = 0;
    int type = LockType::SharedTable;
    bool statementOnly = false;
    std::chrono::steady_clock::time_point since;
};

class LockTable
{
public:
    static bool compatible(int held, int wanted);

    void addHeld(const HeldLock &lock);
    // True when spid already holds what `type` needs on the table.
    bool holds(int spid, int dbid, int32_t objectId, int type) const;
    // The processes in the way of spid taking `type` on the table: holders first, then requests
    // queued ahead (only those ahead of spid's own request when it waits already).
    std::vector<int> blockersOf(int spid, int dbid, int32_t objectId, int type) const;
    // Grants without looking: callers check blockersOf first. Merges with what spid holds.
    void grant(int spid, int dbid, int32_t objectId, int type, bool statementOnly);

    void enqueue(const LockRequest &request);
    const LockRequest *request(int spid) const;
    void dropRequest(int spid);

    void releaseStatementLocks(int spid);
    void releaseAll(int spid);
    // Grants the waiting requests that can go now, in arrival order; returns their spids.
    std::vector<int> grantWaiting();

    // A held lock blocks when a waiting request of another process conflicts with it.
    bool isWaitedFor(const HeldLock &lock) const;

    const std::vector<HeldLock> &held() const { return m_held; }
    const std::deque<LockRequest> &waiting() const { return m_waiting; }
    size_t heldBy(int spid) const;

private:
    std::vector<HeldLock> m_held;
    std::deque<LockRequest> m_waiting;
};

} // namespace sim
