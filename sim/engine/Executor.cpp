#include "sim/engine/Executor.h"

#include "sim/values/DateTime.h"
#include "sim/sql/Messages.h"
#include "sim/engine/SessionEnvironment.h"
#include "sim/engine/UserMessageFormat.h"
#include "sim/sql/SqlError.h"
#include "sim/sql/SqlParser.h"
#include "sim/text/Text.h"
#include "sim/eval/ValueOps.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

bool hasHint(const std::vector<std::u16string> &hints, std::u16string_view h)
{
    return std::find(hints.begin(), hints.end(), h) != hints.end();
}

ResultSet toResultSet(Relation &&rel)
{
    ResultSet rs;
    rs.columns.reserve(rel.columns.size());
    for (const RelColumn &c : rel.columns)
        rs.columns.push_back(Column{toUtf8(c.name), c.type});
    // Fixed-width values are padded, and every value cut to its column's width, where they are
    // written to the wire: padded here, a full process list would be three times its size.
    rs.rows = std::move(rel.rows);
    return rs;
}

const char16_t *commandOf(const Statement &s)
{
    switch (s.kind) {
    case Statement::Select: return u"SELECT";
    case Statement::Update: return u"UPDATE";
    case Statement::Insert: return u"INSERT";
    case Statement::Delete: return u"DELETE";
    case Statement::Kill: return u"KILL";
    case Statement::WaitFor: return u"WAITFOR";
    case Statement::Dbcc: return u"DBCC";
    case Statement::Set: return u"SET OPTION ON";
    case Statement::Exec: return u"EXECUTE";
    case Statement::BeginTran: return u"BEGIN TRAN";
    case Statement::Commit: return u"COMMIT TRAN";
    case Statement::Rollback: return u"ROLLBACK TRAN";
    default: return u"SELECT";
    }
}

std::optional<std::chrono::milliseconds> parseDelay(const std::u16string &text)
{
    const std::string s = toUtf8(trimRight(text));
    int h = 0, m = 0, sec = 0, ms = 0;
    const int n = std::sscanf(s.c_str(), "%d:%d:%d.%d", &h, &m, &sec, &ms);
    if (n < 2 || h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59 || ms < 0 || ms > 999)
        return std::nullopt;
    return std::chrono::milliseconds(((h * 60LL + m) * 60 + sec) * 1000 + ms);
}

} // namespace

Step Executor::execute(Session &session, const Statement &statement)
{
    if (Process *p = m_state.connectionRow(session.spid)) {
        p->cmd = commandOf(statement);
        p->status = m_state.profile.statusRunning;
    }
    Step step;
    try {
        step = run(session, statement);
    } catch (const SqlError &e) {
        step = Step{};
        for (ServerMessage m : e.earlier()) {
            m.line = m.line > 1 ? m.line : statement.line;
            step.outcome.messages.push_back(m);
        }
        ServerMessage m = e.message();
        m.line = m.line > 1 ? m.line : statement.line;
        step.outcome.messages.push_back(m);
        step.outcome.error = true;
        step.abortBatch = e.abortsBatch();
    }
    if (step.kind == Step::Done || step.kind == Step::WaitDelay)
        settle(session, statement, step);
    return step;
}

// What every statement that ran leaves: the lines of its messages, @@ERROR and @@ROWCOUNT,
// NOCOUNT's effect, XACT_ABORT's, and the transactions it began or ended.
void Executor::settle(Session &session, const Statement &statement, Step &step)
{
    int32_t error = 0;
    for (ServerMessage &m : step.outcome.messages) {
        if (m.line <= 1)
            m.line = statement.line;
        if (m.isError)
            error = m.number;
    }
    session.lastError = error;
    if (step.outcome.rowCount)
        session.lastRowCount = static_cast<int64_t>(*step.outcome.rowCount);
    if (session.nocount)
        step.outcome.rowCount.reset();
    // With XACT_ABORT an error ends the transaction and the batch.
    if (error && session.xactAbort && session.trancount > 0) {
        rollbackTransaction(m_state, session);
        m_control.locksReleased();
        step.abortBatch = true;
    }
    auto &events = session.transactionEvents;
    step.outcome.envChanges.insert(step.outcome.envChanges.end(), std::make_move_iterator(events.begin()),
                                   std::make_move_iterator(events.end()));
    events.clear();
}

Step Executor::run(Session &session, const Statement &s)
{
    switch (s.kind) {
    case Statement::Select: return select(session, s);
    case Statement::Kill: return kill(session, s);
    case Statement::Print: return print(session, s);
    case Statement::Raiserror: return raiserror(session, s);
    case Statement::Use: return use(session, s);
    case Statement::Set: return set(session, s);
    case Statement::BeginTran:
    case Statement::Commit:
    case Statement::Rollback:
    case Statement::Save: return transaction(session, s);
    case Statement::Update:
    case Statement::Insert:
    case Statement::Delete: return modify(session, s);
    case Statement::Exec: return exec(session, s);
    case Statement::WaitFor: return waitFor(session, s);
    case Statement::Dbcc: return dbcc(session, s);
    case Statement::If: return test(session, s);
    case Statement::Goto: {
        Step step;
        step.jump = s.jump;
        return step;
    }
    case Statement::Return: return returnFrom(session, s);
    case Statement::Declare: return declare(session, s);
    }
    return Step{};
}

