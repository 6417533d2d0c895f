// SELECT: table sources and joins, WHERE, GROUP BY with aggregates, HAVING, the select list,
// DISTINCT, ORDER BY and TOP, evaluated over materialised rows.

#include "sim/eval/HashIndex.h"
#include "sim/sql/Messages.h"
#include "sim/sql/NestingLimit.h"
#include "sim/eval/Query.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"
#include "sim/eval/ValueOps.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace sim {

namespace {

bool truthy(const Value &v)
{
    const auto *n = std::get_if<int64_t>(&v);
    return n && *n != 0;
}

size_t hashRow(const std::vector<Value> &values)
{
    size_t h = 0;
    for (const Value &v : values)
        h = h * 1000003u ^ hashValue(v);
    return h;
}

bool sameKey(const std::vector<Value> &a, const std::vector<Value> &b)
{
    for (size_t i = 0; i < a.size(); ++i) {
        if (compareForSort(a[i], b[i]) != 0)
            return false;
    }
    return true;
}

class SourcePlan
{
public:
    virtual ~SourcePlan() = default;
    // rowCapacity: the values a row will hold where it ends (a join's whole width), so that the
    // steps on the way append to it instead of moving it to a larger block. It is a hint: rows
    // may have less room.
    virtual std::vector<Row> run(const EvalContext *outer, size_t rowCapacity) const = 0;
    std::vector<RelColumn> columns;
};

class TablePlan : public SourcePlan
{
public:
    TablePlan(QueryEnvironment &env, ResolvedTable table) : m_env(env), m_table(std::move(table)) {}
    std::vector<Row> run(const EvalContext *, size_t rowCapacity) const override
    {
        return m_env.readTable(m_table, rowCapacity);
    }

private:
    QueryEnvironment &m_env;
    ResolvedTable m_table;
};

class DerivedPlan : public SourcePlan
{
public:
    explicit DerivedPlan(std::unique_ptr<SelectPlan> plan) : m_plan(std::move(plan)) {}
    std::vector<Row> run(const EvalContext *, size_t) const override { return m_plan->run(nullptr).rows; }

private:
    std::unique_ptr<SelectPlan> m_plan;
};

class JoinPlan : public SourcePlan
{
public:
    TableSource::JoinType type = TableSource::Inner;
    std::unique_ptr<SourcePlan> left, right;
    BoundPtr on;
    std::optional<std::pair<int, int>> keys; // left column, right column (right-local)

    std::vector<Row> run(const EvalContext *outer, size_t rowCapacity) const override
    {
        const size_t nl = left->columns.size();
        const size_t nr = right->columns.size();
        rowCapacity = std::max(rowCapacity, nl + nr);
        std::vector<Row> l = left->run(outer, rowCapacity);
        std::vector<Row> r = right->run(outer, 0);
        std::vector<Row> out;
        out.reserve(l.size()); // an outer join yields a row a left row at least
        std::vector<bool> rightMatched(type == TableSource::Right || type == TableSource::Full ? r.size() : 0, false);
        auto combine = [&](const Row *a, const Row *b) {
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
        };

        HashIndex index(keys ? r.size() : 0);
        if (keys) {
            for (size_t i = 0; i < r.size(); ++i) {
                const Value &k = r[i][static_cast<size_t>(keys->second)];
                if (!isNull(k))
                    index.insert(hashValue(k), i);
            }
        }
        std::vector<size_t> matches;
        for (Row &lr : l) {
            bool matched = false;
            auto consider = [&](size_t i) {
                Row row = combine(&lr, &r[i]);
                if (on && !keys) {
                    EvalContext ctx{&row, nullptr, outer};
                    if (!truthy(on->eval(ctx)))
                        return;
                }
                matched = true;
                if (!rightMatched.empty())
                    rightMatched[i] = true;
                out.push_back(std::move(row));
            };
            if (keys) {
                const Value &k = lr[static_cast<size_t>(keys->first)];
                matches.clear();
                if (!isNull(k)) {
                    index.find(hashValue(k), [&](size_t i) {
                        if (compareValues(k, r[i][static_cast<size_t>(keys->second)]) == 0)
                            matches.push_back(i);
                        return false;
                    });
                    // Matches in the order of the right side's rows.
                    std::sort(matches.begin(), matches.end());
                }
                // The left row is not needed after its last match: that one takes it over
                // instead of a copy of every value.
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
                    matched = true;
                    if (!rightMatched.empty())
                        rightMatched[i] = true;
                    out.push_back(std::move(row));
                }
            } else {
                for (size_t i = 0; i < r.size(); ++i)
                    consider(i);
            }
            if (!matched && (type == TableSource::Left || type == TableSource::Full)) {
                // The left row is not needed again: it becomes the result row.
                Row row = std::move(lr);
                row.resize(nl + nr);
                out.push_back(std::move(row));
            }
        }
        for (size_t i = 0; i < rightMatched.size(); ++i) {
            if (!rightMatched[i])
                out.push_back(combine(nullptr, &r[i]));
        }
        return out;
    }
};

