// A SELECT compiled into its plan: the sources, WHERE, the grouping and its keys, the select list
// (stars expanded), HAVING, ORDER BY, and how result rows can be made from the input rows.

#include "sim/eval/SelectPlanImpl.h"

#include "sim/eval/ValueOps.h"
#include "sim/sql/Messages.h"
#include "sim/sql/NestingLimit.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

namespace sim {

namespace {

std::u16string outputName(const SelectItem &item)
{
    if (item.hasAlias)
        return item.alias;
    if (item.expr && item.expr->kind == Expr::ColumnRef)
        return item.expr->names.back();
    return {};
}

std::u16string joined(const std::vector<std::u16string> &parts)
{
    std::u16string written;
    for (size_t i = 0; i < parts.size(); ++i)
        written += (i ? u"." : u"") + parts[i];
    return written;
}

// The steps of one compilation, over the plan they fill.
class SelectCompiler
{
public:
    SelectCompiler(const SelectStmt &q, ExprCompiler &compiler, const Scope *outer, SelectPlanImpl &plan)
        : m_q(q), m_compiler(compiler), m_outer(outer), m_plan(plan)
    {
    }

    void compile()
    {
        compileFrom();
        m_scope = Scope{&fromColumns(), m_outer};
        if (m_q.where)
            m_plan.where = m_compiler.compile(*m_q.where, m_scope, nullptr);
        compileGrouping();
        Grouping *g = m_plan.grouped ? &m_grouping : nullptr;
        compileSelectList(g);
        compileHaving(g);
        compileOrderBy(g);
        planRowMoves();
        m_plan.setColumns(std::move(m_outColumns));
    }

private:
    const std::vector<RelColumn> &fromColumns() const
    {
        static const std::vector<RelColumn> noColumns;
        return m_plan.from ? m_plan.from->columns : noColumns;
    }

    // Comma-separated sources are cross-joined.
    void compileFrom()
    {
        for (const auto &src : m_q.from) {
            auto next = compileSource(*src, m_compiler, m_outer);
            m_plan.from = m_plan.from ? crossJoin(std::move(m_plan.from), std::move(next)) : std::move(next);
        }
        m_plan.fromWidth = fromColumns().size();
    }

    bool usesAggregates() const
    {
        bool found = m_q.having && containsAggregate(*m_q.having);
        for (const SelectItem &item : m_q.items)
            found = found || (item.expr && containsAggregate(*item.expr));
        for (const OrderItem &o : m_q.orderBy)
            found = found || containsAggregate(*o.expr);
        return found;
    }

    void compileGrouping()
    {
        const bool hasAggregates = usesAggregates();
        m_plan.grouped = !m_q.groupBy.empty() || hasAggregates;
        m_plan.scalarAggregate = m_q.groupBy.empty() && hasAggregates;
        m_grouping.aggregates = &m_plan.aggregates;
        for (const auto &g : m_q.groupBy) {
            if (containsAggregate(*g))
                throw SqlError(msg::aggregateInGroupBy(), SqlError::Batch);
            auto key = m_compiler.compile(*g, m_scope, nullptr);
            if (const auto col = boundColumnIndex(*key)) {
                m_grouping.keyColumns.push_back(*col);
                m_plan.keyColumns.push_back(*col);
                const ColumnType::Kind kind = fromColumns()[size_t(*col)].type.kind;
                if (isNumeric(kind) || kind == ColumnType::DateTime)
                    m_plan.fixedKeyColumns.push_back(*col);
            }
            m_plan.groupKeys.push_back(std::move(key));
        }
    }

    void compileSelectList(Grouping *g)
    {
        for (const SelectItem &item : m_q.items) {
            if (item.star) {
                expandStar(item, g);
                continue;
            }
            auto e = m_compiler.compile(*item.expr, m_scope, g);
            m_outColumns.push_back(RelColumn{{}, outputName(item), e->type});
            m_plan.items.push_back(std::move(e));
        }
    }

    // * or a.*: the source's columns (of that table) in order.
    void expandStar(const SelectItem &item, Grouping *g)
    {
        if (!m_plan.from)
            throw SqlError(msg::error(263, 16, 1, u"Must specify table to select from."), SqlError::Batch);
        bool any = false;
        for (const RelColumn &c : fromColumns()) {
            if (!item.starQualifier.empty() && !equalsNoCase(c.qualifier, item.starQualifier.back()))
                continue;
            any = true;
            Expr ref;
            ref.kind = Expr::ColumnRef;
            ref.names = {c.qualifier, c.name};
            auto e = m_compiler.compile(ref, m_scope, g);
            m_outColumns.push_back(RelColumn{{}, c.name, e->type});
            m_plan.items.push_back(std::move(e));
        }
        if (!any)
            throw SqlError(msg::error(107, 16, 3,
                                      u"The column prefix '" + joined(item.starQualifier)
                                          + u"' does not match with a table name or alias name used in the query."),
                           SqlError::Batch);
    }

