// The batch runner: the statements of a batch and of the dynamic SQL and procedures it calls,
// each frame in turn, through their jumps, lock waits and delays, a turn at a time so that a long
// loop leaves the server to the others; then the batch's answer.

#include "sim/engine/SimEngine.h"

#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

namespace sim {

namespace {

// A turn of a batch: so many statements, or so long, before the others' requests come first.
constexpr size_t kStatementsPerTurn = 1000;
constexpr auto kTurnTime = std::chrono::milliseconds(20);
// Procedures and dynamic SQL nest 32 deep at most, as on the server.
constexpr size_t kMaxNesting = 32;

bool startsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n'))
        ++i;
    text.remove_prefix(i);
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

size_t valueBytes(const Value &v)
{
    if (const auto *t = std::get_if<SharedText>(&v))
        return t->size() * sizeof(char16_t);
    if (const auto *b = std::get_if<SharedBytes>(&v))
        return b->size();
    return 0;
}

// What the variables of a batch and of the frames it is in hold: a loop that doubles a text
// (SET @s = @s + @s) would pass the session's share of memory in a few turns.
size_t variableBytes(const Session &session)
{
    size_t n = 0;
    auto add = [&n](const Variables &variables) {
        for (const auto &[name, variable] : variables)
            n += sizeof variable + name.size() * sizeof(char16_t) + valueBytes(variable.value);
    };
    add(session.variables);
    for (const Frame &f : session.running->frames)
        add(f.variables);
    return n;
}

// What an outcome holds, as the server's caps count a response (net::heldBytes): the rows' cells and
// the texts and bytes in them, whole (a share of a text the process table keeps too is less).
size_t outcomeBytes(const StatementOutcome &s)
{
    size_t n = sizeof s;
    for (const ServerMessage &m : s.messages)
        n += sizeof m + m.text.size() * sizeof(char16_t);
    if (!s.result)
        return n;
    n += s.result->columns.size() * sizeof(Column);
    for (const auto &row : s.result->rows) {
        n += sizeof row + row.size() * sizeof(Value);
        for (const Value &v : row)
            n += valueBytes(v);
    }
    return n;
}

} // namespace

void SimEngine::executeBatch(int32_t spid, const std::u16string &sql, std::function<void(BatchOutcome)> done)
{
    m_log.append(sql);
    Session *s = m_state.session(spid);
    if (!s)
        return; // logged out or killed: nobody waits for an answer
    s->lastRequest = InputBuffer{u"Language Event", 0, sql};
    if (s->running) {
        s->queued.emplace_back(sql, std::move(done));
        return;
    }
    startBatch(*s, sql, std::move(done));
    drainDeferred();
}

RunningBatch &SimEngine::beginRunning(Session &session, size_t textSize, std::function<void(BatchOutcome)> done)
{
    session.running = std::make_unique<RunningBatch>();
    RunningBatch &b = *session.running;
    b.id = m_nextBatchId++;
    b.done = std::move(done);
    if (Process *p = m_state.connectionRow(session.spid)) {
        p->lastBatch = DateTimeValue::now();
        p->status = m_state.profile.statusRunning;
        p->kpid = static_cast<int>(1000 + (session.spid * 37 + static_cast<int>(b.id)) % 8000);
        p->cpu += 1 + static_cast<int64_t>(textSize / 200);
    }
    return b;
}

// The faults of the command line that answer a batch before it runs: a flood of messages ahead of
// whatever it answers, as a chatty procedure sends, and error-on's error in the same statement,
// so that one call of the client gets them all. True when the batch is answered.
bool SimEngine::injectFaults(RunningBatch &b, const std::u16string &sql)
{
    StatementOutcome flood;
    const std::u16string total = toUtf16(std::to_string(m_config.messagesPerBatch));
    const std::u16string floodPrefix = toUtf16(m_config.messagesPrefix);
    const bool flooded = floodPrefix.empty() || startsWithNoCase(sql, floodPrefix);
    for (int i = 1; flooded && i <= m_config.messagesPerBatch; ++i)
        flood.messages.push_back(msg::info(0, 0, 1, u"Message " + toUtf16(std::to_string(i)) + u" of " + total + u"."));
    const std::u16string prefix = toUtf16(m_config.errorStatementPrefix);
    if (!prefix.empty() && startsWithNoCase(sql, prefix)) {
        StatementOutcome o = std::move(flood);
        o.messages.push_back(msg::faultInjected(prefix));
        o.error = true;
        b.outcome.statements.push_back(std::move(o));
        return true;
    }
    if (!flood.messages.empty())
        b.outcome.statements.push_back(std::move(flood));
    return false;
}

void SimEngine::startBatch(Session &session, const std::u16string &sql, std::function<void(BatchOutcome)> done)
{
    RunningBatch &b = beginRunning(session, sql.size(), std::move(done));
    if (injectFaults(b, sql)) {
        finishBatch(session);
        return;
    }
    Frame batch;
    try {
        batch.statements = m_parsed.parse(sql, session.quotedIdentifiers);
    } catch (const SqlError &e) {
        StatementOutcome o;
        o.messages.push_back(e.message());
        o.error = true;
        b.outcome.statements.push_back(std::move(o));
        finishBatch(session);
        return;
    }
    b.frames.push_back(std::move(batch));
    continueBatch(session.spid, b.id);
}

void SimEngine::continueBatch(int spid, uint64_t batchId)
{
    Session *s = m_state.session(spid);
    if (!s || !s->running || s->running->id != batchId)
        return;
    RunningBatch &b = *s->running;
    if (b.wait == RunningBatch::Delay) {
        append(*s, std::move(b.delayed));
        ++b.frames.back().next;
    }
    if (b.wait != RunningBatch::None)
        endWait(*s);
    const auto turnStart = std::chrono::steady_clock::now();
    size_t executed = 0;
    while (!b.frames.empty()) {
        Frame &f = b.frames.back();
        if (f.next >= f.statements.size()) {
            leaveFrame(*s);
            continue;
        }
        if (++executed > kStatementsPerTurn || (executed % 64 == 0 && std::chrono::steady_clock::now() - turnStart > kTurnTime)) {
            yieldTurn(*s);
            return;
        }
        if (!runStatement(*s))
            return; // it waits
    }
    finishBatch(*s);
}

// One statement of the frame in hand; false when the batch now waits.
bool SimEngine::runStatement(Session &session)
{
    RunningBatch &b = *session.running;
    Frame &f = b.frames.back();
    const Statement &statement = *f.statements[f.next];
    if (session.noExec && !(statement.kind == Statement::Set && !statement.words.empty() && equalsNoCase(statement.words[0], u"NOEXEC"))) {
        ++f.next; // SET NOEXEC ON: compiled, not run
        return true;
    }
    Step step = m_executor.execute(session, statement);
    switch (step.kind) {
    case Step::WaitLock:
        return !waitForLock(session, step.request, statement.line);
    case Step::WaitDelay:
        waitForDelay(session, std::move(step));
        return false;
    case Step::Push:
        ++f.next;
        enterFrame(session, std::move(*step.frame), std::move(step.before));
        return true;
    case Step::Return:
        f.next = f.statements.size();
        return true;
    case Step::Done:
        break;
    }
    for (StatementOutcome &o : step.before)
        append(session, std::move(o));
    if (step.outcome.error)
        f.failed = true;
    append(session, std::move(step.outcome));
    if (m_config.sessionMemoryBytes > 0 && variableBytes(session) > m_config.sessionMemoryBytes)
        b.outcome.overflowed = true;
    f.next = step.jump ? *step.jump : f.next + 1;
    if (m_state.locks.heldBy(session.spid) > 0) {
        m_state.locks.releaseStatementLocks(session.spid);
        locksReleased();
    }
    if (step.abortBatch || b.outcome.overflowed)
        abortFrames(session);
    return true;
}

// An outcome joins the batch's answer: inside a procedure's frame its statements end in
// DONEINPROC; the whole answer stays within what a session may hold.
void SimEngine::append(Session &session, StatementOutcome outcome)
{
    RunningBatch &b = *session.running;
    for (const Frame &f : b.frames) {
        if (f.kind == Frame::Procedure && !outcome.procedureStatus)
            outcome.inProcedure = true;
    }
    if (session.nocount && outcome.inProcedure)
        outcome.rowCount.reset();
    b.outcome.statements.push_back(std::move(outcome));
    // A lone outcome the network side counts as it answers; the engine counts from the second
    // on, where a loop may gather them (and the first of a process list is not read twice).
    auto &statements = b.outcome.statements;
    if (statements.size() == 1 || m_config.sessionMemoryBytes == 0)
        return;
    if (statements.size() == 2)
        b.outcomeBytes = outcomeBytes(statements.front());
    b.outcomeBytes += outcomeBytes(statements.back());
    if (b.outcomeBytes > m_config.sessionMemoryBytes)
        b.outcome.overflowed = true;
}

void SimEngine::enterFrame(Session &session, Frame frame, std::vector<StatementOutcome> before)
{
    RunningBatch &b = *session.running;
    if (b.frames.size() >= kMaxNesting) {
        StatementOutcome o;
        o.messages.push_back(msg::error(217, 16, 1, u"Maximum stored procedure, function, trigger, or view nesting level exceeded (limit 32)."));
        o.error = true;
        append(session, std::move(o));
        abortFrames(session);
        return;
    }
    frame.firstOutcome = b.outcome.statements.size();
    std::swap(session.variables, frame.variables);
    b.frames.push_back(std::move(frame));
    for (StatementOutcome &o : before) {
        b.frames.back().failed = b.frames.back().failed || o.error;
        append(session, std::move(o));
    }
}

// The frame in hand has ended: its caller's variables come back, and a procedure hands back its
// status and output values.
void SimEngine::leaveFrame(Session &session)
{
    RunningBatch &b = *session.running;
    Frame f = std::move(b.frames.back());
    b.frames.pop_back();
    std::swap(session.variables, f.variables);
    if (!f.onExit)
        return;
    Frame::Exit exit{session, f, b.outcome};
    try {
        f.onExit(exit);
    } catch (const SqlError &e) {
        StatementOutcome o;
        o.messages.push_back(e.message());
        o.error = true;
        append(session, std::move(o));
    }
}

// An error that ends the batch ends every frame of it; procedures still hand back what they have.
void SimEngine::abortFrames(Session &session)
{
    RunningBatch &b = *session.running;
    while (!b.frames.empty()) {
        b.frames.back().next = b.frames.back().statements.size();
        leaveFrame(session);
    }
}

void SimEngine::yieldTurn(Session &session)
{
    RunningBatch &b = *session.running;
    b.wait = RunningBatch::Turn;
    const int spid = session.spid;
    const uint64_t id = b.id;
    post(std::chrono::milliseconds(0), [this, spid, id]() {
        Session *w = m_state.session(spid);
        if (w && w->running && w->running->id == id && w->running->wait == RunningBatch::Turn)
            continueBatch(spid, id);
    });
}

// True when the batch waits for the lock now; false when waiting would close a circle of waits
// and the newcomer is the deadlock's victim (the batch has ended then).
bool SimEngine::waitForLock(Session &session, const LockRequest &request, int line)
{
    const int spid = session.spid;
    if (wouldDeadlock(spid, request)) {
        rollbackTransaction(m_state, session);
        StatementOutcome o;
        ServerMessage m = msg::deadlockVictim(spid);
        m.line = line;
        o.messages.push_back(m);
        o.error = true;
        o.envChanges = std::move(session.transactionEvents);
        session.transactionEvents.clear();
        append(session, std::move(o));
        session.lastError = 1205;
        locksReleased();
        abortFrames(session);
        return false;
    }
    beginWait(session, request);
    if (session.lockTimeoutMs > 0) {
        const uint64_t batchId = session.running->id;
        post(std::chrono::milliseconds(session.lockTimeoutMs), [this, spid, batchId, line]() { lockTimedOut(spid, batchId, line); });
    }
    return true;
}

void SimEngine::lockTimedOut(int spid, uint64_t batchId, int line)
{
    Session *w = m_state.session(spid);
    if (!w || !w->running || w->running->id != batchId || w->running->wait != RunningBatch::Lock || !m_state.locks.request(spid))
        return;
    m_state.locks.dropRequest(spid);
    endWait(*w);
    StatementOutcome o;
    ServerMessage m = msg::lockTimeout();
    m.line = line;
    o.messages.push_back(m);
    o.error = true;
    w->lastError = 1222;
    append(*w, std::move(o));
    ++w->running->frames.back().next;
    locksReleased();
    continueBatch(spid, batchId);
}

void SimEngine::waitForDelay(Session &session, Step step)
{
    RunningBatch &b = *session.running;
    b.wait = RunningBatch::Delay;
    b.delayed = std::move(step.outcome);
    const int spid = session.spid;
    if (Process *p = m_state.connectionRow(spid)) {
        p->waitingSince = std::chrono::steady_clock::now();
        p->lastwaittype = u"WAITFOR";
        p->status = m_state.profile.statusWaiting;
    }
    const uint64_t batchId = b.id;
    post(step.delay, [this, spid, batchId]() {
        Session *w = m_state.session(spid);
        if (w && w->running && w->running->id == batchId && w->running->wait == RunningBatch::Delay)
            continueBatch(spid, batchId);
    });
}

void SimEngine::finishBatch(Session &session)
{
    std::unique_ptr<RunningBatch> b = std::move(session.running);
    if (Process *p = m_state.connectionRow(session.spid)) {
        p->status = u"sleeping";
        p->cmd = u"AWAITING COMMAND";
        p->kpid = 0;
        p->waitingSince.reset();
        p->waittype = {0, 0};
        p->waitresource = SharedText();
        p->blocked = 0;
    }
    m_state.locks.releaseStatementLocks(session.spid);
    locksReleased();
    if (!session.queued.empty()) {
        auto next = std::move(session.queued.front());
        session.queued.pop_front();
        const int spid = session.spid;
        post(std::chrono::milliseconds(0), [this, spid, next = std::move(next)]() mutable {
            if (Session *s = m_state.session(spid)) {
                if (s->running)
                    s->queued.push_front(std::move(next));
                else
                    startBatch(*s, next.first, std::move(next.second));
            }
        });
    }
    auto done = std::move(b->done);
    BatchOutcome outcome = std::move(b->outcome);
    b.reset();
    if (done)
        done(std::move(outcome));
}

void SimEngine::beginWait(Session &session, const LockRequest &request)
{
    m_state.locks.enqueue(request);
    session.running->wait = RunningBatch::Lock;
    if (Process *p = m_state.connectionRow(session.spid)) {
        const bool exclusive = request.type == LockType::ExclusiveTable;
        p->waitingSince = request.since;
        p->waittype = {0x00, static_cast<uint8_t>(exclusive ? 0x05 : 0x03)};
        p->lastwaittype = exclusive ? u"LCK_M_X" : u"LCK_M_S";
        p->waitresource = m_state.profile.tableWaitResource(request.dbid, request.objectId);
        p->status = m_state.profile.statusWaiting;
    }
}

void SimEngine::endWait(Session &session)
{
    if (session.running)
        session.running->wait = RunningBatch::None;
    if (Process *p = m_state.connectionRow(session.spid)) {
        p->waitingSince.reset();
        p->waittype = {0, 0};
        p->waittime = 0;
        p->waitresource = SharedText();
        p->blocked = 0;
        p->status = m_state.profile.statusRunning;
    }
}

bool SimEngine::wouldDeadlock(int spid, const LockRequest &request) const
{
    std::vector<int> pending = m_state.locks.blockersOf(spid, request.dbid, request.objectId, request.type);
    std::set<int> seen;
    // Bounded by the number of processes: each is looked at once.
    while (!pending.empty()) {
        const int b = pending.back();
        pending.pop_back();
        if (b == spid)
            return true;
        if (!seen.insert(b).second)
            continue;
        if (const LockRequest *r = m_state.locks.request(b)) {
            const std::vector<int> next = m_state.locks.blockersOf(r->spid, r->dbid, r->objectId, r->type);
            pending.insert(pending.end(), next.begin(), next.end());
        }
    }
    return false;
}

} // namespace sim
