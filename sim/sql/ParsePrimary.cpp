// The operands between operators: literals, variables, parentheses and subqueries, the keyword forms
// (NULL, CASE, EXISTS, CAST, CONVERT, the niladic functions), column references and function calls.

#include "sim/sql/Parser.h"

#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"
#include "sim/values/Decimal.h"

#include <cstdlib>

#include <algorithm>

namespace sim {

ExprPtr Parser::primary()
{
    const Token &t = at();
    switch (t.kind) {
    case Token::Integer:
    case Token::Decimal:
    case Token::Float:
    case Token::String:
    case Token::NString:
    case Token::Binary:
        return literal();
    case Token::SystemVariable:
    case Token::Variable:
        return variable();
    case Token::Symbol:
        // ( expression ) or ( SELECT ... ), here rather than in a step of its own: every level of
        // parentheses passes this way, and a frame less on it is stack that deep statements keep.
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
    if (ExprPtr e = keywordForm())
        return e;
    return nameOrCall();
}

ExprPtr Parser::literal()
{
    const Token &t = next();
    switch (t.kind) {
    case Token::Integer:
        return literalInteger(t);
    case Token::Decimal: {
        // 12.50 is numeric(4, 2): its digits and those after the point.
        auto e = node(Expr::Literal, t);
        const auto d = parseDecimal(t.text);
        if (!d) {
            ServerMessage m = msg::error(1007, 15, 1, u"The number '" + t.text + u"' is out of the range for numeric representation (maximum precision 38).");
            m.line = t.line;
            throw SqlError(m, SqlError::Batch);
        }
        e->value = BoxedDecimal(*d);
        const int precision = std::max<int>(decimalDigits(*d), d->scale);
        e->type = ColumnType{ColumnType::Decimal, 0, false, static_cast<uint8_t>(precision), d->scale};
        return e;
    }
    case Token::Float: {
        auto e = node(Expr::Literal, t);
        e->value = std::strtod(toUtf8(t.text).c_str(), nullptr);
        e->type = ColumnType{ColumnType::Float, 0, false};
        return e;
    }
    case Token::Binary: {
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
    default: { // String, NString
        auto e = node(Expr::Literal, t);
        e->value = t.text;
        e->type = ColumnType{ColumnType::NVarChar, std::max<int>(1, static_cast<int>(t.text.size())), false};
        return e;
    }
    }
}

// @name and @@name.
ExprPtr Parser::variable()
{
    const Token &t = next();
    if (t.kind == Token::SystemVariable) {
        auto e = node(Expr::SystemVariable, t);
        e->name = upper(t.text);
        return e;
    }
    auto e = node(Expr::Variable, t);
    e->name = t.text;
    return e;
}

// The forms a keyword opens: NULL, CASE, EXISTS, CAST, CONVERT and the functions called without
// parentheses; nothing for any other word.
ExprPtr Parser::keywordForm()
{
    const Token &t = at();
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
    return nullptr;
}

// A column, or a function call: name [. name ...] [( args )]
ExprPtr Parser::nameOrCall()
{
    const Token &t = at();
    const bool keywordFunction = t.isWord(u"coalesce") || t.isWord(u"nullif") || t.isWord(u"left") || t.isWord(u"right");
    if (t.kind == Token::Word && isReservedWord(t.text) && !(keywordFunction && at(1).isSymbol(u"(")))
        fail();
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
    if (at().isSymbol(u"(") && t.kind == Token::Word)
        return functionCall(t, std::move(parts));
    auto e = node(Expr::ColumnRef, t);
    e->names = std::move(parts);
    std::u16string written;
    for (size_t i = 0; i < e->names.size(); ++i)
        written += (i ? u"." : u"") + e->names[i];
    e->text = written;
    return e;
}

// name ( [* | [DISTINCT | ALL] args] ), the cursor on the opening parenthesis.
ExprPtr Parser::functionCall(const Token &t, std::vector<std::u16string> parts)
{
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

} // namespace sim
