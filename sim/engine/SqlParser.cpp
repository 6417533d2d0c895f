#include "sim/engine/SqlParser.h"

#include "sim/engine/Messages.h"
#include "sim/engine/NestingLimit.h"
#include "sim/engine/SqlError.h"
#include "sim/engine/SqlLexer.h"
#include "sim/engine/Text.h"

#include <algorithm>

namespace sim {

std::u16string ObjectName::written() const
{
    std::u16string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += u'.';
        out += parts[i];
    }
    return out;
}

namespace {

bool isJoinWord(const Token &t)
{
    return t.isWord(u"join") || t.isWord(u"inner") || t.isWord(u"left") || t.isWord(u"right") || t.isWord(u"full")
        || t.isWord(u"cross") || t.isWord(u"outer");
}

class Parser
{
public:
    Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    std::vector<Statement> batch()
    {
        std::vector<Statement> out;
        bool first = true;
        while (at().kind != Token::End) {
            if (at().isSymbol(u";")) {
                next();
                continue;
            }
            statementList(out, first);
            first = false;
        }
        return out;
    }

private:
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    // Levels of recursion in hand, and the heights of the last select and table source parsed:
    // chains of operators and joins are built in loops, so their trees are measured, not recursed.
    int m_depth = 0;
    int m_selectHeight = 0;
    int m_sourceHeight = 0;

    // Nodes built by a loop carry their height; the rest were built by counted recursion, so
    // finding theirs recurses no deeper than the limit.
    static int heightOf(Expr &e)
    {
        if (e.height == 0) {
            int below = 0;
            for (const auto &a : e.args)
                if (a)
                    below = std::max(below, heightOf(*a));
            e.height = below + 1;
        }
        return e.height;
    }
    static void checkHeight(int height)
    {
        if (height > MaxNesting)
            throwNestedTooDeeply();
    }

    const Token &at(size_t ahead = 0) const
    {
        const size_t i = m_pos + ahead;
        return i < m_tokens.size() ? m_tokens[i] : m_tokens.back();
    }
    const Token &next() { return m_tokens[m_pos < m_tokens.size() - 1 ? m_pos++ : m_pos]; }

    [[noreturn]] void fail() const { fail(at()); }
    [[noreturn]] void fail(const Token &t) const
    {
        const Token *shown = &t;
        if (t.kind == Token::End && m_pos > 0)
            shown = &m_tokens[m_pos - 1];
        ServerMessage m;
        if (shown->kind == Token::End)
            m = msg::syntaxNear(u"");
        else if (shown->kind == Token::Word && isReservedWord(shown->text))
            m = msg::syntaxNearKeyword(shown->raw);
        else if (shown->kind == Token::String || shown->kind == Token::NString || shown->kind == Token::QuotedName)
            m = msg::syntaxNear(shown->text);
        else
            m = msg::syntaxNear(shown->raw);
        m.line = shown->line;
        throw SqlError(m, SqlError::Batch);
    }

    void expectSymbol(std::u16string_view s)
    {
        if (!at().isSymbol(s))
            fail();
        next();
    }
    void expectWord(std::u16string_view w)
    {
        if (!at().isWord(w))
            fail();
        next();
    }
    bool acceptSymbol(std::u16string_view s)
    {
        if (at().isSymbol(s)) {
            next();
            return true;
        }
        return false;
    }
    bool acceptWord(std::u16string_view w)
    {
        if (at().isWord(w)) {
            next();
            return true;
        }
        return false;
    }
    bool atPlainName() const { return at().kind == Token::QuotedName || (at().kind == Token::Word && !isReservedWord(at().text)); }
    std::u16string name()
    {
        if (!atPlainName())
            fail();
        return next().text;
    }

    // BEGIN ... END blocks add their statements to the batch in order.
    void statementList(std::vector<Statement> &out, bool first)
    {
        NestingLevel level(m_depth);
        if (at().isWord(u"begin") && !(at(1).isWord(u"tran") || at(1).isWord(u"transaction") || at(1).isWord(u"distributed"))) {
            next();
            while (!at().isWord(u"end")) {
                if (at().kind == Token::End)
                    fail();
                if (acceptSymbol(u";"))
                    continue;
                statementList(out, false);
            }
            next();
            return;
        }
        out.push_back(statement(first));
    }

