// Operators by precedence (OR, AND, NOT, comparisons and predicates, + -, * /, unary), type names and CASE.

#include "sim/sql/Parser.h"

#include "sim/sql/SqlParser.h"
#include "sim/text/Text.h"

#include <algorithm>

namespace sim {

ExprPtr Parser::expression()
{
    NestingLevel level(m_depth);
    ExprPtr e = orExpr();
    checkHeight(heightOf(*e));
    return e;
}

ExprPtr Parser::binary(const Token &op, std::u16string name, ExprPtr a, ExprPtr b)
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

ExprPtr Parser::orExpr()
{
    auto left = andExpr();
    while (at().isWord(u"or")) {
        const Token &op = next();
        left = binary(op, u"OR", std::move(left), andExpr());
    }
    return left;
}

ExprPtr Parser::andExpr()
{
    auto left = notExpr();
    while (at().isWord(u"and")) {
        const Token &op = next();
        left = binary(op, u"AND", std::move(left), notExpr());
    }
    return left;
}

ExprPtr Parser::notExpr()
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

ExprPtr Parser::predicate()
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

ExprPtr Parser::additive()
{
    auto left = multiplicative();
    while (at().isSymbol(u"+") || at().isSymbol(u"-") || at().isSymbol(u"&") || at().isSymbol(u"|") || at().isSymbol(u"^")) {
        const Token &op = next();
        left = binary(op, op.text, std::move(left), multiplicative());
    }
    return left;
}

ExprPtr Parser::multiplicative()
{
    auto left = unary();
    while (at().isSymbol(u"*") || at().isSymbol(u"/") || at().isSymbol(u"%")) {
        const Token &op = next();
        left = binary(op, op.text, std::move(left), unary());
    }
    return left;
}

ExprPtr Parser::unary()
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

ColumnType Parser::typeName()
{
    if (at().kind != Token::Word && at().kind != Token::QuotedName)
        fail();
    std::u16string n = next().text;
    if (equalsNoCase(n, u"double") && at().isWord(u"precision")) {
        next();
        n = u"float";
    }
    return typeFromName(n, typeArguments(), m_generation);
}

// ( n | max [, n] ): a length, or a precision and scale.
TypeArguments Parser::typeArguments()
{
    TypeArguments args;
    if (!acceptSymbol(u"("))
        return args;
    do {
        if (at().isWord(u"max")) {
            next();
            args.values.push_back(ColumnType::Max);
        } else if (at().kind == Token::Integer && at().text.size() <= 9) {
            args.values.push_back(std::stoi(toUtf8(next().text)));
        } else {
            fail();
        }
    } while (args.values.size() < 2 && acceptSymbol(u","));
    expectSymbol(u")");
    return args;
}

ExprPtr Parser::caseExpr()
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

} // namespace sim
