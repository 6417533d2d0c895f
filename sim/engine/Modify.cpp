// UPDATE, INSERT and DELETE on the user tables: the target and its columns bound, the expressions
// compiled, the table lock taken, then the rows changed as one piece (the transaction keeps the
// table's rows as they were, for ROLLBACK).

#include "sim/engine/Executor.h"

#include "sim/engine/SessionEnvironment.h"
#include "sim/eval/ValueOps.h"
#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

namespace sim {

namespace {

bool truthy(const Value &v)
{
    const auto *n = std::get_if<int64_t>(&v);
    return n && *n != 0;
}

// One statement's change of one table, from its binding to the rows it leaves.
class Modification
{
public:
    Modification(EngineState &state, Session &session, const Statement &s)
        : m_state(state), m_s(s), m_env(state, session), m_compiler(m_env, m_uses), m_modern(state.profile.modernMessages),
          m_limit(session.rowcountLimit)
    {
        bindTarget();
        compileExpressions();
    }

    std::vector<TableUse> &uses() { return m_uses; }

    // The table's rows after the statement, and how many rows it touched.
    std::vector<Row> apply(uint64_t &affected)
    {
        std::vector<Row> rows = m_table->rows;
        affected = m_s.kind == Statement::Insert ? insertRows(rows) : updateOrDeleteRows(rows);
        return rows;
    }

    UserTable &table() { return *m_table; }

private:
    void bindTarget()
    {
        ResolvedTable target = m_env.resolveTable(m_s.table);
        if (target.kind == ResolvedTable::System)
            throw SqlError(msg::adHocCatalogUpdate(), SqlError::Batch);
        m_table = m_state.catalog.tableById(target.dbid, target.objectId);
        for (const Column &c : m_table->columns)
            m_columns.push_back(RelColumn{m_table->name, toUtf16(c.name), c.type});
        m_uses.push_back(TableUse{target, m_s.hints, true});
        m_fullName = m_state.catalog.database(target.dbid)->name + u".dbo." + m_table->name;
    }

    void compileExpressions()
    {
        const Scope scope{&m_columns, nullptr};
        if (m_s.where)
            m_where = m_compiler.compile(*m_s.where, scope, nullptr);
        for (const auto &[name, expr] : m_s.assignments)
            m_assignments.emplace_back(columnIndex(name), m_compiler.compile(*expr, scope, nullptr));
        if (m_s.select)
            m_source = SelectPlan::compile(*m_s.select, m_compiler, nullptr);
        for (const auto &row : m_s.rows) {
            std::vector<BoundPtr> bound;
            const Scope none;
            for (const auto &e : row)
                bound.push_back(m_compiler.compile(*e, none, nullptr));
            m_values.push_back(std::move(bound));
        }
    }

    size_t columnIndex(const std::u16string &name) const
    {
        for (size_t i = 0; i < m_columns.size(); ++i) {
            if (equalsNoCase(m_columns[i].name, name))
                return i;
        }
        throw SqlError(msg::invalidColumn(name), SqlError::Batch);
    }

    // A value as the column stores it: NULL only where the column allows it, text within its width.
    Value store(const Value &v, size_t col) const
    {
        const ColumnType &t = m_columns[col].type;
        if (isNull(v)) {
            if (!t.nullable) {
                const char16_t *verb = m_s.kind == Statement::Update ? u"UPDATE" : m_s.kind == Statement::Insert ? u"INSERT" : u"DELETE";
                throw SqlError(msg::error(515, 16, 2,
                                          u"Cannot insert the value NULL into column '" + m_columns[col].name + u"', table '" + m_fullName
                                              + u"'; column does not allow nulls. " + verb + u" fails."));
            }
            return Value();
        }
        if (isText(t.kind) && toText(v).size() > static_cast<size_t>(t.length))
            throw SqlError(msg::stringTruncated());
        return convertValue(v, t, m_modern);
    }

