#pragma once

// The FROM clause as a plan: tables, derived tables and joins, each yielding materialised rows.

#include "sim/eval/Query.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sim {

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

class JoinPlan : public SourcePlan
{
public:
    TableSource::JoinType type = TableSource::Inner;
    std::unique_ptr<SourcePlan> left, right;
    BoundPtr on;
    std::optional<std::pair<int, int>> keys; // left column, right column (right-local)

    std::vector<Row> run(const EvalContext *outer, size_t rowCapacity) const override;

private:
    struct Pass;
};

// A table source of a statement (a table, a derived table or a join) compiled in its scope.
std::unique_ptr<SourcePlan> compileSource(const TableSource &src, ExprCompiler &compiler, const Scope *outer);
// Two sources cross-joined, as comma-separated sources of FROM are.
std::unique_ptr<SourcePlan> crossJoin(std::unique_ptr<SourcePlan> left, std::unique_ptr<SourcePlan> right);

} // namespace sim
