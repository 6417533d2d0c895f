#include "sim/engine/Rollbacks.h"

#include <algorithm>
#include <cmath>

namespace sim {

void Rollbacks::begin(int spid, std::chrono::milliseconds total, std::unique_ptr<Session> session, Clock::time_point now)
{
    Entry &e = m_entries[spid];
    e.started = now;
    e.total = std::max(total, std::chrono::milliseconds(1));
    e.session = std::move(session);
}

Rollbacks::Progress Rollbacks::progress(int spid, Clock::time_point now) const
{
    const Entry &e = m_entries.at(spid);
    const auto done = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(now - e.started),
                                 std::chrono::milliseconds(0), e.total);
    Progress p;
    // It is not done until it is gone: 99% at most while it is still listed.
    p.percent = static_cast<int>(std::min<int64_t>(99, done.count() * 100 / e.total.count()));
    p.secondsLeft = (e.total - done).count() / 1000 + ((e.total - done).count() % 1000 != 0 ? 1 : 0);
    return p;
}

std::unique_ptr<Session> Rollbacks::finish(int spid)
{
    const auto it = m_entries.find(spid);
    if (it == m_entries.end())
        return nullptr;
    std::unique_ptr<Session> session = std::move(it->second.session);
    m_entries.erase(it);
    return session;
}

std::chrono::milliseconds connectionRollbackTime(const Session &session, double msPerRow)
{
    if (session.trancount == 0 || session.rowsChanged <= 0 || !(msPerRow > 0))
        return std::chrono::milliseconds(0);
    // Bounded: a day at most, whatever the command line says.
    const double ms = std::min(86400000.0, std::ceil(static_cast<double>(session.rowsChanged) * msPerRow));
    return std::chrono::milliseconds(static_cast<int64_t>(ms));
}

} // namespace sim
