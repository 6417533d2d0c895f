// sp_prepare, sp_execute, sp_prepexec and sp_unprepare: a parameterized statement kept by a
// handle of the session's, run with the arguments of each call.

#include "sim/engine/ExecuteSql.h"

#include "sim/engine/ParameterList.h"
#include "sim/eval/ValueOps.h"
#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

namespace sim {

namespace {

std::u16string text(const std::vector<ProcedureArgument> &args, size_t i)
{
    return i < args.size() && !isNull(args[i].value) ? toText(args[i].value) : std::u16string();
}

int32_t handleOf(const std::vector<ProcedureArgument> &args, size_t i)
{
    return i < args.size() ? static_cast<int32_t>(toInteger(args[i].value).value_or(0)) : 0;
}

const Session::Prepared &findPrepared(Session &session, int32_t handle)
{
    const auto it = session.prepared.find(handle);
    if (it == session.prepared.end())
        throw SqlError(msg::error(8179, 16, 2, u"Could not find prepared statement with handle " + numberText(int64_t(handle)) + u"."));
    return it->second;
}

void need(const std::vector<ProcedureArgument> &args, size_t count, const char16_t *procedure, const char16_t *parameter)
{
    if (args.size() < count)
        throw SqlError(msg::error(201, 16, 4, u"Procedure or function '" + std::u16string(procedure) + u"' expects parameter '"
                                                  + parameter + u"', which was not supplied."));
}

} // namespace

// @handle OUTPUT, @params, @stmt [, @options]: the statement is kept; the handle goes back.
ProcedureResult Procedures::prepare(Session &session, std::vector<ProcedureArgument> &args)
{
    need(args, 3, u"sp_prepare", u"@stmt");
    const std::u16string declarations = text(args, 1), statement = text(args, 2);
    parseParameterList(declarations, m_state.profile.versionMajor); // refused now, as the server checks it
    const int32_t handle = session.nextPrepared++;
    session.prepared[handle] = Session::Prepared{statement, declarations};
    ProcedureResult result;
    if (args[0].output)
        result.outputs.emplace_back(0, int64_t(handle));
    return result;
}

// @handle [, arguments]: the kept statement runs with them.
ProcedureResult Procedures::execute(Session &session, std::vector<ProcedureArgument> &args)
{
    need(args, 1, u"sp_execute", u"@handle");
    const Session::Prepared &p = findPrepared(session, handleOf(args, 0));
    ProcedureResult result;
    result.body = statementBody(u"sp_execute", p.statement, p.declarations, args, 1, m_state.profile);
    return result;
}

// @handle OUTPUT, @params, @stmt [, arguments]: prepared and run at once.
ProcedureResult Procedures::prepareExecute(Session &session, std::vector<ProcedureArgument> &args)
{
    need(args, 3, u"sp_prepexec", u"@stmt");
    const std::u16string declarations = text(args, 1), statement = text(args, 2);
    ProcedureResult result;
    result.body = statementBody(u"sp_prepexec", statement, declarations, args, 3, m_state.profile);
    const int32_t handle = session.nextPrepared++;
    session.prepared[handle] = Session::Prepared{statement, declarations};
    if (args[0].output)
        result.body->outputs.emplace(result.body->outputs.begin(), 0, std::u16string());
    auto status = result.body->finish;
    result.body->finish = [handle, status](Frame::Exit &exit, ProcedureResult &r) {
        if (status)
            status(exit, r);
        for (auto &[index, value] : r.outputs)
            if (index == 0)
                value = int64_t(handle);
    };
    return result;
}

ProcedureResult Procedures::unprepare(Session &session, std::vector<ProcedureArgument> &args)
{
    need(args, 1, u"sp_unprepare", u"@handle");
    const int32_t handle = handleOf(args, 0);
    findPrepared(session, handle);
    session.prepared.erase(handle);
    return ProcedureResult{};
}

} // namespace sim