    uint64_t updateOrDeleteRows(std::vector<Row> &rows) const
    {
        uint64_t affected = 0;
        std::vector<Row> kept;
        for (Row &row : rows) {
            EvalContext ctx{&row, nullptr, nullptr};
            // SET ROWCOUNT: the rows past the limit stay as they are.
            const bool limited = m_limit > 0 && affected >= static_cast<uint64_t>(m_limit);
            if (limited || (m_where && !truthy(m_where->eval(ctx)))) {
                kept.push_back(std::move(row));
                continue;
            }
            ++affected;
            if (m_s.kind == Statement::Delete)
                continue;
            Row changed = row;
            for (const auto &[col, expr] : m_assignments)
                changed[col] = store(expr->eval(ctx), col);
            kept.push_back(std::move(changed));
        }
        rows = std::move(kept);
        return affected;
    }

    std::vector<size_t> insertTargets() const
    {
        std::vector<size_t> targets;
        if (m_s.columns.empty()) {
            for (size_t i = 0; i < m_columns.size(); ++i)
                targets.push_back(i);
        } else {
            for (const auto &c : m_s.columns)
                targets.push_back(columnIndex(c));
        }
        return targets;
    }

    std::vector<Row> incomingRows() const
    {
        if (m_source)
            return m_source->run(nullptr).rows;
        std::vector<Row> incoming;
        for (const auto &row : m_values) {
            Row r;
            const EvalContext ctx;
            for (const auto &e : row)
                r.push_back(e->eval(ctx));
            incoming.push_back(std::move(r));
        }
        return incoming;
    }

    uint64_t insertRows(std::vector<Row> &rows) const
    {
        const std::vector<size_t> targets = insertTargets();
        uint64_t affected = 0;
        for (const Row &in : incomingRows()) {
            if (in.size() > targets.size())
                throw SqlError(msg::columnCountMismatch(), SqlError::Batch);
            if (in.size() < targets.size())
                throw SqlError(msg::error(109, 15, 1,
                                          u"There are more columns in the INSERT statement than values specified in the VALUES clause. "
                                          u"The number of values in the VALUES clause must match the number of columns specified in the INSERT statement."),
                               SqlError::Batch);
            Row r(m_columns.size());
            std::vector<bool> given(m_columns.size(), false);
            for (size_t i = 0; i < targets.size(); ++i) {
                r[targets[i]] = store(in[i], targets[i]);
                given[targets[i]] = true;
            }
            for (size_t i = 0; i < m_columns.size(); ++i) {
                if (!given[i])
                    store(Value(), i);
            }
            rows.push_back(std::move(r));
            ++affected;
        }
        return affected;
    }

    EngineState &m_state;
    const Statement &m_s;
    SessionEnvironment m_env;
    std::vector<TableUse> m_uses;
    ExprCompiler m_compiler;
    const bool m_modern;
    const int64_t m_limit;
    UserTable *m_table = nullptr;
    std::vector<RelColumn> m_columns;
    std::u16string m_fullName;
    BoundPtr m_where;
    std::vector<std::pair<size_t, BoundPtr>> m_assignments;
    std::unique_ptr<SelectPlan> m_source;
    std::vector<std::vector<BoundPtr>> m_values;
};

} // namespace

Step Executor::modify(Session &session, const Statement &s)
{
    Modification change(m_state, session, s);
    if (session.implicitTransactions && session.trancount == 0)
        beginTransaction(m_state, session);
    Step step;
    if (auto wait = acquire(session, change.uses())) {
        step.kind = Step::WaitLock;
        step.request = *wait;
        return step;
    }
    if (session.fmtOnly)
        return step; // SET FMTONLY ON changes nothing
    uint64_t affected = 0;
    std::vector<Row> rows = change.apply(affected);
    UserTable &table = change.table();
    if (session.trancount > 0) {
        const auto key = std::make_pair(table.dbid, table.objectId);
        if (!session.undo.count(key))
            session.undo[key] = table.rows;
        session.rowsChanged += static_cast<int64_t>(affected);
    }
    table.rows = std::move(rows);
    step.outcome.rowCount = affected;
    return step;
}

} // namespace sim
