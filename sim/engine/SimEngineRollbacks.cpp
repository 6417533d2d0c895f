// Killed processes that roll back over a time of their own: scenario processes with rollbackSeconds,
// and real connections whose open transaction changed rows (--rollback-ms-per-row).
#include "sim/engine/SimEngine.h"

namespace sim {

void markRollingBack(std::vector<Process> &rows, const Profile &profile)
{
    for (Process &c : rows) {
        c.cmd = u"KILLED/ROLLBACK";
        c.status = profile.statusRollback;
        c.inRollback = true;
    }
}

void SimEngine::rollBack(int spid, std::chrono::milliseconds total)
{
    std::vector<Process> *rows = m_state.processes.find(spid);
    if (!rows || rows->empty())
        return;
    markRollingBack(*rows, m_state.profile);
    m_state.rollbacks.begin(spid, total, nullptr, Rollbacks::Clock::now());
    post(total, [this, spid]() { finishRollback(spid); });
}

bool SimEngine::rollBackConnection(int spid)
{
    Session *v = m_state.session(spid);
    const std::chrono::milliseconds total = v ? connectionRollbackTime(*v, m_config.rollbackMsPerRow)
                                              : std::chrono::milliseconds(0);
    if (total.count() == 0)
        return false;
    // The client is gone at once; the session stays listed with its locks until its work is undone.
    // Its own batch gets no answer, and a lock it waited for is no longer asked for.
    v->running.reset();
    v->queued.clear();
    m_state.locks.dropRequest(spid);
    if (Process *p = m_state.connectionRow(spid)) {
        p->waitingSince.reset();
        p->waittime = 0;
        p->blocked = 0;
    }
    markRollingBack(*m_state.processes.find(spid), m_state.profile);
    std::unique_ptr<Session> session = std::move(m_state.sessions[spid]);
    m_state.sessions.erase(spid);
    m_reservedSpids.insert(spid);
    m_state.rollbacks.begin(spid, total, std::move(session), Rollbacks::Clock::now());
    post(total, [this, spid]() { finishRollback(spid); });
    if (m_killHandler) {
        KillHandler handler = m_killHandler;
        post(std::chrono::milliseconds(0), [handler, spid]() { handler(spid); });
    }
    locksReleased(); // a request it withdrew may have stood in front of others
    return true;
}

void SimEngine::finishRollback(int spid)
{
    std::unique_ptr<Session> session = m_state.rollbacks.finish(spid);
    if (session)
        rollbackTransaction(m_state, *session);
    m_state.locks.releaseAll(spid);
    m_state.processes.remove(spid);
    m_state.processes.releaseWaitsOn(spid);
    locksReleased();
    drainDeferred();
}

} // namespace sim