struct AggregateState
{
    int64_t count = 0;
    int64_t sum = 0;
    bool any = false;
    Value best;
    std::vector<Value> seen; // for DISTINCT
};

struct SortKey
{
    int output = -1; // an output column, or
    int hidden = -1; // an extra key computed with the row
    bool descending = false;
};

class SelectPlanImpl : public SelectPlan
{
public:
    std::unique_ptr<SourcePlan> from;
    size_t fromWidth = 0;
    BoundPtr where;
    bool grouped = false;
    bool scalarAggregate = false; // aggregates without GROUP BY: one row even over no rows
    std::vector<BoundPtr> groupKeys;
    std::vector<AggregateCall> aggregates;
    BoundPtr having;
    std::vector<BoundPtr> items;
    std::vector<BoundPtr> hiddenKeys;
    std::vector<SortKey> order;
    bool distinct = false;
    std::optional<int64_t> top;
    bool modern = false;
    bool passThrough = false;        // SELECT * over one source: its rows are the result
    std::vector<int> keyColumns;     // the group keys when all of them are plain columns
    std::vector<int> fixedKeyColumns; // those of them of the integer and datetime types
    // Per select-list item: the input column it is, where it is the last item naming that column
    // (so its value can be moved out of the input row), or -1.
    std::vector<int> movedColumn;
    // The moved columns each come from a column at or before its own place, in the order of the
    // input: the result row is then the input row itself, its values moved down in place.
    bool rowInPlace = false;

    void setColumns(std::vector<RelColumn> c) { m_columns = std::move(c); }

    bool evalScalar(const EvalContext *outer, Value &out) const override
    {
        if (from || where || grouped || distinct || items.size() != 1 || !order.empty() || (top && *top < 1))
            return false;
        const Row none;
        EvalContext ctx{&none, nullptr, outer};
        out = items[0]->eval(ctx);
        return true;
    }

