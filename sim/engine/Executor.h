#pragma once

// Runs one statement of a session's batch against the server's state.

#include "sim/engine/EngineState.h"
#include "sim/sql/SqlAst.h"

#include <chrono>
#include <vector>

namespace sim {

struct Step
{
    enum Kind {
        Done,      // outcome holds the statement's result
        WaitLock,  // the statement needs `request` granted first; it runs again then
        WaitDelay, // WAITFOR: outcome is sent once `delay` has passed
        Inline,    // EXEC ('...'): `statements` run in its place
    };
    Kind kind = Done;
    StatementOutcome outcome;
    bool abortBatch = false;
    LockRequest request;
    std::chrono::milliseconds delay{0};
    std::vector<Statement> statements;
};

class Executor
{
public:
    Executor(EngineState &state, ServerControl &control) : m_state(state), m_control(control) {}
    Step execute(Session &session, const Statement &statement);

private:
    Step run(Session &session, const Statement &s);
    Step select(Session &session, const Statement &s);
    Step kill(Session &session, const Statement &s);              // KillStatement.cpp
    Step killUserProcess(int spid, std::vector<Process> &rows);  // KillStatement.cpp
    // What KILL reports of a rollback under way, if one is.
    std::optional<ServerMessage> rollbackReport(int spid) const; // KillStatement.cpp
    Step print(Session &session, const Statement &s);
    Step raiserror(Session &session, const Statement &s);
    Step use(Session &session, const Statement &s);
    Step set(Session &session, const Statement &s);
    Step transaction(Session &session, const Statement &s);
    Step modify(Session &session, const Statement &s);
    Step exec(Session &session, const Statement &s);
    Step waitFor(Session &session, const Statement &s);
    Step dbcc(Session &session, const Statement &s); // Dbcc.cpp

    // Takes the table locks the statement needs; a request to wait for when one is not free.
    std::optional<LockRequest> acquire(Session &session, const std::vector<TableUse> &uses);
    Value constant(Session &session, const Expr &e);

    EngineState &m_state;
    ServerControl &m_control;
};

} // namespace sim
