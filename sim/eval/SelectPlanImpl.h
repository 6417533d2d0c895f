#pragma once

// A compiled SELECT: what SelectPlan::compile (SelectCompile.cpp) settles and run (SelectRun.cpp)
// carries out over materialised rows: sources, WHERE, grouping with aggregates, HAVING, the
// select list, DISTINCT, ORDER BY and TOP.

#include "sim/eval/Query.h"
#include "sim/eval/SourcePlans.h"

#include <memory>
#include <optional>
#include <vector>

namespace sim {

struct AggregateState
{
    int64_t count = 0;
    int64_t sum = 0;
    double floatSum = 0;      // SUM and AVG of floats
    DecimalValue exactSum;    // ... of decimals and money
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

    bool evalScalar(const EvalContext *outer, Value &out) const override;
    Relation run(const EvalContext *outer) const override;

private:
    class Emitter;
    struct Groups;

    std::vector<Row> filteredInput(const EvalContext *outer) const;
    void emitGroups(std::vector<Row> &input, const EvalContext *outer, Emitter &emit) const;
    void collectGroups(std::vector<Row> &input, const EvalContext *outer, Groups &groups) const;
    Relation finishRows(std::vector<Row> output) const;
    std::vector<Row> withoutDuplicates(std::vector<Row> output) const;
    std::vector<Row> sorted(std::vector<Row> output) const;
    void accumulate(const AggregateCall &call, AggregateState &s, const EvalContext &ctx) const;
    Value finish(const AggregateCall &call, const AggregateState &s) const;
};

} // namespace sim
