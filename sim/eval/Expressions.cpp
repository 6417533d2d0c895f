// Compiled expressions: column references, operators, CASE, subqueries and the built-in functions.

#include "sim/eval/BuiltinFunctions.h"
#include "sim/eval/SystemFunctions.h"
#include "sim/values/DateTime.h"
#include "sim/values/Decimal.h"
#include "sim/sql/Messages.h"
#include "sim/sql/NestingLimit.h"
#include "sim/eval/ObjectFunctions.h"
#include "sim/eval/Query.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"
#include "sim/eval/ValueOps.h"

#include <algorithm>
#include <functional>

namespace sim {

namespace {

const Value kNull{};
const Value kTrue{int64_t(1)};
const Value kFalse{int64_t(0)};

bool truthy(const Value &v)
{
    const auto *n = std::get_if<int64_t>(&v);
    return n && *n != 0;
}

class ConstExpr : public BoundExpr
{
public:
    ConstExpr(Value v, ColumnType t) : BoundExpr(t), m_value(std::move(v)) {}
    Value eval(const EvalContext &) const override { return m_value; }

private:
    Value m_value;
};

class ColumnExpr : public BoundExpr
{
public:
    ColumnExpr(int depth, int index, ColumnType t) : BoundExpr(t), m_depth(depth), m_index(index) {}
    Value eval(const EvalContext &ctx) const override
    {
        const EvalContext *c = &ctx;
        for (int d = 0; d < m_depth && c; ++d)
            c = c->outer;
        if (!c || !c->row)
            return kNull;
        return (*c->row)[static_cast<size_t>(m_index)];
    }
    int depth() const { return m_depth; }
    int index() const { return m_index; }

private:
    int m_depth;
    int m_index;
};

class AggregateExpr : public BoundExpr
{
public:
    AggregateExpr(size_t slot, ColumnType t) : BoundExpr(t), m_slot(slot) {}
    Value eval(const EvalContext &ctx) const override { return ctx.aggregates ? (*ctx.aggregates)[m_slot] : kNull; }

private:
    size_t m_slot;
};

class LogicExpr : public BoundExpr
{
public:
    enum Op { And, Or, Not };
    LogicExpr(Op op, BoundPtr a, BoundPtr b) : BoundExpr(intType(true)), m_op(op), m_a(std::move(a)), m_b(std::move(b)) {}
    Value eval(const EvalContext &ctx) const override
    {
        const Value a = m_a->eval(ctx);
        if (m_op == Not)
            return isNull(a) ? kNull : truthy(a) ? kFalse : kTrue;
        if (m_op == And) {
            if (!isNull(a) && !truthy(a))
                return kFalse;
            const Value b = m_b->eval(ctx);
            if (!isNull(b) && !truthy(b))
                return kFalse;
            return isNull(a) || isNull(b) ? kNull : kTrue;
        }
        if (truthy(a))
            return kTrue;
        const Value b = m_b->eval(ctx);
        if (truthy(b))
            return kTrue;
        return isNull(a) || isNull(b) ? kNull : kFalse;
    }

private:
    Op m_op;
    BoundPtr m_a, m_b;
};

class CompareExpr : public BoundExpr
{
public:
    CompareExpr(std::u16string op, BoundPtr a, BoundPtr b) : BoundExpr(intType(true)), m_a(std::move(a)), m_b(std::move(b))
    {
        m_op = op == u"=" ? 0 : op == u"<>" ? 1 : op == u"<" ? 2 : op == u">" ? 3 : op == u"<=" ? 4 : 5;
    }
    Value eval(const EvalContext &ctx) const override
    {
        const Value a = m_a->eval(ctx);
        if (isNull(a))
            return kNull;
        const Value b = m_b->eval(ctx);
        if (isNull(b))
            return kNull;
        const int c = compareValues(a, b);
        bool r = false;
        switch (m_op) {
        case 0: r = c == 0; break;
        case 1: r = c != 0; break;
        case 2: r = c < 0; break;
        case 3: r = c > 0; break;
        case 4: r = c <= 0; break;
        default: r = c >= 0; break;
        }
        return r ? kTrue : kFalse;
    }
    bool isEquality() const { return m_op == 0; }
    const BoundExpr &left() const { return *m_a; }
    const BoundExpr &right() const { return *m_b; }

private:
    int m_op;
    BoundPtr m_a, m_b;
};

class ArithmeticExpr : public BoundExpr
{
public:
    ArithmeticExpr(char16_t op, ColumnType t, BoundPtr a, BoundPtr b, bool modern)
        : BoundExpr(t), m_op(op), m_a(std::move(a)), m_b(std::move(b)), m_modern(modern)
    {
    }
    Value eval(const EvalContext &ctx) const override
    {
        const Value a = m_a->eval(ctx);
        const Value b = m_b->eval(ctx);
        if (isNull(a) || isNull(b))
            return kNull;
        if (isText(type.kind))
            return toText(a) + toText(b);
        if (type.kind == ColumnType::DateTime) {
            const DateTimeValue base = std::get<DateTimeValue>(convertValue(a, type, m_modern));
            const int64_t days = *toInteger(convertValue(b, intType(), m_modern));
            return addMilliseconds(base, (m_op == u'-' ? -days : days) * 86400000LL);
        }
        if (type.kind == ColumnType::Float || type.kind == ColumnType::Real)
            return floating(*toDouble(a), *toDouble(b));
        if (isExactDecimal(type.kind))
            return exact(a, b);
        const int64_t x = std::get<int64_t>(convertValue(a, ColumnType{ColumnType::BigInt, 0, false}, m_modern));
        const int64_t y = std::get<int64_t>(convertValue(b, ColumnType{ColumnType::BigInt, 0, false}, m_modern));
        switch (m_op) {
        case u'+': return x + y;
        case u'-': return x - y;
        case u'*': return x * y;
        case u'&': return x & y;
        case u'|': return x | y;
        case u'^': return x ^ y;
        case u'/':
        case u'%':
            if (y == 0)
                throw SqlError(msg::divideByZero());
            return m_op == u'/' ? x / y : x % y;
        }
        return kNull;
    }

private:
    Value floating(double x, double y) const
    {
        switch (m_op) {
        case u'+': return x + y;
        case u'-': return x - y;
        case u'*': return x * y;
        case u'/':
            if (y == 0)
                throw SqlError(msg::divideByZero());
            return x / y;
        default:
            throw SqlError(msg::error(8117, 16, 1, u"Operand data type float is invalid for modulo operator."));
        }
    }

