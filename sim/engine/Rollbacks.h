#pragma once

// Killed processes that undo their work before they go. Meanwhile they stay listed (cmd
// KILLED/ROLLBACK) and keep their locks; a real connection's session waits here, its client already
// gone, until its transaction is undone.

#include "sim/engine/Session.h"

#include <chrono>
#include <map>
#include <memory>

namespace sim {

class Rollbacks
{
public:
    using Clock = std::chrono::steady_clock;

    // What KILL ... WITH STATUSONLY reports: completion in whole percent, the seconds left rounded up.
    struct Progress
    {
        int percent = 0;
        int64_t secondsLeft = 0;
    };

    // session: a real connection's, whose transaction is undone when the time is over; null for a
    // process of a scenario.
    void begin(int spid, std::chrono::milliseconds total, std::unique_ptr<Session> session, Clock::time_point now);
    bool contains(int spid) const { return m_entries.count(spid) != 0; }
    // Only for a spid that contains() holds.
    Progress progress(int spid, Clock::time_point now) const;
    // Takes it off; returns the session to undo, if it had one.
    std::unique_ptr<Session> finish(int spid);

private:
    struct Entry
    {
        Clock::time_point started;
        std::chrono::milliseconds total{0};
        std::unique_ptr<Session> session;
    };
    std::map<int, Entry> m_entries;
};

// How long a killed connection's rollback takes: in proportion to the rows its open transaction
// changed, none without one.
std::chrono::milliseconds connectionRollbackTime(const Session &session, double msPerRow);

} // namespace sim
