// The FROM clause: tables read through the environment, derived tables, and joins (hash joins on
// an equality of a left and a right column, nested loops otherwise).

#include "sim/eval/SourcePlans.h"

#include "sim/eval/HashIndex.h"
#include "sim/eval/ValueOps.h"
#include "sim/sql/Messages.h"
#include "sim/sql/NestingLimit.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

#include <algorithm>

namespace sim {

namespace {

bool truthy(const Value &v)
{
    const auto *n = std::get_if<int64_t>(&v);
    return n && *n != 0;
}

class TablePlan : public SourcePlan
{
public:
    TablePlan(QueryEnvironment &env, ResolvedTable table, std::vector<BoundPtr> args)
        : m_env(env), m_table(std::move(table)), m_args(std::move(args))
    {
    }
    std::vector<Row> run(const EvalContext *outer, size_t rowCapacity) const override
    {
        if (m_args.empty())
            return m_env.readTable(m_table, rowCapacity);
        // A table function's arguments are worked out at each run: they may name variables.
        ResolvedTable call = m_table;
        const EvalContext none{nullptr, nullptr, outer};
        for (const BoundPtr &a : m_args)
            call.args.push_back(a->eval(none));
        return m_env.readTable(call, rowCapacity);
    }

private:
    QueryEnvironment &m_env;
    ResolvedTable m_table;
    std::vector<BoundPtr> m_args;
};

class DerivedPlan : public SourcePlan
{
public:
    explicit DerivedPlan(std::unique_ptr<SelectPlan> plan) : m_plan(std::move(plan)) {}
    std::vector<Row> run(const EvalContext *, size_t) const override { return m_plan->run(nullptr).rows; }

private:
    std::unique_ptr<SelectPlan> m_plan;
};

} // namespace

// One run of a join: both sides read, the rows made, and which right rows found a partner.
struct JoinPlan::Pass
{
    const JoinPlan &plan;
    const EvalContext *outer;
    size_t rowCapacity;
    size_t nl, nr;
    std::vector<Row> l, r;
    std::vector<Row> out;
    std::vector<bool> rightMatched;
    std::vector<size_t> matches;

    Row combine(const Row *a, const Row *b) const
    {
        Row row;
        row.reserve(rowCapacity);
        if (a)
            row.insert(row.end(), a->begin(), a->end());
        else
            row.resize(nl);
        if (b)
            row.insert(row.end(), b->begin(), b->end());
        else
            row.resize(nl + nr);
        return row;
    }

    void matched(size_t i, Row row)
    {
        if (!rightMatched.empty())
            rightMatched[i] = true;
        out.push_back(std::move(row));
    }

    // Every right row against the ON condition; true when one matched.
    bool nestedLoop(Row &lr)
    {
        bool any = false;
        for (size_t i = 0; i < r.size(); ++i) {
            Row row = combine(&lr, &r[i]);
            if (plan.on) {
                EvalContext ctx{&row, nullptr, outer};
                if (!truthy(plan.on->eval(ctx)))
                    continue;
            }
            any = true;
            matched(i, std::move(row));
        }
        return any;
    }

    // The right rows whose key equals the left row's, found in the index; true when one matched.
    bool hashed(Row &lr, const HashIndex &index)
    {
        const Value &k = lr[static_cast<size_t>(plan.keys->first)];
        matches.clear();
        if (!isNull(k)) {
            index.find(hashValue(k), [&](size_t i) {
                if (compareValues(k, r[i][static_cast<size_t>(plan.keys->second)]) == 0)
                    matches.push_back(i);
                return false;
            });
            // Matches in the order of the right side's rows.
            std::sort(matches.begin(), matches.end());
        }
        // The left row is not needed after its last match: that one takes it over instead of a
        // copy of every value.
        for (size_t m = 0; m < matches.size(); ++m) {
            const size_t i = matches[m];
            Row row;
            if (m + 1 == matches.size()) {
                row = std::move(lr);
                row.reserve(rowCapacity);
                row.insert(row.end(), r[i].begin(), r[i].end());
            } else {
                row = combine(&lr, &r[i]);
            }
            matched(i, std::move(row));
        }
        return !matches.empty();
    }