    // decimal and money: exact, at the result type's scale.
    Value exact(const Value &a, const Value &b) const
    {
        const ColumnType wide = decimalType(38, std::min<int>(38, type.scale + 6));
        const DecimalValue x = std::get<BoxedDecimal>(convertValue(a, wide, m_modern)).get();
        const DecimalValue y = std::get<BoxedDecimal>(convertValue(b, wide, m_modern)).get();
        std::optional<DecimalValue> r;
        if (m_op == u'+' || m_op == u'-')
            r = addDecimals(x, y, m_op == u'-');
        else if (m_op == u'*')
            r = multiplyDecimals(x, y);
        else if (m_op == u'/') {
            if (y.unscaled == 0)
                throw SqlError(msg::divideByZero());
            r = divideDecimals(x, y, type.scale);
        } else {
            throw SqlError(msg::error(8117, 16, 1, u"Operand data type numeric is invalid for modulo operator."));
        }
        if (!r)
            throw SqlError(msg::error(8115, 16, 2, u"Arithmetic overflow error converting expression to data type numeric."));
        return convertValue(Value(BoxedDecimal(*r)), type, m_modern);
    }

    char16_t m_op;
    BoundPtr m_a, m_b;
    bool m_modern;
};

class NegateExpr : public BoundExpr
{
public:
    NegateExpr(char16_t op, BoundPtr a) : BoundExpr(a->type), m_op(op), m_a(std::move(a)) {}
    Value eval(const EvalContext &ctx) const override
    {
        const Value a = m_a->eval(ctx);
        if (isNull(a))
            return kNull;
        if (m_op == u'-') {
            if (const auto *d = std::get_if<double>(&a))
                return -*d;
            if (const auto *d = std::get_if<BoxedDecimal>(&a))
                return BoxedDecimal(DecimalValue{-d->get().unscaled, d->get().scale});
        }
        const auto n = toInteger(a);
        if (!n)
            return a;
        return m_op == u'-' ? -*n : m_op == u'~' ? ~*n : *n;
    }

private:
    char16_t m_op;
    BoundPtr m_a;
};

// The type of an arithmetic result (SQL Server's precedence, and decimal's precision and scale
// for each operator, kept within 38 digits).
ColumnType arithmeticType(const std::u16string &op, const ColumnType &a, const ColumnType &b)
{
    const bool nullable = a.nullable || b.nullable;
    if (op == u"+" && isText(a.kind) && isText(b.kind))
        return textType(a.length == ColumnType::Max || b.length == ColumnType::Max ? ColumnType::Max : a.length + b.length, nullable);
    if (a.kind == ColumnType::DateTime && (op == u"+" || op == u"-"))
        return ColumnType{a.kind, 0, nullable};
    auto floating = [](const ColumnType &t) { return t.kind == ColumnType::Float || t.kind == ColumnType::Real; };
    if (floating(a) || floating(b))
        return ColumnType{ColumnType::Float, 0, nullable};
    if (a.kind == ColumnType::Money && b.kind == ColumnType::Money)
        return ColumnType{ColumnType::Money, 0, nullable};
    if (isExactDecimal(a.kind) || isExactDecimal(b.kind)) {
        auto asDecimal = [](const ColumnType &t) -> std::pair<int, int> {
            if (t.kind == ColumnType::Decimal)
                return {t.precision, t.scale};
            if (t.kind == ColumnType::Money || t.kind == ColumnType::SmallMoney)
                return {19, 4};
            return {t.kind == ColumnType::BigInt ? 19 : 10, 0};
        };
        const auto [p1, s1] = asDecimal(a);
        const auto [p2, s2] = asDecimal(b);
        int p = 0, sc = 0;
        if (op == u"*") {
            p = p1 + p2 + 1;
            sc = s1 + s2;
        } else if (op == u"/") {
            sc = std::max(6, s1 + p2 + 1);
            p = p1 - s1 + s2 + sc;
        } else {
            sc = std::max(s1, s2);
            p = std::max(p1 - s1, p2 - s2) + sc + 1;
        }
        if (p > 38) {
            sc = std::max(std::min(sc, 6), sc - (p - 38));
            p = 38;
        }
        return decimalType(p, sc, nullable);
    }
    const bool big = a.kind == ColumnType::BigInt || b.kind == ColumnType::BigInt;
    return ColumnType{big ? ColumnType::BigInt : ColumnType::Int, 0, nullable};
}

class IsNullExpr : public BoundExpr
{
public:
    IsNullExpr(BoundPtr a, bool negated) : BoundExpr(intType()), m_a(std::move(a)), m_negated(negated) {}
    Value eval(const EvalContext &ctx) const override { return isNull(m_a->eval(ctx)) != m_negated ? kTrue : kFalse; }

private:
    BoundPtr m_a;
    bool m_negated;
};

class InListExpr : public BoundExpr
{
public:
    InListExpr(BoundPtr a, std::vector<BoundPtr> list, bool negated)
        : BoundExpr(intType(true)), m_a(std::move(a)), m_list(std::move(list)), m_negated(negated)
    {
    }
    Value eval(const EvalContext &ctx) const override
    {
        const Value a = m_a->eval(ctx);
        if (isNull(a))
            return kNull;
        bool sawNull = false;
        for (const auto &e : m_list) {
            const Value v = e->eval(ctx);
            if (isNull(v)) {
                sawNull = true;
                continue;
            }
            if (compareValues(a, v) == 0)
                return m_negated ? kFalse : kTrue;
        }
        if (sawNull)
            return kNull;
        return m_negated ? kTrue : kFalse;
    }

private:
    BoundPtr m_a;
    std::vector<BoundPtr> m_list;
    bool m_negated;
};

bool likeMatch(std::u16string_view s, size_t si, std::u16string_view p, size_t pi, char16_t escape)
{
    while (pi < p.size()) {
        char16_t c = p[pi];
        if (escape && c == escape && pi + 1 < p.size()) {
            if (si >= s.size() || foldCase(s[si]) != foldCase(p[pi + 1]))
                return false;
            pi += 2;
            ++si;
            continue;
        }
        if (c == u'%') {
            while (pi < p.size() && p[pi] == u'%')
                ++pi;
            if (pi == p.size())
                return true;
            for (size_t k = si; k <= s.size(); ++k) {
                if (likeMatch(s, k, p, pi, escape))
                    return true;
            }
            return false;
        }
        if (si >= s.size())
            return false;
        if (c == u'_') {
            ++pi;
            ++si;
            continue;
        }
        if (c == u'[') {
            const size_t close = p.find(u']', pi + 1);
            if (close != std::u16string_view::npos) {
                std::u16string_view set = p.substr(pi + 1, close - pi - 1);
                bool negate = !set.empty() && set[0] == u'^';
                if (negate)
                    set.remove_prefix(1);
                bool found = false;
                const char16_t x = foldCase(s[si]);
                for (size_t k = 0; k < set.size(); ++k) {
                    if (k + 2 < set.size() && set[k + 1] == u'-') {
                        if (x >= foldCase(set[k]) && x <= foldCase(set[k + 2]))
                            found = true;
                        k += 2;
                    } else if (foldCase(set[k]) == x) {
                        found = true;
                    }
                }
                if (found == negate)
                    return false;
                pi = close + 1;
                ++si;
                continue;
            }
        }
        if (foldCase(s[si]) != foldCase(c))
            return false;
        ++pi;
        ++si;
    }
    // Trailing blanks of the value do not count.
    while (si < s.size() && s[si] == u' ')
        ++si;
    return si == s.size();
}

class LikeExpr : public BoundExpr
{
public:
    LikeExpr(BoundPtr a, BoundPtr pattern, BoundPtr escape, bool negated)
        : BoundExpr(intType(true)), m_a(std::move(a)), m_pattern(std::move(pattern)), m_escape(std::move(escape)), m_negated(negated)
    {
    }
    Value eval(const EvalContext &ctx) const override
    {
        const Value a = m_a->eval(ctx);
        const Value p = m_pattern->eval(ctx);
        if (isNull(a) || isNull(p))
            return kNull;
        char16_t escape = 0;
        if (m_escape) {
            const std::u16string e = toText(m_escape->eval(ctx));
            escape = e.empty() ? 0 : e[0];
        }
        const bool r = likeMatch(toText(a), 0, toText(p), 0, escape);
        return r != m_negated ? kTrue : kFalse;
    }

private:
    BoundPtr m_a, m_pattern, m_escape;
    bool m_negated;
};

class BetweenExpr : public BoundExpr
{
public:
    BetweenExpr(BoundPtr a, BoundPtr lo, BoundPtr hi, bool negated)
        : BoundExpr(intType(true)), m_a(std::move(a)), m_lo(std::move(lo)), m_hi(std::move(hi)), m_negated(negated)
    {
    }
    Value eval(const EvalContext &ctx) const override
    {
        const Value a = m_a->eval(ctx), lo = m_lo->eval(ctx), hi = m_hi->eval(ctx);
        if (isNull(a) || isNull(lo) || isNull(hi))
            return kNull;
        const bool r = compareValues(a, lo) >= 0 && compareValues(a, hi) <= 0;
        return r != m_negated ? kTrue : kFalse;
    }

private:
    BoundPtr m_a, m_lo, m_hi;
    bool m_negated;
};

class CaseExpr : public BoundExpr
{
public:
    CaseExpr(ColumnType t, BoundPtr operand, std::vector<std::pair<BoundPtr, BoundPtr>> whens, BoundPtr otherwise, bool modern)
        : BoundExpr(t), m_operand(std::move(operand)), m_whens(std::move(whens)), m_else(std::move(otherwise)), m_modern(modern)
    {
    }
    Value eval(const EvalContext &ctx) const override
    {
        const Value operand = m_operand ? m_operand->eval(ctx) : Value();
        for (const auto &[when, then] : m_whens) {
            const Value w = when->eval(ctx);
            const bool hit = m_operand ? (!isNull(operand) && !isNull(w) && compareValues(operand, w) == 0) : truthy(w);
            if (hit)
                return convertValue(then->eval(ctx), type, m_modern);
        }
        return m_else ? convertValue(m_else->eval(ctx), type, m_modern) : kNull;
    }

private:
    BoundPtr m_operand;
    std::vector<std::pair<BoundPtr, BoundPtr>> m_whens;
    BoundPtr m_else;
    bool m_modern;
};

class CastExpr : public BoundExpr
{
public:
    CastExpr(ColumnType t, BoundPtr a, bool modern) : BoundExpr(t), m_a(std::move(a)), m_modern(modern) {}
    Value eval(const EvalContext &ctx) const override { return convertValue(m_a->eval(ctx), type, m_modern, &m_a->type); }

private:
    BoundPtr m_a;
    bool m_modern;
};

class SubqueryExpr : public BoundExpr
{
public:
    enum Mode { Scalar, Exists, In };
    SubqueryExpr(Mode mode, ColumnType t, std::unique_ptr<SelectPlan> plan, BoundPtr probe, bool negated)
        : BoundExpr(t), m_mode(mode), m_plan(std::move(plan)), m_probe(std::move(probe)), m_negated(negated)
    {
    }
    Value eval(const EvalContext &ctx) const override
    {
        if (m_mode == Scalar) {
            Value v;
            if (m_plan->evalScalar(&ctx, v))
                return v;
        }
        const Relation r = m_plan->run(&ctx);
        if (m_mode == Exists)
            return r.rows.empty() == m_negated ? kTrue : kFalse;
        if (m_mode == In) {
            const Value a = m_probe->eval(ctx);
            if (isNull(a))
                return kNull;
            bool sawNull = false;
            for (const Row &row : r.rows) {
                if (isNull(row[0])) {
                    sawNull = true;
                } else if (compareValues(a, row[0]) == 0) {
                    return m_negated ? kFalse : kTrue;
                }
            }
            return sawNull ? kNull : m_negated ? kTrue : kFalse;
        }
        if (r.rows.empty())
            return kNull;
        if (r.rows.size() > 1)
            throw SqlError(msg::subqueryManyValues());
        return r.rows[0][0];
    }

private:
    Mode m_mode;
    std::unique_ptr<SelectPlan> m_plan;
    BoundPtr m_probe;
    bool m_negated;
};

const RelColumn &columnAt(const Scope &scope, int depth, int index)
{
    const Scope *s = &scope;
    for (int d = 0; d < depth; ++d)
        s = s->outer;
    return (*s->columns)[static_cast<size_t>(index)];
}

[[noreturn]] void unknownFunction(const std::u16string &name, bool modern)
{
    if (modern)
        throw SqlError(msg::error(195, 15, 10, u"'" + name + u"' is not a recognized built-in function name."), SqlError::Batch);
    throw SqlError(msg::error(195, 15, 10, u"'" + name + u"' is not a recognized function name."), SqlError::Batch);
}

} // namespace

bool isAggregateName(const std::u16string &n)
{
    return n == u"COUNT" || n == u"SUM" || n == u"MIN" || n == u"MAX" || n == u"AVG" || n == u"COUNT_BIG";
}

bool containsAggregate(const Expr &e)
{
    if (e.kind == Expr::Function && isAggregateName(e.name))
        return true;
    for (const auto &a : e.args) {
        if (a && containsAggregate(*a))
            return true;
    }
    return false;
}

std::optional<int> boundColumnIndex(const BoundExpr &e)
{
    if (const auto *c = dynamic_cast<const ColumnExpr *>(&e)) {
        if (c->depth() == 0)
            return c->index();
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> equalityColumns(const BoundExpr &e)
{
    const auto *c = dynamic_cast<const CompareExpr *>(&e);
    if (!c || !c->isEquality())
        return std::nullopt;
    const auto a = boundColumnIndex(c->left());
    const auto b = boundColumnIndex(c->right());
    if (!a || !b)
        return std::nullopt;
    return std::make_pair(*a, *b);
}

std::pair<int, int> bindColumn(const std::vector<std::u16string> &names, const Scope &scope)
{
    const std::u16string &name = names.back();
    const std::u16string qualifier = names.size() >= 2 ? names[names.size() - 2] : std::u16string();
    int depth = 0;
    for (const Scope *s = &scope; s; s = s->outer, ++depth) {
        if (!s->columns)
            continue;
        int found = -1;
        for (size_t i = 0; i < s->columns->size(); ++i) {
            const RelColumn &c = (*s->columns)[i];
            if (!equalsNoCase(c.name, name))
                continue;
            if (!qualifier.empty() && !equalsNoCase(c.qualifier, qualifier))
                continue;
            if (found >= 0)
                throw SqlError(msg::ambiguousColumn(name), SqlError::Batch);
            found = static_cast<int>(i);
        }
        if (found >= 0)
            return {depth, found};
    }
    if (!qualifier.empty()) {
        // A qualifier that names no table in scope: the server reports the whole name.
        bool knownQualifier = false;
        for (const Scope *s = &scope; s && !knownQualifier; s = s->outer) {
            if (!s->columns)
                continue;
            for (const RelColumn &c : *s->columns) {
                if (equalsNoCase(c.qualifier, qualifier)) {
                    knownQualifier = true;
                    break;
                }
            }
        }
        if (!knownQualifier) {
            std::u16string written;
            for (size_t i = 0; i + 1 < names.size(); ++i)
                written += (i ? u"." : u"") + names[i];
            throw SqlError(msg::error(107, 16, 2,
                                      u"The column prefix '" + written + u"' does not match with a table name or alias name used in the query."),
                           SqlError::Batch);
        }
    }
    throw SqlError(msg::invalidColumn(name), SqlError::Batch);
}

BoundPtr ExprCompiler::column(const Expr &e, const Scope &scope, Grouping *grouping)
{
    const auto [depth, index] = bindColumn(e.names, scope);
    const RelColumn &c = columnAt(scope, depth, index);
    if (grouping && depth == 0
        && std::find(grouping->keyColumns.begin(), grouping->keyColumns.end(), index) == grouping->keyColumns.end())
        throw SqlError(msg::notInGroupBy(c.qualifier.empty() ? c.name : c.qualifier + u"." + c.name), SqlError::Batch);
    return std::make_unique<ColumnExpr>(depth, index, c.type);
}

BoundPtr ExprCompiler::compile(const Expr &e, const Scope &scope, Grouping *grouping)
{
    NestingLevel level(m_nesting);
    const bool modern = m_env.modernMessages();
    switch (e.kind) {
    case Expr::Literal:
        return std::make_unique<ConstExpr>(e.value, e.type);
    case Expr::ColumnRef:
        return column(e, scope, grouping);
    case Expr::SystemVariable: {
        auto [v, t] = m_env.systemVariable(e.name);
        return std::make_unique<ConstExpr>(std::move(v), t);
    }
    case Expr::Variable:
        if (auto v = m_env.variable(e.name))
            return std::make_unique<ConstExpr>(std::move(v->first), v->second);
        throw SqlError(msg::mustDeclareVariable(u"@" + e.name), SqlError::Batch);
    case Expr::Function:
        return function(e, scope, grouping);
    case Expr::Cast: {
        ColumnType t = e.type;
        auto a = compile(*e.args[0], scope, grouping);
        t.nullable = a->type.nullable;
        return std::make_unique<CastExpr>(t, std::move(a), modern);
    }
    case Expr::Subquery:
    case Expr::Exists:
    case Expr::InSubquery:
        return subquery(e, scope, grouping);
    case Expr::Unary: {
        auto a = compile(*e.args[0], scope, grouping);
        if (e.name == u"NOT")
            return std::make_unique<LogicExpr>(LogicExpr::Not, std::move(a), nullptr);
        return std::make_unique<NegateExpr>(e.name[0], std::move(a));
    }
    case Expr::Binary:
        return binary(e, scope, grouping);
    case Expr::IsNull:
        return std::make_unique<IsNullExpr>(compile(*e.args[0], scope, grouping), e.negated);
    case Expr::InList: {
        auto a = compile(*e.args[0], scope, grouping);
        std::vector<BoundPtr> list;
        for (size_t i = 1; i < e.args.size(); ++i)
            list.push_back(compile(*e.args[i], scope, grouping));
        return std::make_unique<InListExpr>(std::move(a), std::move(list), e.negated);
    }
    case Expr::Like: {
        auto a = compile(*e.args[0], scope, grouping);
        auto p = compile(*e.args[1], scope, grouping);
        BoundPtr esc = e.args.size() > 2 ? compile(*e.args[2], scope, grouping) : nullptr;
        return std::make_unique<LikeExpr>(std::move(a), std::move(p), std::move(esc), e.negated);
    }
    case Expr::Between:
        return std::make_unique<BetweenExpr>(compile(*e.args[0], scope, grouping), compile(*e.args[1], scope, grouping),
                                             compile(*e.args[2], scope, grouping), e.negated);
    case Expr::Case:
        return caseExpr(e, scope, grouping);
    }
    throw SqlError(msg::syntaxNear(e.text), SqlError::Batch);
}

// A scalar subquery, EXISTS, or IN (subquery).
BoundPtr ExprCompiler::subquery(const Expr &e, const Scope &scope, Grouping *grouping)
{
    auto plan = SelectPlan::compile(*e.subquery, *this, &scope);
    if (e.kind != Expr::Exists && plan->columns().size() != 1)
        throw SqlError(msg::error(116, 16, 1,
                                  u"Only one expression can be specified in the select list when the subquery is not introduced with EXISTS."),
                       SqlError::Batch);
    if (e.kind == Expr::Exists)
        return std::make_unique<SubqueryExpr>(SubqueryExpr::Exists, intType(), std::move(plan), nullptr, false);
    if (e.kind == Expr::InSubquery) {
        auto probe = compile(*e.args[0], scope, grouping);
        return std::make_unique<SubqueryExpr>(SubqueryExpr::In, intType(true), std::move(plan), std::move(probe), e.negated);
    }
    ColumnType t = plan->columns()[0].type;
    t.nullable = true;
    return std::make_unique<SubqueryExpr>(SubqueryExpr::Scalar, t, std::move(plan), nullptr, false);
}

// AND, OR, the comparisons, and arithmetic (with + of texts their concatenation, and a datetime
// plus or minus days).
BoundPtr ExprCompiler::binary(const Expr &e, const Scope &scope, Grouping *grouping)
{
    auto a = compile(*e.args[0], scope, grouping);
    auto b = compile(*e.args[1], scope, grouping);
    if (e.name == u"AND")
        return std::make_unique<LogicExpr>(LogicExpr::And, std::move(a), std::move(b));
    if (e.name == u"OR")
        return std::make_unique<LogicExpr>(LogicExpr::Or, std::move(a), std::move(b));
    if (e.name == u"=" || e.name == u"<>" || e.name == u"<" || e.name == u">" || e.name == u"<=" || e.name == u">=")
        return std::make_unique<CompareExpr>(e.name, std::move(a), std::move(b));
    const ColumnType t = arithmeticType(e.name, a->type, b->type);
    return std::make_unique<ArithmeticExpr>(e.name[0], t, std::move(a), std::move(b), m_env.modernMessages());
}

// CASE [operand] WHEN ... THEN ... [ELSE ...] END: its type the common type of the results.
BoundPtr ExprCompiler::caseExpr(const Expr &e, const Scope &scope, Grouping *grouping)
{
    size_t i = 0;
    BoundPtr operand;
    if (e.caseOperand)
        operand = compile(*e.args[i++], scope, grouping);
    const size_t end = e.args.size() - (e.caseElse ? 1 : 0);
    std::vector<std::pair<BoundPtr, BoundPtr>> whens;
    std::optional<ColumnType> t;
    for (; i + 1 < e.args.size() && i < end; i += 2) {
        auto w = compile(*e.args[i], scope, grouping);
        auto th = compile(*e.args[i + 1], scope, grouping);
        t = t ? commonType(*t, th->type) : th->type;
        whens.emplace_back(std::move(w), std::move(th));
    }
    BoundPtr otherwise;
    if (e.caseElse) {
        otherwise = compile(*e.args.back(), scope, grouping);
        t = t ? commonType(*t, otherwise->type) : otherwise->type;
    }
    ColumnType type = t.value_or(intType(true));
    type.nullable = true;
    return std::make_unique<CaseExpr>(type, std::move(operand), std::move(whens), std::move(otherwise), m_env.modernMessages());
}

// COUNT, COUNT_BIG, SUM, MIN, MAX, AVG: a slot among the grouping's aggregates.
BoundPtr ExprCompiler::aggregate(const Expr &e, const Scope &scope, Grouping *grouping)
{
    const std::u16string &n = e.name;
    if (!grouping)
        throw SqlError(msg::error(147, 15, 1,
                                  u"An aggregate may not appear in the WHERE clause unless it is in a subquery contained in a "
                                  u"HAVING clause or a select list, and the column being aggregated is an outer reference."),
                       SqlError::Batch);
    AggregateCall call;
    call.distinct = e.distinct;
    if (e.countStar) {
        if (n != u"COUNT" && n != u"COUNT_BIG")
            throw SqlError(msg::syntaxNear(u"*"), SqlError::Batch);
        call.function = AggregateCall::CountStar;
    } else {
        if (e.args.size() != 1)
            wrongArgumentCount(n, 1);
        if (containsAggregate(*e.args[0]))
            throw SqlError(msg::error(130, 16, 1,
                                      u"Cannot perform an aggregate function on an expression containing an aggregate or a subquery."),
                           SqlError::Batch);
        call.arg = compile(*e.args[0], scope, nullptr);
        call.function = n == u"COUNT" || n == u"COUNT_BIG" ? AggregateCall::Count
            : n == u"SUM"                                  ? AggregateCall::Sum
            : n == u"MIN"                                  ? AggregateCall::Min
            : n == u"MAX"                                  ? AggregateCall::Max
                                                           : AggregateCall::Avg;
    }
    switch (call.function) {
    case AggregateCall::Count:
    case AggregateCall::CountStar:
        call.type = ColumnType{n == u"COUNT_BIG" ? ColumnType::BigInt : ColumnType::Int, 0, false};
        break;
    case AggregateCall::Sum:
    case AggregateCall::Avg: {
        // SUM and AVG keep floats float, decimals decimal (38 digits) and money money.
        const ColumnType &in = call.arg->type;
        if (in.kind == ColumnType::Float || in.kind == ColumnType::Real)
            call.type = ColumnType{ColumnType::Float, 0, true};
        else if (in.kind == ColumnType::Money || in.kind == ColumnType::SmallMoney)
            call.type = ColumnType{ColumnType::Money, 0, true};
        else if (in.kind == ColumnType::Decimal)
            call.type = decimalType(38, call.function == AggregateCall::Avg ? std::max<int>(6, in.scale) : in.scale, true);
        else
            call.type = ColumnType{in.kind == ColumnType::BigInt ? ColumnType::BigInt : ColumnType::Int, 0, true};
        break;
    }
    default:
        call.type = call.arg->type;
        call.type.nullable = true;
    }
    const ColumnType t = call.type;
    grouping->aggregates->push_back(std::move(call));
    return std::make_unique<AggregateExpr>(grouping->aggregates->size() - 1, t);
}

// The steps of a call: an aggregate, else its arguments compiled, then the built-in scalar
// functions (BuiltinFunctions.cpp), the object functions, or error 195.
BoundPtr ExprCompiler::function(const Expr &e, const Scope &scope, Grouping *grouping)
{
    const std::u16string &n = e.name;
    const bool modern = m_env.modernMessages();
    if (isAggregateName(n))
        return aggregate(e, scope, grouping);

    std::vector<BoundPtr> args;
    for (const auto &a : e.args)
        args.push_back(compile(*a, scope, grouping));
    FunctionCall call{n, args, m_env, modern};
    if (BoundPtr builtin = compileBuiltinFunction(call))
        return builtin;
    if (BoundPtr system = compileSystemFunction(call))
        return system;
    if (BoundPtr object = compileObjectFunction(n, args, m_env))
        return object;
    unknownFunction(n, modern);
}

} // namespace sim