Value Executor::constant(Session &session, const Expr &e)
{
    SessionEnvironment env(m_state, session);
    std::vector<TableUse> uses;
    ExprCompiler compiler(env, uses);
    const Scope scope;
    BoundPtr b = compiler.compile(e, scope, nullptr);
    const EvalContext ctx;
    return b->eval(ctx);
}

ColumnType Executor::constantType(Session &session, const Expr &e)
{
    SessionEnvironment env(m_state, session);
    std::vector<TableUse> uses;
    ExprCompiler compiler(env, uses);
    const Scope scope;
    return compiler.compile(e, scope, nullptr)->type;
}

std::optional<LockRequest> Executor::acquire(Session &session, const std::vector<TableUse> &uses)
{
    for (const TableUse &use : uses) {
        if (use.table.kind != ResolvedTable::User)
            continue;
        const auto &h = use.hints;
        int type = LockType::SharedTable;
        bool toEnd = false;
        if (use.written || hasHint(h, u"TABLOCKX") || hasHint(h, u"XLOCK") || hasHint(h, u"UPDLOCK")) {
            type = LockType::ExclusiveTable;
            toEnd = true; // exclusive locks last until the transaction ends
        } else {
            if (hasHint(h, u"NOLOCK") || hasHint(h, u"READUNCOMMITTED") || session.isolation == Session::ReadUncommitted)
                continue;
            toEnd = hasHint(h, u"HOLDLOCK") || hasHint(h, u"SERIALIZABLE") || hasHint(h, u"REPEATABLEREAD")
                || session.isolation >= Session::RepeatableRead;
        }
        const bool statementOnly = !toEnd || session.trancount == 0;
        if (m_state.locks.holds(session.spid, use.table.dbid, use.table.objectId, type)) {
            m_state.locks.grant(session.spid, use.table.dbid, use.table.objectId, type, statementOnly);
            continue;
        }
        if (!m_state.locks.blockersOf(session.spid, use.table.dbid, use.table.objectId, type).empty()) {
            if (session.lockTimeoutMs == 0)
                throw SqlError(msg::lockTimeout());
            LockRequest r;
            r.spid = session.spid;
            r.dbid = use.table.dbid;
            r.objectId = use.table.objectId;
            r.type = type;
            r.statementOnly = statementOnly;
            r.since = std::chrono::steady_clock::now();
            return r;
        }
        m_state.locks.grant(session.spid, use.table.dbid, use.table.objectId, type, statementOnly);
    }
    return std::nullopt;
}

Step Executor::select(Session &session, const Statement &s)
{
    // SELECT @v = expr, ...: every item assigns, or the statement is refused.
    std::vector<Variables::iterator> assignments;
    for (const SelectItem &item : s.select->items) {
        if (item.assignTo.empty())
            continue;
        const auto it = session.variables.find(upper(item.assignTo));
        if (it == session.variables.end())
            throw SqlError(msg::mustDeclareVariable(u"@" + item.assignTo), SqlError::Batch);
        assignments.push_back(it);
    }
    if (!assignments.empty() && assignments.size() != s.select->items.size())
        throw SqlError(msg::error(141, 15, 1, u"A SELECT statement that assigns a value to a variable must not be combined "
                                              u"with data-retrieval operations."),
                       SqlError::Batch);
    SessionEnvironment env(m_state, session);
    std::vector<TableUse> uses;
    ExprCompiler compiler(env, uses);
    auto plan = SelectPlan::compile(*s.select, compiler, nullptr);
    if (session.implicitTransactions && session.trancount == 0 && !s.select->from.empty())
        beginTransaction(m_state, session);
    Step step;
    if (auto wait = acquire(session, uses)) {
        step.kind = Step::WaitLock;
        step.request = *wait;
        return step;
    }
    Relation rel = plan->run(nullptr);
    // SET ROWCOUNT stops a SELECT after so many rows, as TOP does; SET FMTONLY sends the columns alone.
    if (session.rowcountLimit > 0 && rel.rows.size() > static_cast<size_t>(session.rowcountLimit))
        rel.rows.resize(static_cast<size_t>(session.rowcountLimit));
    if (session.fmtOnly)
        rel.rows.clear();
    step.outcome.rowCount = rel.rows.size();
    if (!assignments.empty()) {
        // Each row assigns in turn: the variables keep the last row's values, none without rows.
        for (const Row &row : rel.rows)
            for (size_t i = 0; i < assignments.size() && i < row.size(); ++i)
                assignments[i]->second.value = convertValue(row[i], assignments[i]->second.type, m_state.profile.modernMessages,
                                                            &rel.columns[i].type);
        return step;
    }
    step.outcome.result = toResultSet(std::move(rel));
    return step;
}

