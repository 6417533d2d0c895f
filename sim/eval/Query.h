#pragma once

// What the query evaluator works with: relations, the scopes names are bound in, compiled
// expressions and the environment a statement runs in.

#include "sim/values/Value.h"
#include "sim/sql/SqlAst.h"
#include "sim/model/Profile.h"
#include "sim/model/SystemTables.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using Row = std::vector<Value>;

struct RelColumn
{
    std::u16string qualifier; // the alias, or the table's name
    std::u16string name;
    ColumnType type;
};

struct Relation
{
    std::vector<RelColumn> columns;
    std::vector<Row> rows;
};

// A table a statement reads or writes, as name resolution found it.
struct ResolvedTable
{
    enum Kind { System, User } kind = User;
    SystemTable system = SystemTable::SysProcesses;
    int dbid = 0;
    int32_t objectId = 0;
    std::u16string name;
    std::vector<Column> columns;
    std::vector<Value> args; // a table function's arguments, as the statement's run gave them
};

// A table reference of a statement with its hints, for the locks the statement takes.
struct TableUse
{
    ResolvedTable table;
    std::vector<std::u16string> hints;
    bool written = false;
};

// The session and the server as a statement sees them.
class QueryEnvironment
{
public:
    virtual ~QueryEnvironment() = default;
    // @@name; throws SqlError for one the server does not know.
    virtual std::pair<Value, ColumnType> systemVariable(const std::u16string &upperName) = 0;
    virtual std::optional<std::u16string> databaseName(int64_t dbid) = 0;
    virtual std::optional<int> databaseId(const std::u16string &name) = 0;
    virtual int currentDatabase() = 0;
    virtual std::u16string loginName() = 0;
    virtual std::u16string hostName() = 0;
    virtual std::u16string appName() = 0;
    virtual bool modernMessages() = 0;
    // Throws SqlError 208 for a name that names no table.
    virtual ResolvedTable resolveTable(const ObjectName &name) = 0;
    // Every row is given room for rowCapacity values (or its own width, if that is more), so
    // that a join appends the other side's columns where the row already is.
    virtual std::vector<Row> readTable(const ResolvedTable &table, size_t rowCapacity) = 0;
    virtual std::optional<int32_t> objectId(const std::u16string &name) = 0;
    // The owner (schema) and name of a user object of a database; nothing for an unknown one.
    virtual std::optional<std::pair<std::u16string, std::u16string>> objectNames(int dbid, int32_t id) = 0;
    // A variable of the batch (a parameter of the call in hand), by its name without "@".
    virtual std::optional<std::pair<Value, ColumnType>> variable(const std::u16string &name)
    {
        (void)name;
        return std::nullopt;
    }
    // The generation and edition the server is (SERVERPROPERTY, and the functions each has).
    virtual const Profile &profile() = 0;
    virtual std::u16string serverName() = 0; // @@SERVERNAME
    virtual int64_t transactionCount() = 0;
    virtual int64_t lastRowCount() = 0;
    // SESSIONPROPERTY's options: 1 or 0, nothing for a name it does not know.
    virtual std::optional<int64_t> sessionOption(const std::u16string &upperName) = 0;
};

struct EvalContext
{
    const Row *row = nullptr;
    const std::vector<Value> *aggregates = nullptr;
    const EvalContext *outer = nullptr;
};

class BoundExpr
{
public:
    explicit BoundExpr(ColumnType t) : type(t) {}
    virtual ~BoundExpr() = default;
    virtual Value eval(const EvalContext &ctx) const = 0;
    ColumnType type;
};
using BoundPtr = std::unique_ptr<BoundExpr>;

struct Scope
{
    const std::vector<RelColumn> *columns = nullptr;
    const Scope *outer = nullptr;
};

struct AggregateCall
{
    enum Function { Count, CountStar, Sum, Min, Max, Avg };
    Function function = Count;
    bool distinct = false;
    BoundPtr arg;
    ColumnType type;
};

// While the select list of a grouped query is compiled: which columns are grouped on and where
// aggregate calls register.
struct Grouping
{
    std::vector<int> keyColumns; // depth-0 column indexes named in GROUP BY
    std::vector<AggregateCall> *aggregates = nullptr;
};

class SelectPlan;

class ExprCompiler
{
public:
    ExprCompiler(QueryEnvironment &env, std::vector<TableUse> &uses) : m_env(env), m_uses(uses) {}
    // grouping: null outside the select list, HAVING and ORDER BY of a grouped query.
    BoundPtr compile(const Expr &e, const Scope &scope, Grouping *grouping);
    QueryEnvironment &env() { return m_env; }
    std::vector<TableUse> &uses() { return m_uses; }
    // Levels of compilation in hand, expressions and the plans of their subqueries alike.
    int &nesting() { return m_nesting; }

private:
    BoundPtr function(const Expr &e, const Scope &scope, Grouping *grouping);
    BoundPtr aggregate(const Expr &e, const Scope &scope, Grouping *grouping);
    BoundPtr column(const Expr &e, const Scope &scope, Grouping *grouping);
    BoundPtr subquery(const Expr &e, const Scope &scope, Grouping *grouping);
    BoundPtr binary(const Expr &e, const Scope &scope, Grouping *grouping);
    BoundPtr caseExpr(const Expr &e, const Scope &scope, Grouping *grouping);
    QueryEnvironment &m_env;
    std::vector<TableUse> &m_uses;
    int m_nesting = 0;
};

// True when the expression calls an aggregate outside any subquery.
bool containsAggregate(const Expr &e);
bool isAggregateName(const std::u16string &upperName);

// Binds a column reference in a scope chain; throws 207 / 209. Returns depth and index.
std::pair<int, int> bindColumn(const std::vector<std::u16string> &names, const Scope &scope);
// A column reference bound to depth 0, or nothing (for join and grouping analysis).
std::optional<int> boundColumnIndex(const BoundExpr &e);
// The two depth-0 columns of an equality comparison, for hash joins.
std::optional<std::pair<int, int>> equalityColumns(const BoundExpr &e);

class SelectPlan
{
public:
    static std::unique_ptr<SelectPlan> compile(const SelectStmt &q, ExprCompiler &compiler, const Scope *outer);
    virtual ~SelectPlan() = default;
    virtual Relation run(const EvalContext *outer) const = 0;
    // A select of one value from no table, as (Select DB_Name(sp.dbid)), is answered without
    // building a relation; false when the plan is not of that kind.
    virtual bool evalScalar(const EvalContext *outer, Value &out) const = 0;
    const std::vector<RelColumn> &columns() const { return m_columns; }

protected:
    std::vector<RelColumn> m_columns;
};

} // namespace sim
