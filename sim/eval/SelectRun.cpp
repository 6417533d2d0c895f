// A compiled SELECT carried out: its input read and filtered, grouped where it groups, each result
// row made from the select list, then DISTINCT, ORDER BY and TOP.

#include "sim/eval/SelectPlanImpl.h"

#include "sim/eval/HashIndex.h"
#include "sim/eval/ValueOps.h"
#include "sim/values/Decimal.h"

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

} // namespace

// Makes the result rows, which carry the hidden sort keys after the select list's columns. The
// source of a row is the input row that its context reads and that no later step reads again, or
// null. Plain columns are taken from it after every other item has been computed; its emptied
// block then holds the next result row, so that a result row costs no allocation of its own (a
// row of a process list is over a kilobyte, more than the allocator keeps at hand).
class SelectPlanImpl::Emitter
{
public:
    Emitter(const SelectPlanImpl &plan, std::vector<Row> &output) : m_plan(plan), m_output(output) {}

    void operator()(const EvalContext &ctx, Row *source)
    {
        m_computed.clear();
        for (size_t i = 0; i < m_plan.items.size(); ++i) {
            if (!source || m_plan.movedColumn[i] < 0)
                m_computed.push_back(m_plan.items[i]->eval(ctx));
        }
        const size_t computedItems = m_computed.size();
        for (const BoundPtr &key : m_plan.hiddenKeys)
            m_computed.push_back(key->eval(ctx));
        if (source && m_plan.rowInPlace)
            emitInPlace(*source, computedItems);
        else
            emitFresh(source);
    }

private:
    // From the last item down, each value goes to its place from one at or before it, which no
    // item still to come reads.
    void emitInPlace(Row &source, size_t computedItems)
    {
        const auto &items = m_plan.items;
        Row row = std::move(source);
        const size_t width = items.size() + m_plan.hiddenKeys.size();
        if (row.size() < width)
            row.resize(width);
        size_t next = computedItems;
        for (size_t i = items.size(); i-- > 0;) {
            const int from = m_plan.movedColumn[i];
            if (from < 0)
                row[i] = std::move(m_computed[--next]);
            else if (static_cast<size_t>(from) != i)
                row[i] = std::move(row[static_cast<size_t>(from)]);
        }
        for (size_t k = 0; k < m_plan.hiddenKeys.size(); ++k)
            row[items.size() + k] = std::move(m_computed[computedItems + k]);
        row.resize(width);
        m_output.push_back(std::move(row));
    }

    void emitFresh(Row *source)
    {
        const auto &items = m_plan.items;
        Row row = std::move(m_spare);
        row.clear();
        row.reserve(items.size() + m_plan.hiddenKeys.size());
        auto next = m_computed.begin();
        for (size_t i = 0; i < items.size(); ++i) {
            if (source && m_plan.movedColumn[i] >= 0)
                row.push_back(std::move((*source)[static_cast<size_t>(m_plan.movedColumn[i])]));
            else
                row.push_back(std::move(*next++));
        }
        for (; next != m_computed.end(); ++next)
            row.push_back(std::move(*next));
        if (source) {
            source->clear();
            m_spare = std::move(*source);
        }
        m_output.push_back(std::move(row));
    }

    const SelectPlanImpl &m_plan;
    std::vector<Row> &m_output;
    Row m_spare;
    std::vector<Value> m_computed; // the items that are not moved, then the hidden keys
};

// The groups of a grouped query: for each its first input row (or its computed key) and the
// states of its aggregates. The states of every group lie in one block, group after group: a
// process list makes a group a row, and a block for each was one allocation a row more.
struct SelectPlanImpl::Groups
{
    struct Group
    {
        size_t first;
        std::vector<Value> key;
    };
    std::vector<Group> list;
    std::vector<AggregateState> states;
    size_t perGroup = 0;

    size_t add(size_t first, std::vector<Value> key)
    {
        list.push_back(Group{first, std::move(key)});
        states.resize(states.size() + perGroup);
        return list.size() - 1;
    }
};

bool SelectPlanImpl::evalScalar(const EvalContext *outer, Value &out) const
{
    if (from || where || grouped || distinct || items.size() != 1 || !order.empty() || (top && *top < 1))
        return false;
    const Row none;
    EvalContext ctx{&none, nullptr, outer};
    out = items[0]->eval(ctx);
    return true;
}

Relation SelectPlanImpl::run(const EvalContext *outer) const
{
    std::vector<Row> input = filteredInput(outer);
    if (passThrough)
        return finishRows(std::move(input));
    std::vector<Row> output;
    Emitter emit(*this, output);
    if (grouped) {
        emitGroups(input, outer, emit);
    } else {
        output.reserve(input.size());
        for (Row &row : input) {
            EvalContext ctx{&row, nullptr, outer};
            emit(ctx, &row);
        }
    }
    return finishRows(std::move(output));
}

std::vector<Row> SelectPlanImpl::filteredInput(const EvalContext *outer) const
{
    std::vector<Row> input;
    if (from)
        input = from->run(outer, fromWidth);
    else
        input.emplace_back();
    if (!where)
        return input;
    std::vector<Row> kept;
    kept.reserve(input.size());
    for (Row &row : input) {
        EvalContext ctx{&row, nullptr, outer};
        if (truthy(where->eval(ctx)))
            kept.push_back(std::move(row));
    }
    return kept;
}

