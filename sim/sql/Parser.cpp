// The parser's cursor over the tokens, its syntax errors, and the trees its steps share.

#include "sim/sql/Parser.h"

#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"

#include <algorithm>

namespace sim {

// Nodes built by a loop carry their height; the rest were built by counted recursion, so
// finding theirs recurses no deeper than the limit.
int Parser::heightOf(Expr &e)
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

void Parser::checkHeight(int height)
{
    if (height > MaxNesting)
        throwNestedTooDeeply();
}

void Parser::fail(const Token &t) const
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

std::u16string Parser::name()
{
    if (!atPlainName())
        fail();
    return next().text;
}

ExprPtr Parser::node(Expr::Kind kind, const Token &t)
{
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->text = t.kind == Token::String || t.kind == Token::NString ? t.text : t.raw;
    return e;
}

} // namespace sim
