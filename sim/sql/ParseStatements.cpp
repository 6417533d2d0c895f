// The statements of a batch: SELECT, SET, EXEC, KILL, DBCC, RAISERROR, UPDATE, INSERT, DECLARE, RETURN, ...

#include "sim/sql/Parser.h"

#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"
#include "sim/values/Decimal.h"

#include <algorithm>

namespace sim {

Statement Parser::statement(bool first)
{
    const Token &t = at();
    Statement s;
    s.line = t.line;
    s.firstWord = t.raw;
    if (t.kind == Token::QuotedName || (t.kind == Token::Word && !isReservedWord(t.text))) {
        // A batch may begin with a procedure's name alone: it is executed.
        if (!first)
            fail();
        return execCall(std::move(s));
    }
    if (t.kind != Token::Word)
        fail();
    if (t.isWord(u"exec") || t.isWord(u"execute")) {
        next();
        return execCall(std::move(s));
    }
    if (t.isWord(u"select")) {
        s.kind = Statement::Select;
        s.select = select();
    } else if (t.isWord(u"kill")) {
        killStatement(s);
    } else if (t.isWord(u"print")) {
        next();
        s.kind = Statement::Print;
        s.args.push_back(expression());
    } else if (t.isWord(u"raiserror")) {
        raiserror(s);
    } else if (t.isWord(u"use")) {
        useStatement(s);
    } else if (t.isWord(u"set")) {
        setStatement(s);
    } else if (t.isWord(u"begin") || t.isWord(u"commit") || t.isWord(u"rollback") || t.isWord(u"save")) {
        transactionStatement(s);
    } else if (t.isWord(u"update")) {
        update(s);
    } else if (t.isWord(u"insert")) {
        insert(s);
    } else if (t.isWord(u"delete")) {
        deleteStatement(s);
    } else if (t.isWord(u"dbcc")) {
        dbcc(s);
    } else if (t.isWord(u"declare")) {
        declare(s);
    } else if (t.isWord(u"return")) {
        returnStatement(s);
    } else if (t.isWord(u"waitfor")) {
        waitFor(s);
    } else {
        fail();
    }
    return s;
}

// KILL spid [WITH STATUSONLY]
void Parser::killStatement(Statement &s)
{
    next();
    s.kind = Statement::Kill;
    if (at().kind != Token::Integer)
        fail();
    s.args.push_back(literalInteger(next()));
    if (acceptWord(u"with")) {
        expectWord(u"statusonly");
        s.words.push_back(u"STATUSONLY");
    }
}

void Parser::useStatement(Statement &s)
{
    next();
    s.kind = Statement::Use;
    if (at().kind != Token::Word && at().kind != Token::QuotedName)
        fail();
    s.name = next().text;
}

// BEGIN [DISTRIBUTED] TRAN[SACTION] [name], COMMIT / ROLLBACK [TRAN[SACTION] [name] | WORK],
// SAVE TRAN[SACTION] name.
void Parser::transactionStatement(Statement &s)
{
    const Token &t = at();
    if (t.isWord(u"begin")) {
        next();
        acceptWord(u"distributed");
        if (!acceptWord(u"tran") && !acceptWord(u"transaction"))
            fail();
        s.kind = Statement::BeginTran;
        if (atPlainName() || at().kind == Token::Variable)
            s.name = next().text;
        return;
    }
    s.kind = t.isWord(u"commit") ? Statement::Commit : t.isWord(u"rollback") ? Statement::Rollback : Statement::Save;
    next();
    const bool named = acceptWord(u"tran") || acceptWord(u"transaction");
    if (!named && s.kind != Statement::Save)
        acceptWord(u"work");
    else if (atPlainName() || at().kind == Token::Variable)
        s.name = next().text;
    if (s.kind == Statement::Save && !named)
        fail();
}

// DELETE [FROM] table [hints] [WHERE condition]
void Parser::deleteStatement(Statement &s)
{
    next();
    s.kind = Statement::Delete;
    acceptWord(u"from");
    s.table = objectName();
    s.hints = tableHints();
    if (acceptWord(u"where"))
        s.where = expression();
}

// WAITFOR DELAY 'hh:mm:ss' | WAITFOR TIME 'hh:mm:ss'
void Parser::waitFor(Statement &s)
{
    next();
    s.kind = Statement::WaitFor;
    if (acceptWord(u"time"))
        s.waitForTime = true;
    else
        expectWord(u"delay");
    s.args.push_back(expression());
}

// DBCC name [( argument, ... )] [WITH option, ...]
void Parser::dbcc(Statement &s)
{
    next();
    s.kind = Statement::Dbcc;
    if (at().kind != Token::Word)
        fail();
    s.name = upper(next().text);
    if (acceptSymbol(u"(")) {
        if (!acceptSymbol(u")")) {
            do
                s.args.push_back(expression());
            while (acceptSymbol(u","));
            expectSymbol(u")");
        }
    }
    if (acceptWord(u"with")) {
        do {
            if (at().kind != Token::Word)
                fail();
            s.words.push_back(upper(next().text));
        } while (acceptSymbol(u","));
    }
}

ExprPtr Parser::literalInteger(const Token &t)
{
    auto e = std::make_unique<Expr>();
    e->kind = Expr::Literal;
    e->text = t.raw;
    const std::string digits = toUtf8(t.text);
    try {
        // A literal beyond int is numeric, as the server reads it (3000000000 is numeric(10, 0)).
        const long long v = std::stoll(digits);
        if (v < INT32_MIN || v > INT32_MAX)
            throw std::out_of_range("beyond int");
        e->value = static_cast<int64_t>(v);
        e->type = ColumnType{ColumnType::Int, 0, false};
    } catch (const std::exception &) {
        // Beyond bigint: numeric of its digits, as the server takes it; beyond 38 digits, text,
        // which any numeric use then refuses.
        if (const auto d = parseDecimal(t.text)) {
            e->value = BoxedDecimal(*d);
            e->type = ColumnType{ColumnType::Decimal, 0, false, static_cast<uint8_t>(decimalDigits(*d)), 0};
        } else {
            e->value = t.text;
            e->type = ColumnType{ColumnType::NVarChar, static_cast<int>(t.text.size()), false};
        }
    }
    return e;
}

Statement Parser::execCall(Statement s)
{
    s.kind = Statement::Exec;
    if (at().kind == Token::Variable && at(1).isSymbol(u"=")) {
        // EXEC @status = procedure
        s.statusVariable = next().text;
        next();
    }
    if (at().isSymbol(u"(")) {
        // Dynamic SQL: its text is run as a batch of its own.
        next();
        s.args.push_back(expression());
        expectSymbol(u")");
        s.name.clear();
        return s;
    }
    s.table = objectName();
    s.name = s.table.object();
    execArguments(s);
    return s;
}

// [@name =] value | DEFAULT [OUTPUT | OUT], ... up to the end of the statement.
void Parser::execArguments(Statement &s)
{
    while (at().kind != Token::End && !at().isSymbol(u";")) {
        if (at().kind == Token::Word && isReservedWord(at().text) && !at().isWord(u"default") && !at().isWord(u"null"))
            break;
        Statement::Argument a;
        if (at().kind == Token::Variable && at(1).isSymbol(u"=")) {
            a.name = u"@" + next().text;
            next();
        }
        // A bare name stands for its text, as EXEC sp_columns authors passes 'authors'.
        const bool bareName = atPlainName() && !at(1).isSymbol(u"(") && !at(1).isSymbol(u".");
        if (bareName) {
            const Token &t = next();
            a.value = node(Expr::Literal, t);
            a.value->value = t.text;
            a.value->type = ColumnType{ColumnType::NVarChar, std::max<int>(1, static_cast<int>(t.text.size())), false};
        } else if (!acceptWord(u"default")) {
            a.value = expression();
        }
        a.output = acceptWord(u"output") || acceptWord(u"out");
        s.execArgs.push_back(std::move(a));
        if (!acceptSymbol(u","))
            break;
    }
}

void Parser::raiserror(Statement &s)
{
    next();
    s.kind = Statement::Raiserror;
    if (acceptSymbol(u"(")) {
        s.args.push_back(expression());
        while (acceptSymbol(u","))
            s.args.push_back(expression());
        expectSymbol(u")");
        if (s.args.size() < 3)
            fail();
    } else {
        // The old form: RAISERROR number 'text'
        if (at().kind != Token::Integer)
            fail();
        s.name = next().text;
        s.args.push_back(expression());
        auto severity = std::make_unique<Expr>();
        severity->kind = Expr::Literal;
        severity->value = int64_t(16);
        severity->type = ColumnType{ColumnType::Int, 0, false};
        s.args.push_back(std::move(severity));
        auto state = std::make_unique<Expr>();
        state->kind = Expr::Literal;
        state->value = int64_t(1);
        state->type = ColumnType{ColumnType::Int, 0, false};
        s.args.push_back(std::move(state));
    }
    if (acceptWord(u"with")) {
        do {
            if (at().kind != Token::Word)
                fail();
            s.words.push_back(upper(next().text));
        } while (acceptSymbol(u","));
    }
}

void Parser::setStatement(Statement &s)
{
    next();
    s.kind = Statement::Set;
    if (at().kind == Token::Variable) {
        s.name = u"@" + next().text;
        expectSymbol(u"=");
        s.args.push_back(expression());
        return;
    }
    if (at().kind != Token::Word)
        fail();
    const Token &option = next();
    s.name = upper(option.text);
    if (s.name == u"TRANSACTION") {
        expectWord(u"isolation");
        expectWord(u"level");
        if (acceptWord(u"read")) {
            if (acceptWord(u"uncommitted"))
                s.words.push_back(u"READ UNCOMMITTED");
            else if (acceptWord(u"committed"))
                s.words.push_back(u"READ COMMITTED");
            else
                fail();
        } else if (acceptWord(u"repeatable")) {
            expectWord(u"read");
            s.words.push_back(u"REPEATABLE READ");
        } else if (acceptWord(u"serializable")) {
            s.words.push_back(u"SERIALIZABLE");
        } else if (acceptWord(u"snapshot")) {
            s.words.push_back(u"SNAPSHOT");
        } else {
            fail();
        }
        return;
    }
    if (s.name == u"STATISTICS") {
        do {
            if (at().kind != Token::Word)
                fail();
            s.words.push_back(upper(next().text));
        } while (acceptSymbol(u","));
        onOff(s);
        return;
    }
    if (s.name == u"IDENTITY_INSERT") {
        s.table = objectName();
        onOff(s);
        return;
    }
    static const char16_t *const valued[] = {u"TEXTSIZE", u"DATEFIRST", u"LOCK_TIMEOUT", u"ROWCOUNT",
                                             u"QUERY_GOVERNOR_COST_LIMIT", u"CONTEXT_INFO"};
    for (const char16_t *v : valued) {
        if (s.name == v) {
            s.args.push_back(expression());
            return;
        }
    }
    static const char16_t *const named[] = {u"LANGUAGE", u"DATEFORMAT", u"DEADLOCK_PRIORITY"};
    for (const char16_t *v : named) {
        if (s.name == v) {
            if (at().kind == Token::Word || at().kind == Token::QuotedName || at().kind == Token::String
                || at().kind == Token::NString || at().kind == Token::Integer || at().kind == Token::Variable)
                s.words.push_back(next().text);
            else
                fail();
            return;
        }
    }
    // Switches: SET a, b, c ON|OFF (as written: a message quotes an unknown one so)
    s.words.push_back(option.text);
    while (acceptSymbol(u",")) {
        if (at().kind != Token::Word)
            fail();
        s.words.push_back(next().text);
    }
    onOff(s);
}

void Parser::onOff(Statement &s)
{
    if (acceptWord(u"on"))
        s.words.push_back(u"ON");
    else if (acceptWord(u"off"))
        s.words.push_back(u"OFF");
    else
        fail();
}

void Parser::update(Statement &s)
{
    next();
    s.kind = Statement::Update;
    s.table = objectName();
    s.hints = tableHints();
    expectWord(u"set");
    do {
        std::vector<std::u16string> column;
        column.push_back(name());
        while (acceptSymbol(u"."))
            column.push_back(name());
        expectSymbol(u"=");
        s.assignments.emplace_back(column.back(), expression());
    } while (acceptSymbol(u","));
    if (acceptWord(u"where"))
        s.where = expression();
}

void Parser::insert(Statement &s)
{
    next();
    s.kind = Statement::Insert;
    acceptWord(u"into");
    s.table = objectName();
    if (at().isSymbol(u"(") ) {
        next();
        do {
            s.columns.push_back(name());
        } while (acceptSymbol(u","));
        expectSymbol(u")");
    }
    if (at().isWord(u"select")) {
        s.select = select();
        return;
    }
    expectWord(u"values");
    do {
        expectSymbol(u"(");
        std::vector<ExprPtr> row;
        do {
            row.push_back(expression());
        } while (acceptSymbol(u","));
        expectSymbol(u")");
        s.rows.push_back(std::move(row));
    } while (acceptSymbol(u","));
}

} // namespace sim
