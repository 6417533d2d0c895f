// KILL n and KILL n WITH STATUSONLY: what each kind of process does when it is killed, and what the
// server says of a rollback under way.
#include "sim/engine/Executor.h"
#include "sim/eval/ValueOps.h"
#include "sim/sql/KillMessages.h"
#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"

#include <algorithm>

namespace sim {

namespace {

bool statusOnly(const Statement &s)
{
    return std::find(s.words.begin(), s.words.end(), u"STATUSONLY") != s.words.end();
}

} // namespace

std::optional<ServerMessage> Executor::rollbackReport(int spid) const
{
    const bool modern = m_state.profile.modernMessages;
    if (m_state.rollbacks.contains(spid)) {
        const Rollbacks::Progress p = m_state.rollbacks.progress(spid, Rollbacks::Clock::now());
        return msg::rollbackInProgress(modern, spid, p.percent, p.secondsLeft);
    }
    // A process of a scenario that survives its kills rolls back without getting anywhere.
    const std::vector<Process> *rows = m_state.processes.find(spid);
    if (rows && !rows->empty() && rows->front().inRollback)
        return msg::rollbackInProgress(modern, spid, 0, 0);
    return std::nullopt;
}

Step Executor::kill(Session &session, const Statement &s)
{
    Step step;
    const Value v = constant(session, *s.args[0]);
    const int64_t spid = toInteger(v).value_or(0);
    if (spid == session.spid)
        throw SqlError(msg::killOwnProcess());
    if (spid < 1 || spid > ProcessTable::kMaxSpid)
        throw SqlError(msg::invalidProcessId(spid));
    if (statusOnly(s)) {
        // Reports, never kills.
        std::optional<ServerMessage> report = rollbackReport(static_cast<int>(spid));
        if (!report)
            throw SqlError(msg::rollbackNotInProgress(spid));
        step.outcome.messages.push_back(std::move(*report));
        return step;
    }
    std::vector<Process> *rows = m_state.processes.find(static_cast<int>(spid));
    if (!rows || rows->empty())
        throw SqlError(msg::notActiveProcess(spid));
    const Process &p = rows->front();
    if (p.isSystem() || (p.origin == Process::Origin::Synthetic && spid < ProcessTable::kFirstUserSpid))
        throw SqlError(msg::onlyUserProcesses());
    if (p.inExtendedProcedure)
        throw SqlError(msg::onlyUserProcesses());
    return killUserProcess(static_cast<int>(spid), *rows);
}

Step Executor::killUserProcess(int spid, std::vector<Process> &rows)
{
    Step step;
    Process &p = rows.front();
    if (p.killsToSurvive != 0) {
        // It rolls back for ever (or for a few more kills): still listed, still blocking. A kill while
        // it rolls back gets the report a real server gives.
        const bool again = p.inRollback;
        if (p.killsToSurvive > 0)
            --p.killsToSurvive;
        markRollingBack(rows, m_state.profile);
        if (again)
            step.outcome.messages.push_back(*rollbackReport(spid));
        return step;
    }
    if (m_state.rollbacks.contains(spid)) {
        // Already rolling back: the server reports how far, and kills nothing again.
        step.outcome.messages.push_back(*rollbackReport(spid));
        return step;
    }
    if (p.ignoresKill)
        return step;
    if (p.origin == Process::Origin::Connection) {
        m_control.killConnection(spid);
        return step;
    }
    if (p.rollbackMs > 0) {
        m_control.rollBack(spid, std::chrono::milliseconds(p.rollbackMs));
        return step;
    }
    m_state.processes.remove(spid);
    m_state.processes.releaseWaitsOn(spid);
    m_state.locks.releaseAll(spid);
    m_control.locksReleased();
    return step;
}

} // namespace sim
