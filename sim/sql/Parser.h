#pragma once

// The recursive-descent parser behind parseBatch (SqlParser.h), one batch's tokens at a time. Its
// steps live by what they parse: IF, WHILE and BEGIN ... END blocks (ParseControl.cpp), statements (ParseStatements.cpp), SELECT and its table sources
// (ParseSelect.cpp), operators and predicates (ParseExpressions.cpp), the operands between them
// (ParsePrimary.cpp), and the cursor and trees they share (Parser.cpp).
//
// Every recursion is counted in m_depth (NestingLimit.h); chains of operators and joins are built
// in loops, so their trees are measured (heightOf) rather than recursed.

#include "sim/sql/NestingLimit.h"
#include "sim/sql/SqlAst.h"
#include "sim/sql/SqlLexer.h"
#include "sim/sql/SqlParser.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class Parser
{
public:
    // generation: the server's major version, whose types the batch may name.
    Parser(std::vector<Token> tokens, uint8_t generation = 15) : m_tokens(std::move(tokens)), m_generation(generation) {}

    std::vector<Statement> batch();
    ExprPtr expression();

private:
    std::vector<Token> m_tokens;
    uint8_t m_generation;
    size_t m_pos = 0;
    // Levels of recursion in hand, and the heights of the last select and table source parsed:
    // chains of operators and joins are built in loops, so their trees are measured, not recursed.
    int m_depth = 0;
    int m_selectHeight = 0;
    int m_sourceHeight = 0;

    // ---- the cursor (Parser.cpp) ----
    static int heightOf(Expr &e);
    static void checkHeight(int height);

    const Token &at(size_t ahead = 0) const
    {
        const size_t i = m_pos + ahead;
        return i < m_tokens.size() ? m_tokens[i] : m_tokens.back();
    }
    const Token &next() { return m_tokens[m_pos < m_tokens.size() - 1 ? m_pos++ : m_pos]; }

    [[noreturn]] void fail() const { fail(at()); }
    [[noreturn]] void fail(const Token &t) const;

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
    std::u16string name();
    ExprPtr node(Expr::Kind kind, const Token &t);

    // The WHILE loops around the statement in hand: where each begins, and the BREAKs to send past it.
    struct Loop
    {
        size_t test;
        std::vector<size_t> breaks;
    };
    std::vector<Loop> m_loops;
    std::vector<std::u16string> m_declared; // the batch's variables so far

    // ---- control of flow (ParseControl.cpp) ----
    void statementList(std::vector<Statement> &out, bool first);
    void block(std::vector<Statement> &out);
    void ifStatement(std::vector<Statement> &out);
    void whileStatement(std::vector<Statement> &out);
    void loopJump(std::vector<Statement> &out, bool isBreak);
    Statement jumpStatement(const Token &t, size_t target);
    void returnStatement(Statement &s);
    void declare(Statement &s);

    // ---- statements (ParseStatements.cpp) ----
    Statement statement(bool first);
    void killStatement(Statement &s);
    void useStatement(Statement &s);
    void transactionStatement(Statement &s);
    void deleteStatement(Statement &s);
    void waitFor(Statement &s);
    void dbcc(Statement &s);
    ExprPtr literalInteger(const Token &t);
    Statement execCall(Statement s);
    void execArguments(Statement &s);
    void raiserror(Statement &s);
    void setStatement(Statement &s);
    void onOff(Statement &s);
    void update(Statement &s);
    void insert(Statement &s);

    // ---- SELECT (ParseSelect.cpp) ----
    ObjectName objectName();
    std::vector<std::u16string> tableHints();
    std::unique_ptr<SelectStmt> select();
    SelectItem selectItem();
    std::unique_ptr<TableSource> joinedSource();
    std::unique_ptr<TableSource> primarySource();
    void functionArguments(TableSource &src);

    // ---- operators and predicates (ParseExpressions.cpp) ----
    ExprPtr binary(const Token &op, std::u16string name, ExprPtr a, ExprPtr b);
    ExprPtr orExpr();
    ExprPtr andExpr();
    ExprPtr notExpr();
    ExprPtr predicate();
    ExprPtr additive();
    ExprPtr multiplicative();
    ExprPtr unary();
    ColumnType typeName();
    TypeArguments typeArguments();
    ExprPtr caseExpr();

    // ---- operands (ParsePrimary.cpp) ----
    ExprPtr primary();
    ExprPtr literal();
    ExprPtr variable();
    ExprPtr keywordForm();
    ExprPtr nameOrCall();
    ExprPtr functionCall(const Token &t, std::vector<std::u16string> parts);
};

} // namespace sim
