#pragma once

// The parsed form of a batch: statements, table sources and expressions as written.

#include "sim/values/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct SelectStmt;

// A multi-part name as written: server.database.schema.object, missing parts empty.
struct ObjectName
{
    std::vector<std::u16string> parts; // the last one is the object
    std::u16string written() const;    // the parts joined by ".", as the server quotes it in messages
    const std::u16string &object() const { return parts.back(); }
    std::u16string database() const { return parts.size() >= 3 ? parts[parts.size() - 3] : std::u16string(); }
    std::u16string schema() const { return parts.size() >= 2 ? parts[parts.size() - 2] : std::u16string(); }
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr
{
    enum Kind {
        Literal,
        ColumnRef,      // names: qualifier parts and the column
        SystemVariable, // @@name
        Variable,       // @name
        Function,       // name(args); countStar for Count(*)
        Cast,           // CAST(args[0] AS castType)
        Subquery,       // (select ...) as a value
        Exists,         // EXISTS (select ...)
        InSubquery,     // args[0] IN (select ...)
        Unary,          // op args[0]: "-", "+", "~", "NOT"
        Binary,         // args[0] op args[1]: arithmetic, comparison, AND, OR
        IsNull,         // args[0] IS [NOT] NULL
        InList,         // args[0] [NOT] IN (args[1..])
        Like,           // args[0] [NOT] LIKE args[1]
        Between,        // args[0] [NOT] BETWEEN args[1] AND args[2]
        Case,           // CASE [args[0]] WHEN .. THEN .. [ELSE ..] END; see caseOperand / caseElse
    };
    Kind kind = Literal;
    Value value;                       // Literal
    ColumnType type;                   // Literal's type, or the target of a Cast
    std::vector<std::u16string> names; // ColumnRef
    std::u16string name;               // function, variable, operator
    std::vector<ExprPtr> args;
    bool countStar = false;
    bool distinct = false;   // Count(distinct x)
    bool negated = false;    // NOT IN, NOT LIKE, NOT BETWEEN, IS NOT NULL
    bool caseOperand = false; // Case: args[0] is the simple CASE's operand
    bool caseElse = false;    // Case: the last arg is the ELSE
    std::unique_ptr<SelectStmt> subquery;
    std::u16string text;     // the first token as written, for messages
    int height = 0;          // levels of the tree from this node down, as the parser counted them (0: not yet)
};

struct TableSource
{
    enum Kind { Named, Derived, Join };
    enum JoinType { Inner, Left, Right, Full, Cross };
    Kind kind = Named;
    ObjectName name;
    std::u16string alias;
    std::vector<std::u16string> hints; // upper case
    std::unique_ptr<SelectStmt> derived;
    JoinType joinType = Inner;
    std::unique_ptr<TableSource> left, right;
    ExprPtr on;
    bool call = false;         // Named with arguments: a table function, sys.dm_db_page_info(5, 1, 144, 'LIMITED')
    std::vector<ExprPtr> args;
};

struct SelectItem
{
    ExprPtr expr;              // null for a star
    std::u16string alias;
    bool hasAlias = false;
    bool star = false;
    std::vector<std::u16string> starQualifier; // a.* : {"a"}
    std::u16string assignTo;   // SELECT @v = expr: the variable, without "@"; the item is no column then
};

struct OrderItem
{
    ExprPtr expr;
    bool descending = false;
};

struct SelectStmt
{
    bool distinct = false;
    std::optional<int64_t> top;
    std::vector<SelectItem> items;
    std::vector<std::unique_ptr<TableSource>> from; // comma-separated sources are cross-joined
    ExprPtr where;
    std::vector<ExprPtr> groupBy;
    ExprPtr having;
    std::vector<OrderItem> orderBy;
};

struct Statement
{
    enum Kind {
        Select,
        Kill,
        Print,
        Raiserror,
        Use,
        Set,
        BeginTran,
        Commit,
        Rollback,
        Save,
        Update,
        Insert,
        Delete,
        Exec,
        WaitFor,
        Dbcc,
        If,      // args[0] the condition; where it is not true the batch goes on at `jump` (IF, and WHILE's test)
        Goto,    // the batch goes on at `jump`: past ELSE's branch, back to WHILE's test, BREAK, CONTINUE
        Return,  // ends the batch or the procedure; args[0] its status where one is given
        Declare, // declarations
    };
    Kind kind = Select;
    int line = 1;
    std::u16string firstWord; // the statement's first token as written

    std::unique_ptr<SelectStmt> select;
    std::vector<ExprPtr> args;          // Kill: the spid; Print: the text; Raiserror: text, severity, state, args;
                                         // WaitFor: the delay; Exec: the parameters; Dbcc: its arguments
    std::vector<std::u16string> words;  // Set: option words and value (upper case); Raiserror, Dbcc: WITH options
    std::u16string name;                // Use: database; Exec: procedure; Set: the option; Dbcc: the command (upper case)
    ObjectName table;                   // Update, Insert, Delete; Exec's procedure name
    std::vector<std::u16string> hints;  // table hints of Update / Delete
    std::vector<std::pair<std::u16string, ExprPtr>> assignments; // Update
    ExprPtr where;                      // Update, Delete
    std::vector<std::u16string> columns;              // Insert
    std::vector<std::vector<ExprPtr>> rows;            // Insert
    bool waitForTime = false;           // WAITFOR TIME rather than DELAY
    size_t jump = 0;                    // If, Goto: the index of the statement that follows in the batch
    bool loop = false;                  // If: the test of a WHILE

    // DECLARE @name type [= value], ...
    struct Declaration
    {
        std::u16string name; // without "@"
        ColumnType type;
        ExprPtr init;
    };
    std::vector<Declaration> declarations;

    // EXEC procedure [@name =] value [OUTPUT], ...: the arguments as written.
    struct Argument
    {
        std::u16string name; // with its "@"; empty for a positional argument
        ExprPtr value;       // null for DEFAULT
        bool output = false;
    };
    std::vector<Argument> execArgs;
    std::u16string statusVariable; // EXEC @status = procedure: the variable, without "@"
};

} // namespace sim