void SelectPlanImpl::emitGroups(std::vector<Row> &input, const EvalContext *outer, Emitter &emit) const
{
    Groups groups;
    groups.perGroup = aggregates.size();
    collectGroups(input, outer, groups);
    if (groups.list.empty() && scalarAggregate)
        groups.add(SIZE_MAX, {});
    Row nullRow(fromWidth);
    std::vector<Value> values;
    values.reserve(groups.perGroup);
    for (size_t gi = 0; gi < groups.list.size(); ++gi) {
        const Groups::Group &g = groups.list[gi];
        values.clear();
        for (size_t a = 0; a < groups.perGroup; ++a)
            values.push_back(finish(aggregates[a], groups.states[gi * groups.perGroup + a]));
        Row *source = g.first == SIZE_MAX ? nullptr : &input[g.first];
        EvalContext ctx{source ? source : &nullRow, &values, outer};
        if (having && !truthy(having->eval(ctx)))
            continue;
        emit(ctx, source);
    }
}

void SelectPlanImpl::collectGroups(std::vector<Row> &input, const EvalContext *outer, Groups &groups) const
{
    HashIndex byHash(input.size());
    const bool plainKeys = keyColumns.size() == groupKeys.size();
    // Plain keys are hashed on their fixed-width columns alone where there are some: a process
    // list groups on a dozen texts a row, and hashing them was most of the grouping. Keys are
    // compared whole on every hash that matches, so the groups are the same; where those columns
    // tell few groups apart, the failed comparisons pile up and the index is built again on every
    // key column.
    const std::vector<int> *hashed = fixedKeyColumns.empty() ? &keyColumns : &fixedKeyColumns;
    size_t failedCompares = 0;
    auto keyHash = [&](const Row &row) {
        size_t h = 0;
        for (int k : *hashed)
            h = h * 1000003u ^ hashValue(row[static_cast<size_t>(k)]);
        return h;
    };
    // Keys that are columns of the row are hashed and compared where they are.
    auto plainGroupOf = [&](size_t i) {
        const Row &row = input[i];
        const size_t h = keyHash(row);
        size_t g = SIZE_MAX;
        byHash.find(h, [&](size_t gi) {
            const Row &first = input[groups.list[gi].first];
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
            byHash.insert(h, groups.list.size());
            g = groups.add(i, {});
        }
        if (failedCompares > 64 + i && hashed != &keyColumns) {
            hashed = &keyColumns;
            byHash = HashIndex(input.size());
            for (size_t gi = 0; gi < groups.list.size(); ++gi)
                byHash.insert(keyHash(input[groups.list[gi].first]), gi);
        }
        return g;
    };
    auto computedGroupOf = [&](size_t i, const EvalContext &ctx) {
        std::vector<Value> key;
        key.reserve(groupKeys.size());
        for (const auto &k : groupKeys)
            key.push_back(k->eval(ctx));
        const size_t h = hashRow(key);
        size_t g = SIZE_MAX;
        byHash.find(h, [&](size_t gi) {
            if (!sameKey(groups.list[gi].key, key))
                return false;
            g = gi;
            return true;
        });
        if (g == SIZE_MAX) {
            byHash.insert(h, groups.list.size());
            g = groups.add(i, std::move(key));
        }
        return g;
    };
    for (size_t i = 0; i < input.size(); ++i) {
        EvalContext ctx{&input[i], nullptr, outer};
        const size_t g = plainKeys ? plainGroupOf(i) : computedGroupOf(i, ctx);
        for (size_t a = 0; a < groups.perGroup; ++a)
            accumulate(aggregates[a], groups.states[g * groups.perGroup + a], ctx);
    }
}

Relation SelectPlanImpl::finishRows(std::vector<Row> output) const
{
    if (distinct)
        output = withoutDuplicates(std::move(output));
    if (!order.empty())
        output = sorted(std::move(output));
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

std::vector<Row> SelectPlanImpl::withoutDuplicates(std::vector<Row> output) const
{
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
    return unique;
}

std::vector<Row> SelectPlanImpl::sorted(std::vector<Row> output) const
{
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
    std::vector<Row> out;
    out.reserve(output.size());
    for (size_t i : idx)
        out.push_back(std::move(output[i]));
    return out;
}

void SelectPlanImpl::accumulate(const AggregateCall &call, AggregateState &s, const EvalContext &ctx) const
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
        if (call.type.kind == ColumnType::Float)
            s.floatSum += toDouble(v).value_or(0);
        else if (isExactDecimal(call.type.kind))
            s.exactSum = addDecimals(s.exactSum, std::get<BoxedDecimal>(convertValue(v, decimalType(38, call.type.kind == ColumnType::Money ? 4 : call.type.scale), modern)).get(), false)
                             .value_or(s.exactSum);
        else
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

Value SelectPlanImpl::finish(const AggregateCall &call, const AggregateState &s) const
{
    switch (call.function) {
    case AggregateCall::Count:
    case AggregateCall::CountStar: return s.count;
    case AggregateCall::Sum:
    case AggregateCall::Avg: {
        if (!s.any)
            return Value();
        const bool average = call.function == AggregateCall::Avg;
        if (call.type.kind == ColumnType::Float)
            return average ? s.floatSum / double(s.count) : s.floatSum;
        if (isExactDecimal(call.type.kind)) {
            const DecimalValue total = s.exactSum;
            const int scale = call.type.kind == ColumnType::Money ? 4 : call.type.scale;
            return BoxedDecimal(average ? divideDecimals(total, decimalFromInteger(s.count), scale).value_or(total) : rescale(total, scale));
        }
        return average ? Value(s.sum / s.count) : Value(s.sum);
    }
    default: return s.any ? s.best : Value();
    }
}

} // namespace sim
