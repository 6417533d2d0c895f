// EXEC in a batch: dynamic SQL (EXEC ('...')) as statements of their own, and the procedures the
// server knows, their arguments by position or name, OUTPUT arguments and the return status
// given back to the batch's variables.

#include "sim/engine/Executor.h"

#include "sim/engine/ParseCache.h"
#include "sim/engine/ProcedureFrames.h"
#include "sim/engine/SessionEnvironment.h"
#include "sim/eval/ValueOps.h"
#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/sql/SqlParser.h"
#include "sim/text/Text.h"

namespace sim {

namespace {

[[noreturn]] void outputOfConstant()
{
    throw SqlError(msg::error(179, 15, 1, u"Cannot use the OUTPUT option when passing a constant to a stored procedure."),
                   SqlError::Batch);
}

} // namespace

// EXEC ('text'): the text runs as a batch of its own, which does not see the caller's variables;
// one that does not parse fails that statement only.
Step Executor::dynamicSql(Session &session, const Statement &s)
{
    const Value text = constant(session, *s.args.at(0));
    Step step;
    step.kind = Step::Push;
    Frame f;
    f.kind = Frame::Dynamic;
    try {
        f.statements = m_parsed.parse(toText(text), session.quotedIdentifiers);
    } catch (const SqlError &e) {
        StatementOutcome o;
        o.messages.push_back(e.message());
        o.error = true;
        step.before.push_back(std::move(o));
    }
    step.frame = std::move(f);
    return step;
}

Step Executor::exec(Session &session, const Statement &s)
{
    if (s.name.empty() && s.table.parts.empty())
        return dynamicSql(session, s);
    // The arguments as values; an OUTPUT argument names a variable of the batch.
    std::vector<ProcedureArgument> args;
    CallerBinding binding;
    for (const Statement::Argument &a : s.execArgs) {
        ProcedureArgument arg;
        arg.name = a.name;
        arg.output = a.output;
        if (!a.value) {
            arg.byDefault = true;
        } else {
            if (a.output) {
                if (a.value->kind != Expr::Variable)
                    outputOfConstant();
                binding.outputs.emplace_back(args.size(), upper(a.value->name));
            }
            arg.type = constantType(session, *a.value);
            arg.value = constant(session, *a.value);
        }
        args.push_back(std::move(arg));
    }
    if (!s.statusVariable.empty()) {
        if (!session.variables.count(upper(s.statusVariable)))
            throw SqlError(msg::mustDeclareVariable(u"@" + s.statusVariable), SqlError::Batch);
        binding.statusVariable = upper(s.statusVariable);
    }
    ProcedureResult result = m_procedures.call(session, s.table.written(), args);
    Step step;
    if (result.body) {
        EngineState &state = m_state;
        std::optional<StatementOutcome> parseError;
        Frame f = procedureFrame(m_parsed, session, std::move(*result.body), args,
                                 [&state, binding](Frame::Exit &exit, ProcedureResult &r) {
                                     deliverToCaller(state, exit.session, binding, r, exit.outcome.statements);
                                 },
                                 parseError);
        if (parseError)
            step.before.push_back(std::move(*parseError));
        step.kind = Step::Push;
        step.frame = std::move(f);
        return step;
    }
    for (StatementOutcome &o : result.statements) {
        o.inProcedure = true;
        step.before.push_back(std::move(o));
    }
    std::vector<StatementOutcome> end;
    deliverToCaller(m_state, session, binding, result, end);
    step.outcome = std::move(end.back());
    return step;
}

} // namespace sim
