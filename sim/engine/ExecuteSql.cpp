// sp_executesql: a statement run as a body of its own, its parameters declared in a list and
// bound by name or by position; the parameters passed by reference come back with their last
// values, and the status is the number of the error that ended it.

#include "sim/engine/ExecuteSql.h"

#include "sim/engine/ParameterList.h"
#include "sim/eval/ValueOps.h"
#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

namespace sim {

namespace {

bool isText(const ProcedureArgument &a)
{
    return a.type.kind == ColumnType::NVarChar || a.type.kind == ColumnType::NChar || a.type.kind == ColumnType::NText
        || a.type.kind == ColumnType::Text;
}

// The variables of the body: each declared parameter with the argument given for it.
void bindDeclared(const std::u16string &procedure, const std::u16string &declarations, const std::u16string &statement,
                  std::vector<ProcedureArgument> &args, size_t first, const Profile &profile, ProcedureBody &body)
{
    const bool modern = profile.modernMessages;
    const std::vector<DeclaredParameter> declared = parseParameterList(declarations, profile.versionMajor);
    std::vector<bool> given(declared.size(), false);
    size_t position = 0;
    for (size_t i = first; i < args.size(); ++i) {
        const ProcedureArgument &a = args[i];
        size_t k = declared.size();
        if (a.name.empty()) {
            k = position++;
            if (k >= declared.size())
                throw SqlError(msg::error(8144, 16, 2, u"Procedure or function " + procedure + u" has too many arguments specified."));
        } else {
            const std::u16string bare = a.name[0] == u'@' ? a.name.substr(1) : a.name;
            for (size_t j = 0; j < declared.size(); ++j)
                if (equalsNoCase(declared[j].name, bare))
                    k = j;
            if (k == declared.size())
                throw SqlError(msg::error(8145, 16, 2, a.name + u" is not a parameter for procedure " + procedure + u"."));
        }
        const DeclaredParameter &d = declared[k];
        given[k] = true;
        const std::u16string key = upper(d.name);
        body.variables[key] = Variable{d.type, a.byDefault ? Value() : convertValue(a.value, d.type, modern)};
        if (a.output && d.output)
            body.outputs.emplace_back(i, key);
    }
    for (size_t j = 0; j < declared.size(); ++j) {
        if (!given[j])
            throw SqlError(msg::error(8178, 16, 1, u"The parameterized query '(" + declarations + u")" + statement
                                                       + u"' expects the parameter '@" + declared[j].name + u"', which was not supplied."));
    }
}

} // namespace

int32_t errorThatEnded(const Frame::Exit &exit)
{
    int32_t status = 0;
    const auto &statements = exit.outcome.statements;
    for (size_t i = exit.frame.firstOutcome; i < statements.size(); ++i)
        for (const ServerMessage &m : statements[i].messages)
            if (m.isError && m.severity > 10)
                status = m.number;
    return status;
}

ProcedureBody statementBody(const std::u16string &procedure, const std::u16string &statement, const std::u16string &declarations,
                            std::vector<ProcedureArgument> &args, size_t first, const Profile &profile)
{
    ProcedureBody body;
    body.text = statement;
    bindDeclared(procedure, declarations, statement, args, first, profile, body);
    body.finish = [](Frame::Exit &exit, ProcedureResult &result) { result.status = errorThatEnded(exit); };
    return body;
}

ProcedureResult Procedures::executeSql(Session &session, std::vector<ProcedureArgument> &args)
{
    (void)session;
    if (args.empty())
        throw SqlError(msg::error(201, 16, 4, u"Procedure or function 'sp_executesql' expects parameter '@statement', which was not supplied."));
    if (!isText(args[0]) || isNull(args[0].value))
        throw SqlError(msg::error(214, 16, 2, u"Procedure expects parameter '@statement' of type 'ntext/nchar/nvarchar'."));
    const std::u16string statement = toText(args[0].value);
    std::u16string declarations;
    if (args.size() > 1) {
        if (!isText(args[1]))
            throw SqlError(msg::error(214, 16, 3, u"Procedure expects parameter '@params' of type 'ntext/nchar/nvarchar'."));
        declarations = toText(args[1].value);
    }
    ProcedureResult result;
    result.body = statementBody(u"sp_executesql", statement, declarations, args, 2, m_state.profile);
    // The statement and the list, passed by reference, come back as they were.
    for (size_t i = 0; i < 2 && i < args.size(); ++i)
        if (args[i].output)
            result.body->outputs.emplace_back(i, std::u16string());
    return result;
}

} // namespace sim
