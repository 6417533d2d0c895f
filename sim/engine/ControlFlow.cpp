// The statements of the control of flow: IF and WHILE's tests, DECLARE and RETURN (the jumps
// themselves are Goto statements the runner follows).

#include "sim/engine/Executor.h"

#include "sim/engine/SessionEnvironment.h"
#include "sim/eval/ValueOps.h"
#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

namespace sim {

// The condition may read tables (IF EXISTS (SELECT ...)): it takes their locks as a SELECT
// does, and waits for them as one does.
Step Executor::test(Session &session, const Statement &s)
{
    SessionEnvironment env(m_state, session);
    std::vector<TableUse> uses;
    ExprCompiler compiler(env, uses);
    BoundPtr condition = compiler.compile(*s.args.at(0), Scope{}, nullptr);
    Step step;
    if (auto wait = acquire(session, uses)) {
        step.kind = Step::WaitLock;
        step.request = *wait;
        return step;
    }
    const EvalContext ctx;
    const Value v = condition->eval(ctx);
    const auto *n = std::get_if<int64_t>(&v);
    if (!(n && *n != 0))
        step.jump = s.jump;
    return step;
}

// A variable is declared once for the batch: a DECLARE that a loop passes again keeps the value
// unless it gives one.
Step Executor::declare(Session &session, const Statement &s)
{
    for (const Statement::Declaration &d : s.declarations) {
        const std::u16string key = upper(d.name);
        auto it = session.variables.find(key);
        if (it != session.variables.end() && it->second.declaredBy != &d)
            throw SqlError(msg::variableDeclaredTwice(d.name), SqlError::Batch);
        if (it == session.variables.end())
            it = session.variables.emplace(key, Variable{d.type, Value(), &d}).first;
        if (d.init) {
            SessionEnvironment env(m_state, session);
            std::vector<TableUse> uses;
            ExprCompiler compiler(env, uses);
            BoundPtr value = compiler.compile(*d.init, Scope{}, nullptr);
            const EvalContext ctx;
            it->second.value = convertValue(value->eval(ctx), d.type, m_state.profile.modernMessages, &value->type);
        }
    }
    return Step{};
}

// RETURN ends the batch or the dynamic SQL in hand (a status is for stored procedures, which the
// parser refuses it outside).
Step Executor::returnFrom(Session &session, const Statement &s)
{
    (void)session;
    (void)s;
    Step step;
    step.kind = Step::Return;
    return step;
}

} // namespace sim