    Relation run(const EvalContext *outer) const override
    {
        std::vector<Row> input;
        if (from)
            input = from->run(outer, fromWidth);
        else
            input.emplace_back();
        if (where) {
            std::vector<Row> kept;
            kept.reserve(input.size());
            for (Row &row : input) {
                EvalContext ctx{&row, nullptr, outer};
                if (truthy(where->eval(ctx)))
                    kept.push_back(std::move(row));
            }
            input = std::move(kept);
        }

        // Output rows carry the hidden sort keys after the select list's columns.
        std::vector<Row> output;
        if (passThrough) {
            output = std::move(input);
            return finishRows(std::move(output));
        }
        // source: the input row that ctx reads and that no later step reads again, or null. Plain
        // columns are taken from it after every other item has been computed; its emptied block
        // then holds the next result row, so that a result row costs no allocation of its own
        // (a row of a process list is over a kilobyte, more than the allocator keeps at hand).
        Row spare;
        std::vector<Value> computed; // the items that are not moved, then the hidden keys
        auto emit = [&](const EvalContext &ctx, Row *source) {
            computed.clear();
            for (size_t i = 0; i < items.size(); ++i) {
                if (!source || movedColumn[i] < 0)
                    computed.push_back(items[i]->eval(ctx));
            }
            const size_t computedItems = computed.size();
            for (const BoundPtr &key : hiddenKeys)
                computed.push_back(key->eval(ctx));
            if (source && rowInPlace) {
                // From the last item down, each value goes to its place from one at or before
                // it, which no item still to come reads.
                Row row = std::move(*source);
                const size_t width = items.size() + hiddenKeys.size();
                if (row.size() < width)
                    row.resize(width);
                size_t next = computedItems;
                for (size_t i = items.size(); i-- > 0;) {
                    const int from = movedColumn[i];
                    if (from < 0)
                        row[i] = std::move(computed[--next]);
                    else if (static_cast<size_t>(from) != i)
                        row[i] = std::move(row[static_cast<size_t>(from)]);
                }
                for (size_t k = 0; k < hiddenKeys.size(); ++k)
                    row[items.size() + k] = std::move(computed[computedItems + k]);
                row.resize(width);
                output.push_back(std::move(row));
                return;
            }
            Row row = std::move(spare);
            row.clear();
            row.reserve(items.size() + hiddenKeys.size());
            auto next = computed.begin();
            for (size_t i = 0; i < items.size(); ++i) {
                if (source && movedColumn[i] >= 0)
                    row.push_back(std::move((*source)[static_cast<size_t>(movedColumn[i])]));
                else
                    row.push_back(std::move(*next++));
            }
            for (; next != computed.end(); ++next)
                row.push_back(std::move(*next));
            if (source) {
                source->clear();
                spare = std::move(*source);
            }
            output.push_back(std::move(row));
        };

        if (grouped) {
            struct Group
            {
                size_t first;
                std::vector<Value> key;
            };
            std::vector<Group> groups;
            // The aggregates' states of every group in one block, group after group: a process
            // list makes a group a row, and a block for each was one allocation a row more.
            const size_t perGroup = aggregates.size();
            std::vector<AggregateState> states;
            auto addGroup = [&](size_t first, std::vector<Value> key) {
                groups.push_back(Group{first, std::move(key)});
                states.resize(states.size() + perGroup);
                return groups.size() - 1;
            };
            HashIndex byHash(input.size());
            const bool plainKeys = keyColumns.size() == groupKeys.size();
            // Plain keys are hashed on their fixed-width columns alone where there are some: a
            // process list groups on a dozen texts a row, and hashing them was most of the
            // grouping. Keys are compared whole on every hash that matches, so the groups are
            // the same; where those columns tell few groups apart, the failed comparisons pile
            // up and the index is built again on every key column.
            const std::vector<int> *hashed = fixedKeyColumns.empty() ? &keyColumns : &fixedKeyColumns;
            size_t failedCompares = 0;
            auto keyHash = [&](const Row &row) {
                size_t h = 0;
                for (int k : *hashed)
                    h = h * 1000003u ^ hashValue(row[static_cast<size_t>(k)]);
                return h;
            };
            for (size_t i = 0; i < input.size(); ++i) {
                EvalContext ctx{&input[i], nullptr, outer};
                size_t g = SIZE_MAX;
                if (plainKeys) {
                    // Keys are columns of the row: hash and compare them where they are.
                    const Row &row = input[i];
                    const size_t h = keyHash(row);
                    byHash.find(h, [&](size_t gi) {
                        const Row &first = input[groups[gi].first];
                        for (int k : keyColumns) {
                            if (compareForSort(first[static_cast<size_t>(k)], row[static_cast<size_t>(k)]) != 0) {
                                ++failedCompares;
                                return false;
                            }
                        }
                        g = gi;
                        return true;
                    });
                    if (g == SIZE_MAX) {
                        byHash.insert(h, groups.size());
                        g = addGroup(i, {});
                    }
                    if (failedCompares > 64 + i && hashed != &keyColumns) {
                        hashed = &keyColumns;
                        byHash = HashIndex(input.size());
                        for (size_t gi = 0; gi < groups.size(); ++gi)
                            byHash.insert(keyHash(input[groups[gi].first]), gi);
                    }
                } else {
                    std::vector<Value> key;
                    key.reserve(groupKeys.size());
                    for (const auto &k : groupKeys)
                        key.push_back(k->eval(ctx));
                    const size_t h = hashRow(key);
                    byHash.find(h, [&](size_t gi) {
                        if (!sameKey(groups[gi].key, key))
                            return false;
                        g = gi;
                        return true;
                    });
                    if (g == SIZE_MAX) {
                        byHash.insert(h, groups.size());
                        g = addGroup(i, std::move(key));
                    }
                }
                for (size_t a = 0; a < perGroup; ++a)
                    accumulate(aggregates[a], states[g * perGroup + a], ctx);
            }
            Row nullRow(fromWidth);
            if (groups.empty() && scalarAggregate)
                addGroup(SIZE_MAX, {});
            output.reserve(groups.size());
            std::vector<Value> values;
            values.reserve(perGroup);
            for (size_t gi = 0; gi < groups.size(); ++gi) {
                const Group &g = groups[gi];
                values.clear();
                for (size_t a = 0; a < perGroup; ++a)
                    values.push_back(finish(aggregates[a], states[gi * perGroup + a]));
                Row *source = g.first == SIZE_MAX ? nullptr : &input[g.first];
                EvalContext ctx{source ? source : &nullRow, &values, outer};
                if (having && !truthy(having->eval(ctx)))
                    continue;
                emit(ctx, source);
            }
        } else {
            output.reserve(input.size());
            for (Row &row : input) {
                EvalContext ctx{&row, nullptr, outer};
                emit(ctx, &row);
            }
        }

        return finishRows(std::move(output));
    }

private:
    Relation finishRows(std::vector<Row> output) const
    {
        if (distinct) {
            std::vector<Row> unique;
            std::unordered_map<size_t, std::vector<size_t>> seen;
            for (Row &row : output) {
                auto &bucket = seen[hashRow(row)];
                bool dup = false;
                for (size_t k : bucket) {
                    if (sameKey(unique[k], row)) {
                        dup = true;
                        break;
                    }
                }
                if (!dup) {
                    bucket.push_back(unique.size());
                    unique.push_back(std::move(row));
                }
            }
            output = std::move(unique);
        }

        if (!order.empty()) {
            const size_t width = items.size();
            std::vector<size_t> idx(output.size());
            std::iota(idx.begin(), idx.end(), 0);
            std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
                for (const SortKey &k : order) {
                    const size_t col = k.output >= 0 ? static_cast<size_t>(k.output) : width + static_cast<size_t>(k.hidden);
                    const int c = compareForSort(output[a][col], output[b][col]);
                    if (c != 0)
                        return k.descending ? c > 0 : c < 0;
                }
                return false;
            });
            std::vector<Row> sorted;
            sorted.reserve(output.size());
            for (size_t i : idx)
                sorted.push_back(std::move(output[i]));
            output = std::move(sorted);
        }
        if (top && output.size() > static_cast<size_t>(std::max<int64_t>(0, *top)))
            output.resize(static_cast<size_t>(std::max<int64_t>(0, *top)));
        if (!hiddenKeys.empty()) {
            for (Row &row : output)
                row.resize(items.size());
        }
        Relation rel;
        rel.columns = m_columns;
        rel.rows = std::move(output);
        return rel;
    }

    void accumulate(const AggregateCall &call, AggregateState &s, const EvalContext &ctx) const
    {
        if (call.function == AggregateCall::CountStar) {
            ++s.count;
            return;
        }
        Value v = call.arg->eval(ctx);
        if (isNull(v))
            return;
        if (call.distinct) {
            for (const Value &seen : s.seen) {
                if (compareValues(seen, v) == 0)
                    return;
            }
            s.seen.push_back(v);
        }
        ++s.count;
        switch (call.function) {
        case AggregateCall::Sum:
        case AggregateCall::Avg:
            s.sum += toInteger(v).value_or(0);
            break;
        case AggregateCall::Min:
            if (!s.any || compareValues(v, s.best) < 0)
                s.best = v;
            break;
        case AggregateCall::Max:
            if (!s.any || compareValues(v, s.best) > 0)
                s.best = v;
            break;
        default:
            break;
        }
        s.any = true;
    }

    Value finish(const AggregateCall &call, const AggregateState &s) const
    {
        switch (call.function) {
        case AggregateCall::Count:
        case AggregateCall::CountStar: return s.count;
        case AggregateCall::Sum: return s.any ? Value(s.sum) : Value();
        case AggregateCall::Avg: return s.any ? Value(s.sum / s.count) : Value();
        default: return s.any ? s.best : Value();
        }
    }
};

