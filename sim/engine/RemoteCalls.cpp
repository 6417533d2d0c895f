// Remote procedure calls: sp_executesql runs its statement as a batch whose variables are the
// call's parameters; the parameters passed by reference come back with their last values.

#include "sim/engine/SimEngine.h"

#include "sim/sql/Messages.h"
#include "sim/engine/ParameterList.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"
#include "sim/eval/ValueOps.h"

namespace sim {

namespace {

constexpr uint16_t ExecuteSqlId = 10;

// sp_executesql, also as sys.sp_executesql or master.sys.sp_executesql (any case).
bool isExecuteSql(const RpcCall &call)
{
    if (call.procedure.empty())
        return call.procedureId == ExecuteSqlId;
    const std::u16string &n = call.procedure;
    const std::u16string_view name = u"sp_executesql";
    if (n.size() < name.size() || !equalsNoCase(std::u16string_view(n).substr(n.size() - name.size()), name))
        return false;
    const std::u16string qualifier = upper(n.substr(0, n.size() - name.size()));
    return qualifier.empty() || qualifier == u"SYS." || qualifier == u"DBO." || qualifier == u"MASTER.SYS."
        || qualifier == u"MASTER.DBO." || qualifier == u"MASTER..";
}

bool isText(const RpcParameter &p)
{
    return p.type.kind == ColumnType::NVarChar || p.type.kind == ColumnType::NChar;
}

BatchOutcome refusal(ServerMessage m)
{
    StatementOutcome s;
    s.messages.push_back(std::move(m));
    s.error = true;
    BatchOutcome o;
    o.statements.push_back(std::move(s));
    return o;
}

// Where a parameter passed by reference takes its value from when the statement is done.
struct OutputBinding
{
    size_t index;          // in the call
    std::u16string variable; // upper case; empty: the value as passed
};

} // namespace

void SimEngine::executeRpc(int32_t spid, const RpcCall &call, std::function<void(BatchOutcome)> done)
{
    Session *s = m_state.session(spid);
    if (!s)
        return;
    // For a procedure call the server keeps only the procedure's name.
    s->lastRequest = InputBuffer{u"RPC Event", 0, call.procedure.empty() && isExecuteSql(call) ? u"sp_executesql" : call.procedure};
    if (!isExecuteSql(call) || s->running) {
        Engine::executeRpc(spid, call, std::move(done));
        return;
    }
    const auto &params = call.parameters;
    if (params.empty()) {
        done(refusal(msg::error(201, 16, 4,
                                u"Procedure or function 'sp_executesql' expects parameter '@statement', which was not supplied.")));
        return;
    }
    if (!isText(params[0]) || std::holds_alternative<std::monostate>(params[0].value)) {
        done(refusal(msg::error(214, 16, 2, u"Procedure expects parameter '@statement' of type 'ntext/nchar/nvarchar'.")));
        return;
    }
    const std::u16string statement = toText(params[0].value);
    std::u16string declarations;
    if (params.size() > 1) {
        if (!isText(params[1])) {
            done(refusal(msg::error(214, 16, 3, u"Procedure expects parameter '@params' of type 'ntext/nchar/nvarchar'.")));
            return;
        }
        declarations = toText(params[1].value);
    }

    std::map<std::u16string, Session::Variable> variables;
    std::vector<OutputBinding> outputs;
    try {
        const std::vector<DeclaredParameter> declared = parseParameterList(declarations);
        std::vector<bool> given(declared.size(), false);
        size_t position = 0;
        for (size_t i = 2; i < params.size(); ++i) {
            const RpcParameter &p = params[i];
            size_t k = declared.size();
            if (p.name.empty()) {
                k = position++;
                if (k >= declared.size())
                    throw SqlError(msg::error(8144, 16, 2, u"Procedure or function sp_executesql has too many arguments specified."));
            } else {
                const std::u16string bare = p.name[0] == u'@' ? p.name.substr(1) : p.name;
                for (size_t j = 0; j < declared.size(); ++j)
                    if (equalsNoCase(declared[j].name, bare))
                        k = j;
                if (k == declared.size())
                    throw SqlError(msg::error(8145, 16, 2, p.name + u" is not a parameter for procedure sp_executesql."));
            }
            const DeclaredParameter &d = declared[k];
            given[k] = true;
            const std::u16string key = upper(d.name);
            variables[key] = Session::Variable{d.type, convertValue(p.value, d.type, m_state.profile.modernMessages)};
            if (p.output)
                outputs.push_back(OutputBinding{i, d.output ? key : std::u16string()});
        }
        for (size_t j = 0; j < declared.size(); ++j) {
            if (!given[j])
                throw SqlError(msg::error(8178, 16, 1, u"The parameterized query '(" + declarations + u")" + statement
                                                           + u"' expects the parameter '@" + declared[j].name
                                                           + u"', which was not supplied."));
        }
    } catch (const SqlError &e) {
        done(refusal(e.message()));
        return;
    }
    for (size_t i = 0; i < 2 && i < params.size(); ++i)
        if (params[i].output)
            outputs.push_back(OutputBinding{i, {}});

    m_log.append(statement);
    s->variables = std::move(variables);
    startBatch(*s, statement, [this, spid, call, outputs, done = std::move(done)](BatchOutcome outcome) {
        Session *w = m_state.session(spid);
        ProcedureReturn result;
        for (const StatementOutcome &st : outcome.statements)
            for (const ServerMessage &m : st.messages)
                if (m.isError && m.severity > 10)
                    result.status = m.number; // sp_executesql returns the number of the error that ended it
        for (const OutputBinding &o : outputs) {
            Value v = call.parameters[o.index].value;
            if (w && !o.variable.empty()) {
                const auto it = w->variables.find(o.variable);
                if (it != w->variables.end())
                    v = it->second.value;
            }
            result.outputs.emplace_back(o.index, std::move(v));
        }
        if (w)
            w->variables.clear();
        outcome.procedure = std::move(result);
        if (done)
            done(std::move(outcome));
    });
    drainDeferred();
}

} // namespace sim
