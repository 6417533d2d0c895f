// Remote procedure calls: the procedure by name or by id, its arguments as the client sent them;
// one that answers at once is answered so, one with a body (sp_executesql and its kin) runs it as
// a batch, and the values of the parameters passed by reference go back in the client's types.

#include "sim/engine/SimEngine.h"

#include "sim/engine/ProcedureFrames.h"
#include "sim/eval/ValueOps.h"
#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

namespace sim {

namespace {

BatchOutcome refusal(ServerMessage m)
{
    StatementOutcome s;
    s.messages.push_back(std::move(m));
    s.error = true;
    BatchOutcome o;
    o.statements.push_back(std::move(s));
    return o;
}

std::vector<ProcedureArgument> argumentsOf(const RpcCall &call)
{
    std::vector<ProcedureArgument> args;
    for (const RpcParameter &p : call.parameters)
        args.push_back(ProcedureArgument{p.name, p.type, p.value, p.output, p.byDefault});
    return args;
}

// The output values in the types the client declared them in: one that does not fit its type is
// refused as the server refuses it (220, 8115 and their kin) and goes back as NULL.
ProcedureReturn clientReturn(const RpcCall &call, const ProcedureResult &result, bool modern, std::vector<StatementOutcome> &statements)
{
    ProcedureReturn r;
    r.status = result.status;
    for (const auto &[index, value] : result.outputs) {
        Value v = value;
        if (index < call.parameters.size()) {
            try {
                v = convertValue(value, call.parameters[index].type, modern);
            } catch (const SqlError &e) {
                StatementOutcome o;
                o.messages.push_back(e.message());
                o.error = true;
                o.inProcedure = true;
                statements.push_back(std::move(o));
                v = Value();
            }
        }
        r.outputs.emplace_back(index, std::move(v));
    }
    return r;
}

} // namespace

void SimEngine::executeRpc(int32_t spid, const RpcCall &call, std::function<void(BatchOutcome)> done)
{
    Session *s = m_state.session(spid);
    if (!s)
        return;
    // For a procedure call the server keeps only the procedure's name.
    const std::u16string byId = Procedures::nameOfId(call.procedureId);
    s->lastRequest = InputBuffer{u"RPC Event", 0, call.procedure.empty() ? byId : call.procedure};
    if (s->running) {
        Engine::executeRpc(spid, call, std::move(done));
        return;
    }
    std::vector<ProcedureArgument> args = argumentsOf(call);
    ProcedureResult result;
    try {
        result = call.procedure.empty() ? m_procedures.call(*s, call.procedureId, args) : m_procedures.call(*s, call.procedure, args);
    } catch (const SqlError &e) {
        // Refused before any procedure ran: answered like a batch.
        done(refusal(e.message()));
        return;
    }
    answerProcedure(*s, call, std::move(result), std::move(args), std::move(done));
    drainDeferred();
}

void SimEngine::answerProcedure(Session &session, const RpcCall &call, ProcedureResult result, std::vector<ProcedureArgument> args,
                                std::function<void(BatchOutcome)> done)
{
    const bool modern = m_state.profile.modernMessages;
    if (!result.body) {
        BatchOutcome o;
        o.statements = std::move(result.statements);
        o.procedure = clientReturn(call, result, modern, o.statements);
        done(std::move(o));
        return;
    }
    const std::u16string text = result.body->text;
    m_log.append(text);
    RunningBatch &b = beginRunning(session, text.size(), std::move(done));
    if (injectFaults(b, text)) {
        // Answered before the body ran: the status is the fault's error, the outputs as passed.
        ProcedureResult faulted;
        for (const auto &[index, variable] : result.body->outputs)
            faulted.outputs.emplace_back(index, index < args.size() ? args[index].value : Value());
        for (const StatementOutcome &o : b.outcome.statements)
            for (const ServerMessage &m : o.messages)
                if (m.isError && m.severity > 10)
                    faulted.status = m.number;
        b.outcome.procedure = clientReturn(call, faulted, modern, b.outcome.statements);
        finishBatch(session);
        return;
    }
    std::optional<StatementOutcome> parseError;
    Frame f = procedureFrame(m_parsed, session, std::move(*result.body), args,
                             [call, modern](Frame::Exit &exit, ProcedureResult &r) {
                                 exit.outcome.procedure = clientReturn(call, r, modern, exit.outcome.statements);
                             },
                             parseError);
    std::vector<StatementOutcome> before;
    if (parseError)
        before.push_back(std::move(*parseError));
    enterFrame(session, std::move(f), std::move(before));
    continueBatch(session.spid, b.id);
}

} // namespace sim