    HashIndex rightIndex() const
    {
        HashIndex index(plan.keys ? r.size() : 0);
        if (plan.keys) {
            for (size_t i = 0; i < r.size(); ++i) {
                const Value &k = r[i][static_cast<size_t>(plan.keys->second)];
                if (!isNull(k))
                    index.insert(hashValue(k), i);
            }
        }
        return index;
    }
};

std::vector<Row> JoinPlan::run(const EvalContext *outer, size_t rowCapacity) const
{
    Pass pass{*this, outer, std::max(rowCapacity, left->columns.size() + right->columns.size()),
              left->columns.size(), right->columns.size(), {}, {}, {}, {}, {}};
    pass.l = left->run(outer, pass.rowCapacity);
    pass.r = right->run(outer, 0);
    pass.out.reserve(pass.l.size()); // an outer join yields a row a left row at least
    if (type == TableSource::Right || type == TableSource::Full)
        pass.rightMatched.assign(pass.r.size(), false);
    const HashIndex index = pass.rightIndex();
    const bool keepLeft = type == TableSource::Left || type == TableSource::Full;
    for (Row &lr : pass.l) {
        const bool found = keys ? pass.hashed(lr, index) : pass.nestedLoop(lr);
        if (!found && keepLeft) {
            // The left row is not needed again: it becomes the result row.
            Row row = std::move(lr);
            row.resize(pass.nl + pass.nr);
            pass.out.push_back(std::move(row));
        }
    }
    for (size_t i = 0; i < pass.rightMatched.size(); ++i) {
        if (!pass.rightMatched[i])
            pass.out.push_back(pass.combine(nullptr, &pass.r[i]));
    }
    return std::move(pass.out);
}

namespace {

// A table function needs its arguments, a table takes none: 216 and 215 as the server words them.
std::vector<BoundPtr> functionArguments(const TableSource &src, const ResolvedTable &table, ExprCompiler &compiler)
{
    const bool function = table.kind == ResolvedTable::System && isTableFunction(table.system);
    if (function && !src.call)
        throw SqlError(msg::error(216, 16, 1, u"Parameters were not supplied for the function '" + src.name.written() + u"'."),
                       SqlError::Batch);
    if (!function && src.call)
        throw SqlError(msg::error(215, 16, 1, u"Parameters supplied for object '" + src.name.written()
                                                  + u"' which is not a function. If the parameters are intended as a table "
                                                    u"hint, a WITH keyword is required."),
                       SqlError::Batch);
    std::vector<BoundPtr> args;
    const std::vector<RelColumn> noColumns;
    const Scope scope{&noColumns, nullptr};
    for (const ExprPtr &a : src.args)
        args.push_back(compiler.compile(*a, scope, nullptr));
    return args;
}

std::unique_ptr<SourcePlan> namedSource(const TableSource &src, ExprCompiler &compiler)
{
    QueryEnvironment &env = compiler.env();
    ResolvedTable table = env.resolveTable(src.name);
    std::vector<BoundPtr> args = functionArguments(src, table, compiler);
    compiler.uses().push_back(TableUse{table, src.hints, false});
    auto plan = std::make_unique<TablePlan>(env, table, std::move(args));
    const std::u16string qualifier = src.alias.empty() ? src.name.object() : src.alias;
    for (const Column &c : table.columns)
        plan->columns.push_back(RelColumn{qualifier, toUtf16(c.name), c.type});
    return plan;
}

std::unique_ptr<SourcePlan> derivedSource(const TableSource &src, ExprCompiler &compiler)
{
    auto inner = SelectPlan::compile(*src.derived, compiler, nullptr);
    std::vector<RelColumn> cols;
    for (size_t i = 0; i < inner->columns().size(); ++i) {
        const RelColumn &c = inner->columns()[i];
        if (c.name.empty())
            throw SqlError(msg::noColumnName(static_cast<int>(i + 1), src.alias), SqlError::Batch);
        for (const RelColumn &seen : cols) {
            if (equalsNoCase(seen.name, c.name))
                throw SqlError(msg::error(8156, 16, 1,
                                          u"The column '" + c.name + u"' was specified multiple times for '" + src.alias + u"'."),
                               SqlError::Batch);
        }
        cols.push_back(RelColumn{src.alias, c.name, c.type});
    }
    auto derived = std::make_unique<DerivedPlan>(std::move(inner));
    derived->columns = std::move(cols);
    return derived;
}

// An equality of a left column with a right column is answered by a hash join.
void chooseHashKeys(JoinPlan &join)
{
    const auto eq = equalityColumns(*join.on);
    if (!eq)
        return;
    const int nl = static_cast<int>(join.left->columns.size());
    int a = eq->first, b = eq->second;
    if (a >= nl && b < nl)
        std::swap(a, b);
    if (a < nl && b >= nl)
        join.keys = std::make_pair(a, b - nl);
}

std::unique_ptr<SourcePlan> joinedSource(const TableSource &src, ExprCompiler &compiler, const Scope *outer)
{
    auto join = std::make_unique<JoinPlan>();
    join->type = src.joinType;
    join->left = compileSource(*src.left, compiler, outer);
    join->right = compileSource(*src.right, compiler, outer);
    join->columns = join->left->columns;
    // The side an outer join may leave without a partner becomes nullable.
    for (RelColumn c : join->right->columns) {
        if (src.joinType == TableSource::Left || src.joinType == TableSource::Full)
            c.type.nullable = true;
        join->columns.push_back(c);
    }
    if (src.joinType == TableSource::Right || src.joinType == TableSource::Full) {
        for (size_t i = 0; i < join->left->columns.size(); ++i)
            join->columns[i].type.nullable = true;
    }
    if (src.on) {
        Scope scope{&join->columns, outer};
        join->on = compiler.compile(*src.on, scope, nullptr);
        chooseHashKeys(*join);
    }
    return join;
}

} // namespace

std::unique_ptr<SourcePlan> compileSource(const TableSource &src, ExprCompiler &compiler, const Scope *outer)
{
    NestingLevel level(compiler.nesting());
    if (src.kind == TableSource::Named)
        return namedSource(src, compiler);
    if (src.kind == TableSource::Derived)
        return derivedSource(src, compiler);
    return joinedSource(src, compiler, outer);
}

std::unique_ptr<SourcePlan> crossJoin(std::unique_ptr<SourcePlan> left, std::unique_ptr<SourcePlan> right)
{
    auto join = std::make_unique<JoinPlan>();
    join->type = TableSource::Cross;
    join->left = std::move(left);
    join->right = std::move(right);
    join->columns = join->left->columns;
    join->columns.insert(join->columns.end(), join->right->columns.begin(), join->right->columns.end());
    return join;
}

} // namespace sim
