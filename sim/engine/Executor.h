#pragma once

// Runs one statement of a session's batch against the server's state.

#include "sim/engine/EngineState.h"
#include "sim/engine/ParseCache.h"
#include "sim/engine/Procedures.h"
#include "sim/sql/SqlAst.h"

#include <chrono>
#include <optional>
#include <vector>

namespace sim {

struct Step
{
    enum Kind {
        Done,      // outcome holds the statement's result
        WaitLock,  // the statement needs `request` granted first; it runs again then
        WaitDelay, // WAITFOR: outcome is sent once `delay` has passed
        Push,      // EXEC: `frame` runs next, above the statement's own
        Return,    // RETURN: the frame in hand ends (with `returned` as a procedure's status)
    };
    Kind kind = Done;
    StatementOutcome outcome;
    // A procedure that answered at once: its statements' outcomes, which go ahead of `outcome`
    // (the procedure's end).
    std::vector<StatementOutcome> before;
    bool abortBatch = false;
    LockRequest request;
    std::chrono::milliseconds delay{0};
    std::optional<size_t> jump; // Done: the statement that follows, where it is not the next one
    std::optional<Frame> frame; // Push
    std::optional<int32_t> returned;
};

class Executor
{
public:
    Executor(EngineState &state, ServerControl &control, Procedures &procedures, ParseCache &parsed)
        : m_state(state), m_control(control), m_procedures(procedures), m_parsed(parsed)
    {
    }
    Step execute(Session &session, const Statement &statement);

    // Evaluates an expression of no table in the session: a constant, a variable, a function.
    Value constant(Session &session, const Expr &e);
    ColumnType constantType(Session &session, const Expr &e);

private:
    Step run(Session &session, const Statement &s);
    void settle(Session &session, const Statement &statement, Step &step);
    Step select(Session &session, const Statement &s);
    Step kill(Session &session, const Statement &s);              // KillStatement.cpp
    Step killUserProcess(int spid, std::vector<Process> &rows);  // KillStatement.cpp
    // What KILL reports of a rollback under way, if one is.
    std::optional<ServerMessage> rollbackReport(int spid) const; // KillStatement.cpp
    Step print(Session &session, const Statement &s);
    Step raiserror(Session &session, const Statement &s);
    Step use(Session &session, const Statement &s);
    Step set(Session &session, const Statement &s);
    Step setVariable(Session &session, const Statement &s);
    Step transaction(Session &session, const Statement &s);
    Step modify(Session &session, const Statement &s);   // Modify.cpp
    Step exec(Session &session, const Statement &s);     // ExecStatement.cpp
    Step dynamicSql(Session &session, const Statement &s); // ExecStatement.cpp
    Step waitFor(Session &session, const Statement &s);
    Step dbcc(Session &session, const Statement &s);     // Dbcc.cpp
    Step test(Session &session, const Statement &s);     // ControlFlow.cpp
    Step declare(Session &session, const Statement &s);  // ControlFlow.cpp
    Step returnFrom(Session &session, const Statement &s); // ControlFlow.cpp

    // Takes the table locks the statement needs; a request to wait for when one is not free.
    std::optional<LockRequest> acquire(Session &session, const std::vector<TableUse> &uses);

    EngineState &m_state;
    ServerControl &m_control;
    Procedures &m_procedures;
    ParseCache &m_parsed;
};

} // namespace sim
