// The control of flow: BEGIN ... END blocks, IF ... ELSE, WHILE with BREAK and CONTINUE, RETURN and
// DECLARE. A batch stays a list of statements: IF and WHILE become tests that jump past what they
// skip, and the ends of branches and loops become jumps, so that a batch that waits for a lock
// goes on where it stood, whatever it is inside.

#include "sim/sql/Parser.h"

#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

namespace sim {

std::vector<Statement> Parser::batch()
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

// One statement, or what a control word opens: each adds its statements to the batch in order.
void Parser::statementList(std::vector<Statement> &out, bool first)
{
    NestingLevel level(m_depth);
    if (at().isWord(u"begin") && !(at(1).isWord(u"tran") || at(1).isWord(u"transaction") || at(1).isWord(u"distributed")))
        block(out);
    else if (at().isWord(u"if"))
        ifStatement(out);
    else if (at().isWord(u"while"))
        whileStatement(out);
    else if (at().isWord(u"break") || at().isWord(u"continue"))
        loopJump(out, at().isWord(u"break"));
    else
        out.push_back(statement(first));
}

void Parser::block(std::vector<Statement> &out)
{
    next();
    while (!at().isWord(u"end")) {
        if (at().kind == Token::End)
            fail();
        if (acceptSymbol(u";"))
            continue;
        statementList(out, false);
    }
    next();
}

Statement Parser::jumpStatement(const Token &t, size_t target)
{
    Statement s;
    s.kind = Statement::Goto;
    s.line = t.line;
    s.firstWord = t.raw;
    s.jump = target;
    return s;
}

// IF condition statement [ELSE statement]
void Parser::ifStatement(std::vector<Statement> &out)
{
    const Token &t = next();
    Statement test;
    test.kind = Statement::If;
    test.line = t.line;
    test.firstWord = t.raw;
    test.args.push_back(expression());
    const size_t testAt = out.size();
    out.push_back(std::move(test));
    if (at().kind == Token::End || at().isWord(u"else"))
        fail();
    statementList(out, false);
    if (at().isWord(u"else")) {
        const Token &elseToken = next();
        const size_t skipAt = out.size();
        out.push_back(jumpStatement(elseToken, 0));
        out[testAt].jump = out.size();
        if (at().kind == Token::End)
            fail();
        statementList(out, false);
        out[skipAt].jump = out.size();
    } else {
        out[testAt].jump = out.size();
    }
}

// WHILE condition statement: the test, the body, and the way back to the test.
void Parser::whileStatement(std::vector<Statement> &out)
{
    const Token &t = next();
    Statement test;
    test.kind = Statement::If;
    test.loop = true;
    test.line = t.line;
    test.firstWord = t.raw;
    test.args.push_back(expression());
    const size_t testAt = out.size();
    out.push_back(std::move(test));
    if (at().kind == Token::End)
        fail();
    m_loops.push_back(Loop{testAt, {}});
    statementList(out, false);
    out.push_back(jumpStatement(t, testAt));
    out[testAt].jump = out.size();
    for (size_t b : m_loops.back().breaks)
        out[b].jump = out.size();
    m_loops.pop_back();
}

// BREAK leaves the innermost loop, CONTINUE goes back to its test.
void Parser::loopJump(std::vector<Statement> &out, bool isBreak)
{
    const Token &t = next();
    if (m_loops.empty()) {
        ServerMessage m = isBreak ? msg::error(135, 15, 1, u"Cannot use a BREAK statement outside the scope of a WHILE statement.")
                                  : msg::error(136, 15, 1, u"Cannot use a CONTINUE statement outside the scope of a WHILE statement.");
        m.line = t.line;
        throw SqlError(m, SqlError::Batch);
    }
    if (isBreak)
        m_loops.back().breaks.push_back(out.size());
    out.push_back(jumpStatement(t, m_loops.back().test));
}

// RETURN [integer expression]: a value only where a stored procedure returns it.
void Parser::returnStatement(Statement &s)
{
    next();
    s.kind = Statement::Return;
    const Token &t = at();
    const bool value = t.kind == Token::Integer || t.kind == Token::Decimal || t.kind == Token::Float || t.kind == Token::Variable
        || t.kind == Token::SystemVariable || t.kind == Token::String || t.kind == Token::NString || t.isSymbol(u"(")
        || t.isSymbol(u"-") || t.isSymbol(u"+") || t.isWord(u"null") || t.isWord(u"case") || t.isWord(u"cast")
        || t.isWord(u"convert") || t.isWord(u"coalesce") || t.isWord(u"nullif");
    // A batch, dynamic SQL and sp_executesql's statement are no stored procedure: none returns a status.
    if (value) {
        ServerMessage m = msg::error(178, 15, 1, u"A RETURN statement with a return value cannot be used in this context.");
        m.line = t.line;
        throw SqlError(m, SqlError::Batch);
    }
}

// DECLARE @name [AS] type [= value], ...
void Parser::declare(Statement &s)
{
    next();
    s.kind = Statement::Declare;
    do {
        if (at().kind != Token::Variable)
            fail();
        Statement::Declaration d;
        d.name = next().text;
        acceptWord(u"as");
        if (at().isWord(u"table") || at().isWord(u"cursor"))
            fail(); // table variables and cursors of the language are not kept
        d.type = typeName();
        if (acceptSymbol(u"="))
            d.init = expression();
        // A name is declared once a batch, wherever the DECLARE stands.
        for (const std::u16string &seen : m_declared) {
            if (equalsNoCase(seen, d.name))
                throw SqlError(msg::variableDeclaredTwice(d.name), SqlError::Batch);
        }
        m_declared.push_back(d.name);
        s.declarations.push_back(std::move(d));
    } while (acceptSymbol(u","));
}

} // namespace sim