    Statement statement(bool first)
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
        if (t.isWord(u"select")) {
            s.kind = Statement::Select;
            s.select = select();
        } else if (t.isWord(u"kill")) {
            next();
            s.kind = Statement::Kill;
            if (at().kind != Token::Integer)
                fail();
            s.args.push_back(literalInteger(next()));
            if (acceptWord(u"with"))
                expectWord(u"statusonly");
        } else if (t.isWord(u"print")) {
            next();
            s.kind = Statement::Print;
            s.args.push_back(expression());
        } else if (t.isWord(u"raiserror")) {
            raiserror(s);
        } else if (t.isWord(u"use")) {
            next();
            s.kind = Statement::Use;
            if (at().kind != Token::Word && at().kind != Token::QuotedName)
                fail();
            s.name = next().text;
        } else if (t.isWord(u"set")) {
            setStatement(s);
        } else if (t.isWord(u"begin")) {
            next();
            acceptWord(u"distributed");
            if (!acceptWord(u"tran") && !acceptWord(u"transaction"))
                fail();
            s.kind = Statement::BeginTran;
            if (atPlainName() || at().kind == Token::Variable)
                s.name = next().text;
        } else if (t.isWord(u"commit") || t.isWord(u"rollback") || t.isWord(u"save")) {
            s.kind = t.isWord(u"commit") ? Statement::Commit : t.isWord(u"rollback") ? Statement::Rollback : Statement::Save;
            next();
            const bool named = acceptWord(u"tran") || acceptWord(u"transaction");
            if (!named && s.kind != Statement::Save)
                acceptWord(u"work");
            else if (atPlainName() || at().kind == Token::Variable)
                s.name = next().text;
            if (s.kind == Statement::Save && !named)
                fail();
        } else if (t.isWord(u"update")) {
            update(s);
        } else if (t.isWord(u"insert")) {
            insert(s);
        } else if (t.isWord(u"delete")) {
            next();
            s.kind = Statement::Delete;
            acceptWord(u"from");
            s.table = objectName();
            s.hints = tableHints();
            if (acceptWord(u"where"))
                s.where = expression();
        } else if (t.isWord(u"exec") || t.isWord(u"execute")) {
            next();
            return execCall(std::move(s));
        } else if (t.isWord(u"dbcc")) {
            dbcc(s);
        } else if (t.isWord(u"waitfor")) {
            next();
            s.kind = Statement::WaitFor;
            if (acceptWord(u"time"))
                s.waitForTime = true;
            else
                expectWord(u"delay");
            s.args.push_back(expression());
        } else {
            fail();
        }
        return s;
    }

    // DBCC name [( argument, ... )] [WITH option, ...]
    void dbcc(Statement &s)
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

    ExprPtr literalInteger(const Token &t)
    {
        auto e = std::make_unique<Expr>();
        e->kind = Expr::Literal;
        e->text = t.raw;
        const std::string digits = toUtf8(t.text);
        try {
            const long long v = std::stoll(digits);
            e->value = static_cast<int64_t>(v);
            e->type = ColumnType{v >= INT32_MIN && v <= INT32_MAX ? ColumnType::Int : ColumnType::BigInt, 0, false};
        } catch (const std::exception &) {
            // Beyond bigint: kept as text, which any numeric use then refuses.
            e->value = t.text;
            e->type = ColumnType{ColumnType::NVarChar, static_cast<int>(t.text.size()), false};
        }
        return e;
    }

