// Which procedure a call names, and the binding of its arguments to the procedure's parameters.

#include "sim/engine/Procedures.h"

#include "sim/eval/ValueOps.h"
#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

#include <unordered_map>

namespace sim {

namespace {

using Handler = ProcedureResult (Procedures::*)(Session &, std::vector<ProcedureArgument> &);

struct Known
{
    const char16_t *name;
    uint16_t id; // 0: called by name only
    Handler handler;
};

// MS-TDS 2.2.6.6 gives the ids 1 to 15; sp_prepexecrpc (14) is not kept here.
const std::vector<Known> &knownProcedures()
{
    static const std::vector<Known> table{
        {u"sp_cursor", 1, &Procedures::cursor},
        {u"sp_cursoropen", 2, &Procedures::cursorOpen},
        {u"sp_cursorprepare", 3, &Procedures::cursorPrepare},
        {u"sp_cursorexecute", 4, &Procedures::cursorExecute},
        {u"sp_cursorprepexec", 5, &Procedures::cursorPrepareExecute},
        {u"sp_cursorunprepare", 6, &Procedures::cursorUnprepare},
        {u"sp_cursorfetch", 7, &Procedures::cursorFetch},
        {u"sp_cursoroption", 8, &Procedures::cursorOption},
        {u"sp_cursorclose", 9, &Procedures::cursorClose},
        {u"sp_executesql", 10, &Procedures::executeSql},
        {u"sp_prepare", 11, &Procedures::prepare},
        {u"sp_execute", 12, &Procedures::execute},
        {u"sp_prepexec", 13, &Procedures::prepareExecute},
        {u"sp_unprepare", 15, &Procedures::unprepare},
        {u"sp_who", 0, &Procedures::who},
        {u"sp_who2", 0, &Procedures::who2},
        {u"sp_lock", 0, &Procedures::lock},
        {u"sp_tables", 0, &Procedures::tables},
        {u"sp_columns", 0, &Procedures::columns},
    };
    return table;
}

const Known *byName(const std::u16string &bare)
{
    for (const Known &k : knownProcedures()) {
        if (equalsNoCase(bare, k.name))
            return &k;
    }
    return nullptr;
}

} // namespace

std::u16string Procedures::nameOfId(uint16_t id)
{
    if (id == 14)
        return u"sp_prepexecrpc";
    for (const Known &k : knownProcedures()) {
        if (k.id == id && id != 0)
            return k.name;
    }
    return {};
}

Procedures::Named Procedures::resolve(const std::u16string &written) const
{
    // The system procedures live in master and answer from any database, under dbo or (later
    // servers) sys; called as pubs..sp_tables they run in pubs.
    Named named;
    const size_t dot = written.find_last_of(u'.');
    const std::u16string bare = dot == std::u16string::npos ? written : written.substr(dot + 1);
    const Known *k = byName(bare);
    if (!k)
        return named;
    const std::u16string qualifier = dot == std::u16string::npos ? std::u16string() : written.substr(0, dot);
    const size_t first = qualifier.find(u'.');
    const std::u16string owner = upper(first == std::u16string::npos ? qualifier : qualifier.substr(first + 1));
    const std::u16string database = first == std::u16string::npos ? std::u16string() : qualifier.substr(0, first);
    if (!(owner.empty() || owner == u"DBO" || owner == u"SYS"))
        return named;
    named.bare = k->name;
    named.database = database;
    return named;
}

ProcedureResult Procedures::call(Session &session, const std::u16string &name, std::vector<ProcedureArgument> &args)
{
    const Named named = resolve(name);
    if (named.bare.empty())
        throw SqlError(msg::procedureNotFound(name));
    if (named.database.empty())
        return (this->*byName(named.bare)->handler)(session, args);
    const Database *db = m_state.catalog.database(std::u16string_view(named.database));
    if (!db)
        throw SqlError(msg::noSuchDatabase(named.database, m_state.profile.modernMessages));
    // The call runs in the database it names, and the session is back in its own after it.
    struct Restore
    {
        Session &s;
        int dbid;
        ~Restore() { s.dbid = dbid; }
    } restore{session, session.dbid};
    session.dbid = db->dbid;
    return (this->*byName(named.bare)->handler)(session, args);
}

ProcedureResult Procedures::call(Session &session, uint16_t id, std::vector<ProcedureArgument> &args)
{
    const std::u16string name = nameOfId(id);
    if (name.empty())
        throw SqlError(msg::error(8004, 16, 1, u"The incoming tabular data stream (TDS) remote procedure call (RPC) protocol stream is incorrect."));
    if (!byName(name))
        throw SqlError(msg::procedureNotFound(name));
    return call(session, name, args);
}

std::vector<std::optional<Value>> bindArguments(const std::u16string &procedure, const std::vector<ParameterSpec> &parameters,
                                                const std::vector<ProcedureArgument> &args, bool modern)
{
    std::vector<std::optional<Value>> bound(parameters.size());
    size_t position = 0;
    bool named = false;
    for (const ProcedureArgument &a : args) {
        size_t k = parameters.size();
        if (a.name.empty()) {
            if (named)
                throw SqlError(msg::error(119, 15, 1,
                                          u"Must pass parameter number " + numberText(int64_t(position + 1))
                                              + u" and subsequent parameters as '@name = value'. After the form '@name = value' has been used, "
                                                u"all subsequent parameters must be passed in the form '@name = value'."));
            k = position++;
            if (k >= parameters.size())
                throw SqlError(msg::error(8144, 16, 2, u"Procedure or function " + procedure + u" has too many arguments specified."));
        } else {
            named = true;
            for (size_t j = 0; j < parameters.size(); ++j) {
                if (equalsNoCase(a.name, parameters[j].name))
                    k = j;
            }
            if (k == parameters.size())
                throw SqlError(msg::error(8145, 16, 2, a.name + u" is not a parameter for procedure " + procedure + u"."));
        }
        if (!a.byDefault && !isNull(a.value))
            bound[k] = convertValue(a.value, parameters[k].type, modern);
        else if (!a.byDefault)
            bound[k] = Value();
    }
    for (size_t j = 0; j < parameters.size(); ++j) {
        if (parameters[j].required && !bound[j])
            throw SqlError(modern ? msg::error(201, 16, 4, u"Procedure or function '" + procedure + u"' expects parameter '"
                                                               + parameters[j].name + u"', which was not supplied.")
                                  : msg::error(201, 16, 4, u"Procedure '" + procedure + u"' expects parameter '"
                                                               + parameters[j].name + u"', which was not supplied."));
    }
    return bound;
}

StatementOutcome resultOutcome(ResultSet rs)
{
    StatementOutcome o;
    o.rowCount = rs.rows.size();
    o.result = std::move(rs);
    return o;
}

ProcedureResult resultOnly(ResultSet rs)
{
    ProcedureResult result;
    result.statements.push_back(resultOutcome(std::move(rs)));
    return result;
}

} // namespace sim