std::unique_ptr<SourcePlan> compileSource(const TableSource &src, ExprCompiler &compiler, const Scope *outer)
{
    NestingLevel level(compiler.nesting());
    QueryEnvironment &env = compiler.env();
    if (src.kind == TableSource::Named) {
        ResolvedTable table = env.resolveTable(src.name);
        compiler.uses().push_back(TableUse{table, src.hints, false});
        auto plan = std::make_unique<TablePlan>(env, table);
        const std::u16string qualifier = src.alias.empty() ? src.name.object() : src.alias;
        for (const Column &c : table.columns)
            plan->columns.push_back(RelColumn{qualifier, toUtf16(c.name), c.type});
        return plan;
    }
    if (src.kind == TableSource::Derived) {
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
    auto join = std::make_unique<JoinPlan>();
    join->type = src.joinType;
    join->left = compileSource(*src.left, compiler, outer);
    join->right = compileSource(*src.right, compiler, outer);
    join->columns = join->left->columns;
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
        // An equality of a left column with a right column is answered by a hash join.
        if (const auto eq = equalityColumns(*join->on)) {
            const int nl = static_cast<int>(join->left->columns.size());
            int a = eq->first, b = eq->second;
            if (a >= nl && b < nl)
                std::swap(a, b);
            if (a < nl && b >= nl)
                join->keys = std::make_pair(a, b - nl);
        }
    }
    return join;
}

