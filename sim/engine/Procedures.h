#pragma once

// The procedures the simulated server knows, called from a batch (EXEC) or as a remote procedure
// call, by name or by the ids of MS-TDS 2.2.6.6: sp_executesql and the prepared statements,
// the cursor procedures, and the system procedures a DBA types first (sp_who, sp_who2, sp_lock,
// sp_tables, sp_columns).

#include "sim/engine/EngineState.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// An argument as the caller passed it: by name or by position, its value and the type it came in.
struct ProcedureArgument
{
    std::u16string name; // with its "@"; empty for a positional argument
    ColumnType type;
    Value value;
    bool output = false;    // passed by reference: its last value comes back
    bool byDefault = false; // DEFAULT, or the RPC's fDefaultValue
};

struct ProcedureResult;

// Statements a procedure runs as its own (sp_executesql's, a prepared statement's), with the
// variables they see; the output arguments take the last values of the variables named.
struct ProcedureBody
{
    std::u16string text;
    Variables variables;
    std::vector<std::pair<size_t, std::u16string>> outputs; // the argument, the variable (upper case)
    // Called at the end, before the status and outputs go back: what a procedure adds of its own.
    std::function<void(Frame::Exit &, ProcedureResult &)> finish;
};

// What a call gives back: result sets and messages, its return status, the values of its output
// arguments by their index; or a body to run first.
struct ProcedureResult
{
    std::vector<StatementOutcome> statements;
    int32_t status = 0;
    std::vector<std::pair<size_t, Value>> outputs;
    std::optional<ProcedureBody> body;
};

class Procedures
{
public:
    explicit Procedures(EngineState &state) : m_state(state) {}

    // Throws SqlError: 2812 for a name the server does not know, the binding errors of the
    // procedure's parameters (201, 8144, 8145 and their kin), and the procedure's own.
    ProcedureResult call(Session &session, const std::u16string &name, std::vector<ProcedureArgument> &args);
    // By its id; an id that names no procedure is refused as the server refuses it.
    ProcedureResult call(Session &session, uint16_t id, std::vector<ProcedureArgument> &args);
    // The name of a well-known id, "" for none.
    static std::u16string nameOfId(uint16_t id);
    // What a written name stands for when it names a procedure of the server (any case, with or
    // without a database, dbo or sys): its bare name ("" for none) and the database it runs in
    // ("" for the session's own).
    struct Named
    {
        std::u16string bare;
        std::u16string database;
    };
    Named resolve(const std::u16string &written) const;

    // The procedures, each in the file of its family.
    ProcedureResult executeSql(Session &session, std::vector<ProcedureArgument> &args);   // ExecuteSql.cpp
    ProcedureResult prepare(Session &session, std::vector<ProcedureArgument> &args);      // PreparedStatements.cpp
    ProcedureResult execute(Session &session, std::vector<ProcedureArgument> &args);      // PreparedStatements.cpp
    ProcedureResult prepareExecute(Session &session, std::vector<ProcedureArgument> &args); // PreparedStatements.cpp
    ProcedureResult unprepare(Session &session, std::vector<ProcedureArgument> &args);    // PreparedStatements.cpp
    ProcedureResult cursorOpen(Session &session, std::vector<ProcedureArgument> &args);   // Cursors.cpp
    ProcedureResult cursorFetch(Session &session, std::vector<ProcedureArgument> &args);  // Cursors.cpp
    ProcedureResult cursorClose(Session &session, std::vector<ProcedureArgument> &args);  // Cursors.cpp
    ProcedureResult cursorOption(Session &session, std::vector<ProcedureArgument> &args); // Cursors.cpp
    ProcedureResult cursorPrepare(Session &session, std::vector<ProcedureArgument> &args); // Cursors.cpp
    ProcedureResult cursorExecute(Session &session, std::vector<ProcedureArgument> &args); // Cursors.cpp
    ProcedureResult cursorPrepareExecute(Session &session, std::vector<ProcedureArgument> &args); // Cursors.cpp
    ProcedureResult cursorUnprepare(Session &session, std::vector<ProcedureArgument> &args); // Cursors.cpp
    ProcedureResult cursor(Session &session, std::vector<ProcedureArgument> &args);       // Cursors.cpp
    ProcedureResult who(Session &session, std::vector<ProcedureArgument> &args);          // SystemProcedures.cpp
    ProcedureResult who2(Session &session, std::vector<ProcedureArgument> &args);         // SystemProcedures.cpp
    ProcedureResult lock(Session &session, std::vector<ProcedureArgument> &args);         // SystemProcedures.cpp
    ProcedureResult tables(Session &session, std::vector<ProcedureArgument> &args);       // SystemProcedures.cpp
    ProcedureResult columns(Session &session, std::vector<ProcedureArgument> &args);      // SystemProcedures.cpp

    EngineState &state() { return m_state; }

private:
    EngineState &m_state;
};

// A procedure's parameters, and the arguments of a call bound to them: by position, then by name.
struct ParameterSpec
{
    const char16_t *name; // with its "@"
    ColumnType type;
    bool required = false;
};

// The argument given for each parameter (null where none was, or DEFAULT), converted to the
// parameter's type; throws the server's binding errors.
std::vector<std::optional<Value>> bindArguments(const std::u16string &procedure, const std::vector<ParameterSpec> &parameters,
                                                const std::vector<ProcedureArgument> &args, bool modern);

// A result set of one statement of a procedure, as its outcome.
StatementOutcome resultOutcome(ResultSet rs);
// A procedure whose answer is that one result set.
ProcedureResult resultOnly(ResultSet rs);

} // namespace sim