    Statement execCall(Statement s)
    {
        s.kind = Statement::Exec;
        if (at().kind == Token::Variable) {
            // EXEC @status = procedure
            if (at(1).isSymbol(u"=")) {
                next();
                next();
            }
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
        while (at().kind != Token::End && !at().isSymbol(u";")) {
            if (at().kind == Token::Word && isReservedWord(at().text))
                break;
            if (at().kind == Token::Variable && at(1).isSymbol(u"=")) {
                next();
                next();
            }
            s.args.push_back(expression());
            acceptWord(u"output");
            acceptWord(u"out");
            if (!acceptSymbol(u","))
                break;
        }
        return s;
    }

    void raiserror(Statement &s)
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

    void setStatement(Statement &s)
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

    void onOff(Statement &s)
    {
        if (acceptWord(u"on"))
            s.words.push_back(u"ON");
        else if (acceptWord(u"off"))
            s.words.push_back(u"OFF");
        else
            fail();
    }

    void update(Statement &s)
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

    void insert(Statement &s)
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

    ObjectName objectName()
    {
        ObjectName n;
        if (!at().isName())
            fail();
        n.parts.push_back(name());
        while (at().isSymbol(u".")) {
            next();
            if (at().isSymbol(u".")) {
                n.parts.emplace_back();
                continue;
            }
            n.parts.push_back(name());
        }
        if (n.parts.size() > 4)
            fail();
        return n;
    }

    std::vector<std::u16string> tableHints()
    {
        std::vector<std::u16string> hints;
        const bool withWord = at().isWord(u"with") && at(1).isSymbol(u"(");
        if (!withWord && !at().isSymbol(u"("))
            return hints;
        if (withWord)
            next();
        expectSymbol(u"(");
        do {
            if (at().kind != Token::Word)
                fail();
            hints.push_back(upper(next().text));
            if (hints.back() == u"INDEX") {
                // INDEX(name) or INDEX = name
                if (acceptSymbol(u"=")) {
                    next();
                } else {
                    expectSymbol(u"(");
                    while (!acceptSymbol(u")")) {
                        if (at().kind == Token::End)
                            fail();
                        next();
                    }
                }
            }
        } while (acceptSymbol(u",") || (at().kind == Token::Word && !at().isSymbol(u")")));
        expectSymbol(u")");
        return hints;
    }

    // ---- SELECT ----

    std::unique_ptr<SelectStmt> select()
    {
        NestingLevel level(m_depth);
        expectWord(u"select");
        auto q = std::make_unique<SelectStmt>();
        int height = 0;
        if (acceptWord(u"distinct"))
            q->distinct = true;
        else
            acceptWord(u"all");
        if (acceptWord(u"top")) {
            const bool paren = acceptSymbol(u"(");
            if (at().kind != Token::Integer)
                fail();
            q->top = std::get<int64_t>(literalInteger(next())->value);
            if (paren)
                expectSymbol(u")");
            if (acceptWord(u"percent"))
                fail(m_tokens[m_pos - 1]);
        }
        do {
            q->items.push_back(selectItem());
        } while (acceptSymbol(u","));
        if (acceptWord(u"from")) {
            do {
                q->from.push_back(joinedSource());
                height = std::max(height, m_sourceHeight);
            } while (acceptSymbol(u","));
        }
        if (acceptWord(u"where"))
            q->where = expression();
        if (at().isWord(u"group")) {
            next();
            expectWord(u"by");
            do {
                q->groupBy.push_back(expression());
            } while (acceptSymbol(u","));
        }
        if (acceptWord(u"having"))
            q->having = expression();
        if (at().isWord(u"order")) {
            next();
            expectWord(u"by");
            do {
                OrderItem item;
                item.expr = expression();
                if (acceptWord(u"desc"))
                    item.descending = true;
                else
                    acceptWord(u"asc");
                q->orderBy.push_back(std::move(item));
            } while (acceptSymbol(u","));
        }
        auto measure = [&height](ExprPtr &e) {
            if (e)
                height = std::max(height, heightOf(*e));
        };
        for (SelectItem &item : q->items)
            measure(item.expr);
        measure(q->where);
        for (ExprPtr &g : q->groupBy)
            measure(g);
        measure(q->having);
        for (OrderItem &o : q->orderBy)
            measure(o.expr);
        m_selectHeight = height + 1;
        checkHeight(m_selectHeight);
        return q;
    }

    SelectItem selectItem()
    {
        SelectItem item;
        if (at().isSymbol(u"*")) {
            next();
            item.star = true;
            return item;
        }
        // qualifier.* (one to three qualifier parts)
        {
            size_t k = 0;
            std::vector<std::u16string> qualifier;
            while (at(k).isName() && at(k + 1).isSymbol(u".")) {
                qualifier.push_back(at(k).text);
                k += 2;
            }
            if (!qualifier.empty() && at(k).isSymbol(u"*")) {
                m_pos += k + 1;
                item.star = true;
                item.starQualifier = qualifier;
                return item;
            }
        }
        // @variable = expression: an assignment, not a column
        if (at().kind == Token::Variable && at(1).isSymbol(u"=")) {
            item.assignTo = next().text;
            next();
            item.expr = expression();
            return item;
        }
        // alias = expression
        if ((at().kind == Token::QuotedName || at().kind == Token::String || (at().kind == Token::Word && !isReservedWord(at().text)))
            && at(1).isSymbol(u"=")) {
            item.alias = next().text;
            item.hasAlias = true;
            next();
            item.expr = expression();
            return item;
        }
        item.expr = expression();
        if (acceptWord(u"as")) {
            if (at().kind != Token::QuotedName && at().kind != Token::String && at().kind != Token::Word)
                fail();
            if (at().kind == Token::Word && isReservedWord(at().text))
                fail();
            item.alias = next().text;
            item.hasAlias = true;
        } else if (at().kind == Token::QuotedName || at().kind == Token::String
                   || (at().kind == Token::Word && !isReservedWord(at().text))) {
            item.alias = next().text;
            item.hasAlias = true;
        }
        return item;
    }

    std::unique_ptr<TableSource> joinedSource()
    {
        auto left = primarySource();
        int height = m_sourceHeight;
        while (isJoinWord(at())) {
            auto join = std::make_unique<TableSource>();
            join->kind = TableSource::Join;
            if (acceptWord(u"cross")) {
                join->joinType = TableSource::Cross;
            } else if (acceptWord(u"inner")) {
                join->joinType = TableSource::Inner;
            } else if (acceptWord(u"left")) {
                join->joinType = TableSource::Left;
                acceptWord(u"outer");
            } else if (acceptWord(u"right")) {
                join->joinType = TableSource::Right;
                acceptWord(u"outer");
            } else if (acceptWord(u"full")) {
                join->joinType = TableSource::Full;
                acceptWord(u"outer");
            }
            expectWord(u"join");
            join->left = std::move(left);
            join->right = primarySource();
            int joined = std::max(height, m_sourceHeight);
            if (join->joinType != TableSource::Cross) {
                expectWord(u"on");
                join->on = expression();
                joined = std::max(joined, heightOf(*join->on));
            }
            height = joined + 1;
            checkHeight(height);
            left = std::move(join);
        }
        m_sourceHeight = height;
        return left;
    }

    std::unique_ptr<TableSource> primarySource()
    {
        NestingLevel level(m_depth);
        auto src = std::make_unique<TableSource>();
        if (at().isSymbol(u"(")) {
            if (!at(1).isWord(u"select")) {
                next();
                auto inner = joinedSource();
                expectSymbol(u")");
                return inner;
            }
            next();
            src->kind = TableSource::Derived;
            src->derived = select();
            m_sourceHeight = m_selectHeight + 1;
            expectSymbol(u")");
            acceptWord(u"as");
            if (!atPlainName())
                fail(m_tokens[m_pos - 1]);
            src->alias = next().text;
            return src;
        }
        src->kind = TableSource::Named;
        m_sourceHeight = 1;
        src->name = objectName();
        if (acceptWord(u"as")) {
            src->alias = name();
        } else if (atPlainName()) {
            src->alias = next().text;
        }
        src->hints = tableHints();
        return src;
    }

    // ---- expressions ----

    ExprPtr node(Expr::Kind kind, const Token &t)
    {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->text = t.kind == Token::String || t.kind == Token::NString ? t.text : t.raw;
        return e;
    }

public:
    ExprPtr expression()
    {
        NestingLevel level(m_depth);
        ExprPtr e = orExpr();
        checkHeight(heightOf(*e));
        return e;
    }

private:
    ExprPtr binary(const Token &op, std::u16string name, ExprPtr a, ExprPtr b)
    {
        auto e = node(Expr::Binary, op);
        e->name = std::move(name);
        e->text = a->text;
        e->height = std::max(heightOf(*a), heightOf(*b)) + 1;
        checkHeight(e->height);
        e->args.push_back(std::move(a));
        e->args.push_back(std::move(b));
        return e;
    }

    ExprPtr orExpr()
    {
        auto left = andExpr();
        while (at().isWord(u"or")) {
            const Token &op = next();
            left = binary(op, u"OR", std::move(left), andExpr());
        }
        return left;
    }

    ExprPtr andExpr()
    {
        auto left = notExpr();
        while (at().isWord(u"and")) {
            const Token &op = next();
            left = binary(op, u"AND", std::move(left), notExpr());
        }
        return left;
    }

    ExprPtr notExpr()
    {
        if (at().isWord(u"not")) {
            NestingLevel level(m_depth);
            const Token &op = next();
            auto e = node(Expr::Unary, op);
            e->name = u"NOT";
            e->args.push_back(notExpr());
            return e;
        }
        return predicate();
    }

    ExprPtr predicate()
    {
        auto left = additive();
        const Token &t = at();
        static const char16_t *const comparisons[] = {u"=", u"<>", u"!=", u"<", u">", u"<=", u">=", u"!<", u"!>"};
        for (const char16_t *c : comparisons) {
            if (t.isSymbol(c)) {
                next();
                std::u16string op = c;
                if (op == u"!=")
                    op = u"<>";
                else if (op == u"!<")
                    op = u">=";
                else if (op == u"!>")
                    op = u"<=";
                return binary(t, op, std::move(left), additive());
            }
        }
        if (t.isWord(u"is")) {
            next();
            auto e = node(Expr::IsNull, t);
            e->negated = acceptWord(u"not");
            expectWord(u"null");
            e->args.push_back(std::move(left));
            return e;
        }
        bool negated = false;
        if (t.isWord(u"not") && (at(1).isWord(u"in") || at(1).isWord(u"like") || at(1).isWord(u"between"))) {
            next();
            negated = true;
        }
        if (acceptWord(u"in")) {
            expectSymbol(u"(");
            if (at().isWord(u"select")) {
                auto e = node(Expr::InSubquery, t);
                e->negated = negated;
                e->args.push_back(std::move(left));
                e->subquery = select();
                e->height = std::max(heightOf(*e->args[0]), m_selectHeight) + 1;
                expectSymbol(u")");
                return e;
            }
            auto e = node(Expr::InList, t);
            e->negated = negated;
            e->args.push_back(std::move(left));
            do {
                e->args.push_back(expression());
            } while (acceptSymbol(u","));
            expectSymbol(u")");
            return e;
        }
        if (acceptWord(u"like")) {
            auto e = node(Expr::Like, t);
            e->negated = negated;
            e->args.push_back(std::move(left));
            e->args.push_back(additive());
            if (acceptWord(u"escape"))
                e->args.push_back(additive());
            return e;
        }
        if (acceptWord(u"between")) {
            auto e = node(Expr::Between, t);
            e->negated = negated;
            e->args.push_back(std::move(left));
            e->args.push_back(additive());
            expectWord(u"and");
            e->args.push_back(additive());
            return e;
        }
        if (negated)
            fail();
        return left;
    }

    ExprPtr additive()
    {
        auto left = multiplicative();
        while (at().isSymbol(u"+") || at().isSymbol(u"-") || at().isSymbol(u"&") || at().isSymbol(u"|") || at().isSymbol(u"^")) {
            const Token &op = next();
            left = binary(op, op.text, std::move(left), multiplicative());
        }
        return left;
    }

    ExprPtr multiplicative()
    {
        auto left = unary();
        while (at().isSymbol(u"*") || at().isSymbol(u"/") || at().isSymbol(u"%")) {
            const Token &op = next();
            left = binary(op, op.text, std::move(left), unary());
        }
        return left;
    }

    ExprPtr unary()
    {
        if (at().isSymbol(u"-") || at().isSymbol(u"+") || at().isSymbol(u"~")) {
            NestingLevel level(m_depth);
            const Token &op = next();
            auto operand = unary();
            if (op.text == u"-" && operand->kind == Expr::Literal && std::holds_alternative<int64_t>(operand->value)) {
                operand->value = -std::get<int64_t>(operand->value);
                operand->text = op.raw + operand->text;
                return operand;
            }
            auto e = node(Expr::Unary, op);
            e->name = op.text;
            e->args.push_back(std::move(operand));
            return e;
        }
        return primary();
    }

    ColumnType typeName()
    {
        if (at().kind != Token::Word && at().kind != Token::QuotedName)
            fail();
        const std::u16string n = next().text;
        int length = 0;
        bool hasLength = false;
        if (acceptSymbol(u"(")) {
            if (at().isWord(u"max")) {
                next();
                length = -1;
            } else if (at().kind == Token::Integer) {
                length = std::stoi(toUtf8(next().text));
            } else {
                fail();
            }
            if (acceptSymbol(u",")) {
                if (at().kind != Token::Integer)
                    fail();
                next();
            }
            expectSymbol(u")");
            hasLength = true;
        }
        return typeFromName(n, length, hasLength);
    }

    ExprPtr primary()
    {
        const Token &t = at();
        switch (t.kind) {
        case Token::Integer:
            next();
            return literalInteger(t);
        case Token::Decimal: {
            next();
            auto e = node(Expr::Literal, t);
            e->value = t.text;
            e->type = ColumnType{ColumnType::NVarChar, static_cast<int>(t.text.size()), false};
            return e;
        }
        case Token::String:
        case Token::NString: {
            next();
            auto e = node(Expr::Literal, t);
            e->value = t.text;
            e->type = ColumnType{ColumnType::NVarChar, std::max<int>(1, static_cast<int>(t.text.size())), false};
            return e;
        }
        case Token::Binary: {
            next();
            auto e = node(Expr::Literal, t);
            std::vector<uint8_t> bytes;
            std::u16string hex = t.text;
            if (hex.size() % 2)
                hex.insert(hex.begin(), u'0');
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                auto digit = [](char16_t c) { return c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10; };
                bytes.push_back(static_cast<uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
            }
            e->type = ColumnType{ColumnType::VarBinary, std::max<int>(1, static_cast<int>(bytes.size())), false};
            e->value = std::move(bytes);
            return e;
        }
        case Token::SystemVariable: {
            next();
            auto e = node(Expr::SystemVariable, t);
            e->name = upper(t.text);
            return e;
        }
        case Token::Variable: {
            next();
            auto e = node(Expr::Variable, t);
            e->name = t.text;
            return e;
        }
        case Token::Symbol:
            if (t.isSymbol(u"(")) {
                next();
                if (at().isWord(u"select")) {
                    auto e = node(Expr::Subquery, t);
                    e->subquery = select();
                    e->height = m_selectHeight + 1;
                    expectSymbol(u")");
                    return e;
                }
                auto e = expression();
                expectSymbol(u")");
                return e;
            }
            fail();
        case Token::Word:
        case Token::QuotedName:
            break;
        case Token::End:
            fail();
        }
        if (t.isWord(u"null")) {
            next();
            auto e = node(Expr::Literal, t);
            e->type = ColumnType{ColumnType::Int, 0, true};
            return e;
        }
        if (t.isWord(u"case"))
            return caseExpr();
        if (t.isWord(u"exists")) {
            next();
            auto e = node(Expr::Exists, t);
            expectSymbol(u"(");
            e->subquery = select();
            e->height = m_selectHeight + 1;
            expectSymbol(u")");
            return e;
        }
        if (t.isWord(u"cast")) {
            next();
            auto e = node(Expr::Cast, t);
            expectSymbol(u"(");
            e->args.push_back(expression());
            expectWord(u"as");
            e->type = typeName();
            expectSymbol(u")");
            return e;
        }
        if (t.isWord(u"convert")) {
            next();
            auto e = node(Expr::Cast, t);
            expectSymbol(u"(");
            e->type = typeName();
            expectSymbol(u",");
            e->args.push_back(expression());
            if (acceptSymbol(u","))
                expression();
            expectSymbol(u")");
            return e;
        }
        static const char16_t *const niladic[] = {u"user", u"current_user", u"session_user", u"system_user", u"current_timestamp"};
        for (const char16_t *n : niladic) {
            if (t.isWord(n) && !at(1).isSymbol(u"(")) {
                next();
                auto e = node(Expr::Function, t);
                e->name = upper(t.text);
                return e;
            }
        }
        const bool keywordFunction = t.isWord(u"coalesce") || t.isWord(u"nullif") || t.isWord(u"left") || t.isWord(u"right");
        if (t.kind == Token::Word && isReservedWord(t.text) && !(keywordFunction && at(1).isSymbol(u"(")))
            fail();
        // A column, or a function call: name [. name ...] [( args )]
        std::vector<std::u16string> parts;
        parts.push_back(next().text);
        while (at().isSymbol(u".") && (at(1).isName() || at(1).isSymbol(u"."))) {
            next();
            if (at().isSymbol(u".")) {
                parts.emplace_back();
                continue;
            }
            parts.push_back(next().text);
        }
        if (at().isSymbol(u"(") && t.kind == Token::Word) {
            next();
            auto e = node(Expr::Function, t);
            e->name = upper(parts.back());
            if (at().isSymbol(u"*")) {
                next();
                e->countStar = true;
            } else if (!at().isSymbol(u")")) {
                if (acceptWord(u"distinct"))
                    e->distinct = true;
                else
                    acceptWord(u"all");
                do {
                    e->args.push_back(expression());
                } while (acceptSymbol(u","));
            }
            expectSymbol(u")");
            return e;
        }
        auto e = node(Expr::ColumnRef, t);
        e->names = std::move(parts);
        std::u16string written;
        for (size_t i = 0; i < e->names.size(); ++i)
            written += (i ? u"." : u"") + e->names[i];
        e->text = written;
        return e;
    }

    ExprPtr caseExpr()
    {
        const Token &t = next();
        auto e = node(Expr::Case, t);
        if (!at().isWord(u"when")) {
            e->caseOperand = true;
            e->args.push_back(expression());
        }
        if (!at().isWord(u"when"))
            fail();
        while (acceptWord(u"when")) {
            e->args.push_back(expression());
            expectWord(u"then");
            e->args.push_back(expression());
        }
        if (acceptWord(u"else")) {
            e->caseElse = true;
            e->args.push_back(expression());
        }
        expectWord(u"end");
        return e;
    }
};

} // namespace