    void compileHaving(Grouping *g)
    {
        if (!m_q.having)
            return;
        if (!m_plan.grouped)
            throw SqlError(msg::error(8121, 16, 1,
                                      u"Column is invalid in the HAVING clause because it is not contained in an aggregate function and there is no GROUP BY clause."),
                           SqlError::Batch);
        m_plan.having = m_compiler.compile(*m_q.having, m_scope, g);
    }

    // An ORDER BY item is an output column (by position, or by name or alias), else a key
    // computed with the row and dropped after the sort.
    void compileOrderBy(Grouping *g)
    {
        for (const OrderItem &o : m_q.orderBy) {
            SortKey key;
            key.descending = o.descending;
            const Expr &e = *o.expr;
            key.output = outputColumnOf(e);
            if (key.output < 0) {
                auto bound = m_compiler.compile(e, m_scope, g);
                if (m_q.distinct)
                    throw SqlError(msg::error(145, 15, 1, u"ORDER BY items must appear in the select list if SELECT DISTINCT is specified."),
                                   SqlError::Batch);
                key.hidden = static_cast<int>(m_plan.hiddenKeys.size());
                m_plan.hiddenKeys.push_back(std::move(bound));
            }
            m_plan.order.push_back(key);
        }
    }

    int outputColumnOf(const Expr &e) const
    {
        if (e.kind == Expr::Literal && std::holds_alternative<int64_t>(e.value)) {
            const int64_t pos = std::get<int64_t>(e.value);
            if (pos < 1 || pos > static_cast<int64_t>(m_outColumns.size()))
                throw SqlError(msg::orderPositionOutOfRange(pos), SqlError::Batch);
            return static_cast<int>(pos - 1);
        }
        int found = -1;
        if (e.kind == Expr::ColumnRef && e.names.size() == 1) {
            for (size_t i = 0; i < m_outColumns.size(); ++i) {
                if (!equalsNoCase(m_outColumns[i].name, e.names[0]))
                    continue;
                if (found >= 0)
                    throw SqlError(msg::ambiguousColumn(e.names[0]), SqlError::Batch);
                found = static_cast<int>(i);
            }
        }
        return found;
    }

    // Which result values can be moved out of the input rows, and whether the input row itself
    // can become the result row (SelectPlanImpl.h).
    void planRowMoves()
    {
        const size_t width = fromColumns().size();
        m_plan.passThrough = m_plan.from && !m_plan.where && !m_plan.grouped && m_plan.hiddenKeys.empty()
            && m_plan.items.size() == width && m_q.items.size() == 1 && m_q.items[0].star
            && m_q.items[0].starQualifier.empty();
        m_plan.movedColumn.assign(m_plan.items.size(), -1);
        std::vector<bool> taken(width, false);
        for (size_t i = m_plan.items.size(); i-- > 0;) {
            const auto col = boundColumnIndex(*m_plan.items[i]);
            if (col && *col >= 0 && size_t(*col) < taken.size() && !taken[size_t(*col)]) {
                taken[size_t(*col)] = true;
                m_plan.movedColumn[i] = *col;
            }
        }
        m_plan.rowInPlace = true;
        int lastFrom = -1;
        for (size_t i = 0; i < m_plan.items.size() && m_plan.rowInPlace; ++i) {
            const int from = m_plan.movedColumn[i];
            if (from < 0)
                continue;
            m_plan.rowInPlace = from > lastFrom && static_cast<size_t>(from) <= i;
            lastFrom = from;
        }
    }

    const SelectStmt &m_q;
    ExprCompiler &m_compiler;
    const Scope *m_outer;
    SelectPlanImpl &m_plan;
    Scope m_scope;
    Grouping m_grouping;
    std::vector<RelColumn> m_outColumns;
};

} // namespace

std::unique_ptr<SelectPlan> SelectPlan::compile(const SelectStmt &q, ExprCompiler &compiler, const Scope *outer)
{
    NestingLevel level(compiler.nesting());
    auto plan = std::make_unique<SelectPlanImpl>();
    plan->modern = compiler.env().modernMessages();
    plan->distinct = q.distinct;
    plan->top = q.top;
    SelectCompiler(q, compiler, outer, *plan).compile();
    return plan;
}

} // namespace sim
