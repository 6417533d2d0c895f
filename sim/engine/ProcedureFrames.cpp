#include "sim/engine/ProcedureFrames.h"

#include "sim/engine/ParseCache.h"
#include "sim/eval/ValueOps.h"
#include "sim/sql/SqlError.h"
#include "sim/sql/SqlParser.h"

namespace sim {

Frame procedureFrame(ParseCache &parsed, const Session &session, ProcedureBody body,
                     const std::vector<ProcedureArgument> &args, Delivery deliver, std::optional<StatementOutcome> &parseError)
{
    Frame f;
    f.kind = Frame::Procedure;
    try {
        f.statements = parsed.parse(body.text, session.quotedIdentifiers);
    } catch (const SqlError &e) {
        StatementOutcome o;
        o.messages.push_back(e.message());
        o.error = true;
        parseError = std::move(o);
    }
    f.variables = std::move(body.variables);
    std::vector<Value> passed;
    for (const ProcedureArgument &a : args)
        passed.push_back(a.value);
    auto outputs = std::move(body.outputs);
    auto finish = std::move(body.finish);
    f.onExit = [outputs = std::move(outputs), passed = std::move(passed), finish = std::move(finish),
                deliver = std::move(deliver)](Frame::Exit &exit) {
        ProcedureResult result;
        for (const auto &[index, variable] : outputs) {
            Value v = index < passed.size() ? passed[index] : Value();
            if (!variable.empty()) {
                const auto it = exit.frame.variables.find(variable);
                if (it != exit.frame.variables.end())
                    v = it->second.value;
            }
            result.outputs.emplace_back(index, std::move(v));
        }
        if (finish)
            finish(exit, result);
        if (exit.frame.returned)
            result.status = *exit.frame.returned;
        deliver(exit, result);
    };
    return f;
}

void deliverToCaller(EngineState &state, Session &session, const CallerBinding &binding, const ProcedureResult &result,
                     std::vector<StatementOutcome> &outcomes)
{
    const bool modern = state.profile.modernMessages;
    for (const auto &[index, value] : result.outputs) {
        for (const auto &[argument, variable] : binding.outputs) {
            if (argument != index)
                continue;
            const auto it = session.variables.find(variable);
            if (it != session.variables.end())
                it->second.value = convertValue(value, it->second.type, modern);
        }
    }
    if (!binding.statusVariable.empty()) {
        const auto it = session.variables.find(binding.statusVariable);
        if (it != session.variables.end())
            it->second.value = convertValue(Value(int64_t(result.status)), it->second.type, modern);
    }
    StatementOutcome end;
    end.procedureStatus = result.status;
    outcomes.push_back(std::move(end));
}

} // namespace sim