ColumnType typeFromName(const std::u16string &name, int length, bool hasLength)
{
    const std::u16string n = upper(name);
    auto sized = [&](ColumnType::Kind kind, int defaultLength) {
        int len = hasLength ? length : defaultLength;
        if (len < 0)
            len = kind == ColumnType::NVarChar || kind == ColumnType::NChar ? 4000 : 8000;
        return ColumnType{kind, std::max(1, len), true};
    };
    if (n == u"INT" || n == u"INTEGER")
        return ColumnType{ColumnType::Int, 0, true};
    if (n == u"SMALLINT" || n == u"TINYINT" || n == u"BIT")
        return ColumnType{ColumnType::SmallInt, 0, true};
    if (n == u"BIGINT")
        return ColumnType{ColumnType::BigInt, 0, true};
    if (n == u"DATETIME" || n == u"SMALLDATETIME")
        return ColumnType{ColumnType::DateTime, 0, true};
    if (n == u"VARCHAR" || n == u"NVARCHAR")
        return sized(ColumnType::NVarChar, hasLength ? length : 30);
    if (n == u"SYSNAME")
        return ColumnType{ColumnType::NVarChar, 128, true};
    if (n == u"CHAR" || n == u"NCHAR")
        return sized(ColumnType::NChar, hasLength ? length : 1);
    if (n == u"BINARY")
        return sized(ColumnType::Binary, hasLength ? length : 1);
    if (n == u"VARBINARY")
        return sized(ColumnType::VarBinary, hasLength ? length : 30);
    ServerMessage m = msg::error(243, 16, 1, u"Type " + name + u" is not a defined system type.");
    throw SqlError(m, SqlError::Batch);
}

std::vector<Statement> parseBatch(std::u16string_view sql, bool quotedIdentifiers)
{
    Parser p(tokenize(sql, quotedIdentifiers));
    return p.batch();
}

} // namespace sim