Step Executor::print(Session &session, const Statement &s)
{
    Step step;
    const Value v = constant(session, *s.args[0]);
    step.outcome.messages.push_back(msg::info(0, 0, 1, isNull(v) ? std::u16string() : toText(v)));
    return step;
}

Step Executor::raiserror(Session &session, const Statement &s)
{
    Step step;
    std::vector<Value> values;
    for (const auto &a : s.args)
        values.push_back(constant(session, *a));
    int64_t severity = toInteger(values[1]).value_or(16);
    int64_t state = toInteger(values[2]).value_or(1);
    const bool withLog = std::find(s.words.begin(), s.words.end(), u"LOG") != s.words.end();
    if (severity > 18 && !withLog)
        throw SqlError(msg::raiserrorSeverityTooHigh());
    severity = std::clamp<int64_t>(severity, 0, 25);
    if (state < 0)
        state = 1;
    state = std::min<int64_t>(state, 255);
    int32_t number = 50000;
    std::u16string text;
    if (!s.name.empty()) {
        number = static_cast<int32_t>(toInteger(Value(s.name)).value_or(50000));
        text = toText(values[0]);
    } else if (std::holds_alternative<int64_t>(values[0])) {
        // A message number: the simulator keeps no user-defined messages.
        number = static_cast<int32_t>(std::get<int64_t>(values[0]));
        const std::u16string where = m_state.profile.modernMessages ? u"sys.messages" : u"sysmessages";
        ServerMessage m = msg::error(18054, 16, 1,
                                     u"Error " + numberText(number) + u", severity " + numberText(severity) + u", state "
                                         + numberText(state) + u" was raised, but no message with that error number was found in "
                                         + where + u". If error is larger than 50000, make sure the user-defined message is added using sp_addmessage.");
        step.outcome.messages.push_back(m);
        step.outcome.error = true;
        return step;
    } else {
        std::vector<Value> args(values.begin() + 3, values.end());
        text = formatUserMessage(isNull(values[0]) ? std::u16string() : toText(values[0]), args);
    }
    ServerMessage m = msg::userMessage(text, static_cast<int>(severity), static_cast<int>(state));
    m.number = number;
    step.outcome.messages.push_back(m);
    step.outcome.error = m.isError;
    return step;
}

Step Executor::use(Session &session, const Statement &s)
{
    Step step;
    const Database *d = m_state.catalog.database(std::u16string_view(s.name));
    if (!d)
        throw SqlError(msg::noSuchDatabase(s.name, m_state.profile.modernMessages));
    const Database *old = m_state.catalog.database(session.dbid);
    EnvChange change;
    change.type = EnvChange::Database;
    change.newValue = d->name;
    change.oldValue = old ? old->name : std::u16string();
    session.dbid = d->dbid;
    if (Process *p = m_state.connectionRow(session.spid))
        p->dbid = d->dbid;
    step.outcome.envChanges.push_back(change);
    step.outcome.messages.push_back(msg::databaseChanged(d->name, 1));
    return step;
}

Step Executor::transaction(Session &session, const Statement &s)
{
    Step step;
    switch (s.kind) {
    case Statement::BeginTran:
        beginTransaction(m_state, session);
        break;
    case Statement::Commit:
        if (session.trancount == 0)
            throw SqlError(msg::commitWithoutBegin());
        // Only the outermost COMMIT ends the transaction.
        if (session.trancount == 1) {
            commitTransaction(m_state, session);
            m_control.locksReleased();
        } else {
            --session.trancount;
        }
        break;
    case Statement::Rollback:
        if (session.trancount == 0)
            throw SqlError(msg::rollbackWithoutBegin());
        rollbackTransaction(m_state, session);
        m_control.locksReleased();
        break;
    case Statement::Save:
        if (session.trancount == 0)
            throw SqlError(msg::error(628, 16, 1, u"Cannot issue SAVE TRANSACTION when there is no active transaction."));
        break;
    default:
        break;
    }
    syncOpenTran(m_state, session);
    return step;
}

Step Executor::waitFor(Session &session, const Statement &s)
{
    Step step;
    const Value v = constant(session, *s.args[0]);
    const std::u16string text = toText(v);
    auto delay = parseDelay(text);
    if (!delay)
        throw SqlError(msg::error(148, 15, 1, u"Incorrect time syntax in time string '" + text + u"' used with WAITFOR."),
                       SqlError::Batch);
    if (s.waitForTime) {
        const DateTimeValue now = DateTimeValue::now();
        const int64_t nowMs = static_cast<int64_t>(now.ticks) * 10 / 3;
        int64_t until = delay->count() - nowMs;
        if (until < 0)
            until += 24LL * 3600 * 1000;
        delay = std::chrono::milliseconds(until);
    }
    step.kind = Step::WaitDelay;
    step.delay = *delay;
    return step;
}

} // namespace sim