std::u16string outputName(const SelectItem &item)
{
    if (item.hasAlias)
        return item.alias;
    if (item.expr && item.expr->kind == Expr::ColumnRef)
        return item.expr->names.back();
    return {};
}

} // namespace

std::unique_ptr<SelectPlan> SelectPlan::compile(const SelectStmt &q, ExprCompiler &compiler, const Scope *outer)
{
    NestingLevel level(compiler.nesting());
    auto plan = std::make_unique<SelectPlanImpl>();
    plan->modern = compiler.env().modernMessages();
    plan->distinct = q.distinct;
    plan->top = q.top;

    // FROM: comma-separated sources are cross-joined.
    for (const auto &src : q.from) {
        auto next = compileSource(*src, compiler, outer);
        if (!plan->from) {
            plan->from = std::move(next);
            continue;
        }
        auto join = std::make_unique<JoinPlan>();
        join->type = TableSource::Cross;
        join->left = std::move(plan->from);
        join->right = std::move(next);
        join->columns = join->left->columns;
        join->columns.insert(join->columns.end(), join->right->columns.begin(), join->right->columns.end());
        plan->from = std::move(join);
    }
    static const std::vector<RelColumn> noColumns;
    const std::vector<RelColumn> &fromColumns = plan->from ? plan->from->columns : noColumns;
    plan->fromWidth = fromColumns.size();
    Scope scope{&fromColumns, outer};

    if (q.where)
        plan->where = compiler.compile(*q.where, scope, nullptr);

    bool hasAggregates = q.having && containsAggregate(*q.having);
    for (const SelectItem &item : q.items) {
        if (item.expr && containsAggregate(*item.expr))
            hasAggregates = true;
    }
    for (const OrderItem &o : q.orderBy) {
        if (containsAggregate(*o.expr))
            hasAggregates = true;
    }
    plan->grouped = !q.groupBy.empty() || hasAggregates;
    plan->scalarAggregate = q.groupBy.empty() && hasAggregates;

    Grouping grouping;
    grouping.aggregates = &plan->aggregates;
    for (const auto &g : q.groupBy) {
        if (containsAggregate(*g))
            throw SqlError(msg::aggregateInGroupBy(), SqlError::Batch);
        auto key = compiler.compile(*g, scope, nullptr);
        if (const auto col = boundColumnIndex(*key)) {
            grouping.keyColumns.push_back(*col);
            plan->keyColumns.push_back(*col);
            const ColumnType::Kind kind = fromColumns[size_t(*col)].type.kind;
            if (isNumeric(kind) || kind == ColumnType::DateTime)
                plan->fixedKeyColumns.push_back(*col);
        }
        plan->groupKeys.push_back(std::move(key));
    }
    Grouping *g = plan->grouped ? &grouping : nullptr;

    std::vector<RelColumn> outColumns;
    for (const SelectItem &item : q.items) {
        if (item.star) {
            if (!plan->from)
                throw SqlError(msg::error(263, 16, 1, u"Must specify table to select from."), SqlError::Batch);
            bool any = false;
            for (size_t i = 0; i < fromColumns.size(); ++i) {
                const RelColumn &c = fromColumns[i];
                if (!item.starQualifier.empty() && !equalsNoCase(c.qualifier, item.starQualifier.back()))
                    continue;
                any = true;
                Expr ref;
                ref.kind = Expr::ColumnRef;
                ref.names = {c.qualifier, c.name};
                auto e = compiler.compile(ref, scope, g);
                outColumns.push_back(RelColumn{{}, c.name, e->type});
                plan->items.push_back(std::move(e));
            }
            if (!any) {
                std::u16string written;
                for (size_t i = 0; i < item.starQualifier.size(); ++i)
                    written += (i ? u"." : u"") + item.starQualifier[i];
                throw SqlError(msg::error(107, 16, 3,
                                          u"The column prefix '" + written + u"' does not match with a table name or alias name used in the query."),
                               SqlError::Batch);
            }
            continue;
        }
        auto e = compiler.compile(*item.expr, scope, g);
        outColumns.push_back(RelColumn{{}, outputName(item), e->type});
        plan->items.push_back(std::move(e));
    }
    if (q.having) {
        if (!plan->grouped)
            throw SqlError(msg::error(8121, 16, 1,
                                      u"Column is invalid in the HAVING clause because it is not contained in an aggregate function and there is no GROUP BY clause."),
                           SqlError::Batch);
        plan->having = compiler.compile(*q.having, scope, g);
    }

    for (const OrderItem &o : q.orderBy) {
        SortKey key;
        key.descending = o.descending;
        const Expr &e = *o.expr;
        if (e.kind == Expr::Literal && std::holds_alternative<int64_t>(e.value)) {
            const int64_t pos = std::get<int64_t>(e.value);
            if (pos < 1 || pos > static_cast<int64_t>(outColumns.size()))
                throw SqlError(msg::orderPositionOutOfRange(pos), SqlError::Batch);
            key.output = static_cast<int>(pos - 1);
        } else if (e.kind == Expr::ColumnRef && e.names.size() == 1) {
            for (size_t i = 0; i < outColumns.size(); ++i) {
                if (!equalsNoCase(outColumns[i].name, e.names[0]))
                    continue;
                if (key.output >= 0)
                    throw SqlError(msg::ambiguousColumn(e.names[0]), SqlError::Batch);
                key.output = static_cast<int>(i);
            }
        }
        if (key.output < 0) {
            auto bound = compiler.compile(e, scope, g);
            if (q.distinct)
                throw SqlError(msg::error(145, 15, 1, u"ORDER BY items must appear in the select list if SELECT DISTINCT is specified."),
                               SqlError::Batch);
            key.hidden = static_cast<int>(plan->hiddenKeys.size());
            plan->hiddenKeys.push_back(std::move(bound));
        }
        plan->order.push_back(key);
    }
    // SELECT * (every column in order, nothing else) over one source passes its rows on.
    plan->passThrough = plan->from && !plan->where && !plan->grouped && plan->hiddenKeys.empty()
        && plan->items.size() == fromColumns.size() && q.items.size() == 1 && q.items[0].star && q.items[0].starQualifier.empty();
    plan->movedColumn.assign(plan->items.size(), -1);
    std::vector<bool> taken(fromColumns.size(), false);
    for (size_t i = plan->items.size(); i-- > 0;) {
        const auto col = boundColumnIndex(*plan->items[i]);
        if (col && *col >= 0 && size_t(*col) < taken.size() && !taken[size_t(*col)]) {
            taken[size_t(*col)] = true;
            plan->movedColumn[i] = *col;
        }
    }
    plan->rowInPlace = true;
    int lastFrom = -1;
    for (size_t i = 0; i < plan->items.size() && plan->rowInPlace; ++i) {
        const int from = plan->movedColumn[i];
        if (from < 0)
            continue;
        plan->rowInPlace = from > lastFrom && static_cast<size_t>(from) <= i;
        lastFrom = from;
    }
    plan->setColumns(std::move(outColumns));
    return plan;
}

} // namespace sim
