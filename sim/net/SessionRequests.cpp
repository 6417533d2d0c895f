// The requests of a logged-in session: SQL batches, the calls of an RPC message one after the
// other (each answered with its own DONEPROC, in one response), transaction manager requests,
// and the answers the engine gives them.

#include "sim/net/Session.h"

#include "sim/net/Governor.h"
#include "sim/net/Server.h"
#include "sim/tds/LoginResponse.h"
#include "sim/tds/SqlBatch.h"
#include "sim/tds/TdsVersion.h"
#include "sim/tds/TransactionRequest.h"
#include "sim/text/Text.h"

#include <cstdio>

namespace sim::net {

namespace {

BatchOutcome errorOutcome(int32_t number, uint8_t state, std::u16string text)
{
    ServerMessage error;
    error.isError = true;
    error.number = number;
    error.severity = 16;
    error.state = state;
    error.text = std::move(text);
    StatementOutcome s;
    s.messages.push_back(std::move(error));
    s.error = true;
    BatchOutcome o;
    o.statements.push_back(std::move(s));
    return o;
}

} // namespace

// A request before the login ends the connection.
bool Session::loggedInFor(const char *request)
{
    if (m_phase == Phase::LoggedIn)
        return true;
    end(std::string(request) + " before login");
    return false;
}

// The session is busy with a batch until the engine's answer, which goes to batchDone unless the
// session is gone by then.
std::function<void(BatchOutcome)> Session::startBatch()
{
    m_busy = true;
    m_executing = true;
    std::weak_ptr<Session> weak = shared_from_this();
    return [weak](BatchOutcome outcome) {
        if (auto self = weak.lock())
            self->batchDone(std::move(outcome));
    };
}

void Session::handleBatch(const tds::Message &message)
{
    if (!loggedInFor("SQL batch"))
        return;
    std::u16string sql = tds::parseSqlBatch(message.payload, m_tdsVersion);
    m_server.engine().executeBatch(m_spid, sql, startBatch());
}

void Session::handleTransaction(const tds::Message &message)
{
    if (!loggedInFor("transaction manager request"))
        return;
    const TransactionRequest request = tds::parseTransactionRequest(message.payload, m_tdsVersion);
    m_server.engine().executeTransaction(m_spid, request, startBatch());
}

void Session::handleRpc(const tds::Message &message)
{
    if (!loggedInFor("RPC"))
        return;
    m_calls = tds::parseRpcRequests(message.payload, m_tdsVersion);
    m_call = 0;
    m_answers.reset();
    m_responseBytes = 0;
    m_busy = true;
    runCalls();
}

// The calls in turn; one the engine answers later (it waits for a lock) resumes the loop from
// callDone. A loop, not a recursion: a message may hold thousands of calls.
void Session::runCalls()
{
    while (m_call < m_calls.size()) {
        const tds::RpcRequest &rpc = m_calls[m_call];
        if (answerWithoutEngine(rpc))
            continue;
        RpcCall call;
        call.procedure = rpc.procName;
        call.procedureId = rpc.procId;
        for (const tds::RpcParam &p : rpc.params)
            call.parameters.push_back(RpcParameter{p.name, tds::engineType(p.type), p.value, p.byRef(), p.byDefault()});
        m_executing = true;
        m_inCall = true;
        m_callAnswered = false;
        std::weak_ptr<Session> weak = shared_from_this();
        m_server.engine().executeRpc(m_spid, call, [weak](BatchOutcome outcome) {
            if (auto self = weak.lock())
                self->callDone(std::move(outcome));
        });
        m_inCall = false;
        if (!m_callAnswered || m_phase != Phase::LoggedIn)
            return; // answered later, or the session ended
    }
    m_calls.clear();
    if (!m_answers)
        m_answers = std::make_unique<tds::BatchResponse>(BatchOutcome{}, m_tdsVersion, m_server.identity().serverName);
    Response response;
    response.batch = std::move(m_answers);
    respond(std::move(response));
}

// The calls the server answers itself: too many parameters, a parameter of a type it cannot read
// (the rest of the message is unread), one the NoExecFlag keeps from running.
bool Session::answerWithoutEngine(const tds::RpcRequest &rpc)
{
    if (rpc.tooManyParameters) {
        addAnswer(errorOutcome(8003, 1,
                               u"The incoming request has too many parameters. The server supports a maximum of 2100 parameters. "
                               u"Reduce the number of parameters and resend the request."),
                  nullptr);
        return true;
    }
    if (rpc.unknownType) {
        char type[8];
        std::snprintf(type, sizeof type, "0x%02X", rpc.unknownType->type);
        addAnswer(errorOutcome(8009, 1,
                               u"The incoming tabular data stream (TDS) remote procedure call (RPC) protocol stream is incorrect. Parameter "
                                   + toUtf16(std::to_string(rpc.unknownType->ordinal)) + u" (\"" + rpc.unknownType->name
                                   + u"\"): Data type " + toUtf16(type) + u" is unknown."),
                  nullptr);
        return true;
    }
    if (rpc.noExec) {
        BatchOutcome skipped;
        skipped.procedure = ProcedureReturn{};
        addAnswer(std::move(skipped), &rpc);
        return true;
    }
    return false;
}

void Session::callDone(BatchOutcome outcome)
{
    if (m_phase != Phase::LoggedIn || !m_executing)
        return;
    m_executing = false;
    if (m_attentionWhileExecuting) {
        // The calls not yet run are dropped with the answers so far: the client discards them.
        m_calls.clear();
        m_answers.reset();
    }
    if (interruptedByAttention())
        return;
    if (endIfOverflowed(outcome))
        return;
    m_responseBytes += net::heldBytes(outcome);
    if (!account(true))
        return;
    addAnswer(std::move(outcome), &m_calls[m_call]);
    if (m_inCall) {
        m_callAnswered = true; // runCalls goes on with the next
        return;
    }
    runCalls();
}

// A call's answer joins the response: every DONEPROC but the last keeps DONE_MORE.
void Session::addAnswer(BatchOutcome outcome, const tds::RpcRequest *rpc)
{
    const bool last = m_call + 1 >= m_calls.size() || m_calls[m_call].unknownType;
    ++m_call;
    if (m_calls[m_call - 1].unknownType)
        m_call = m_calls.size(); // what follows it cannot be read
    std::unique_ptr<tds::BatchResponse> answer;
    const std::u16string &server = m_server.identity().serverName;
    if (rpc && outcome.procedure) {
        std::vector<uint8_t> end = procedureEnd(*rpc, outcome, last);
        answer = std::make_unique<tds::BatchResponse>(std::move(outcome), m_tdsVersion, server, m_server.faults().closeAfterRows,
                                                      std::move(end));
    } else {
        answer = std::make_unique<tds::BatchResponse>(std::move(outcome), m_tdsVersion, server, m_server.faults().closeAfterRows, !last);
    }
    if (m_answers)
        m_answers->chain(std::move(answer));
    else
        m_answers = std::move(answer);
}

// An attention came while the engine ran: a DONE ends the response in place of the answer, and
// the acknowledgement follows it.
bool Session::interruptedByAttention()
{
    if (!m_attentionWhileExecuting)
        return false;
    m_attentionWhileExecuting = false;
    Response interrupted;
    interrupted.tokens = tds::buildInterruptedDone(m_tdsVersion);
    m_ackAfterResponse = true;
    respond(std::move(interrupted));
    return true;
}

// A batch whose results passed the session's cap ends the session instead of an answer.
bool Session::endIfOverflowed(const BatchOutcome &outcome)
{
    if (!outcome.overflowed)
        return false;
    m_busy = true;
    auto self = shared_from_this();
    asio::post(m_server.io(), [self] { self->end("disconnected: a batch's results would hold more than the session may"); });
    return true;
}

void Session::batchDone(BatchOutcome outcome)
{
    if (m_phase != Phase::LoggedIn || !m_executing)
        return;
    m_executing = false;
    if (interruptedByAttention())
        return;
    if (endIfOverflowed(outcome))
        return;
    m_responseBytes = net::heldBytes(outcome);
    if (!account(true))
        return;
    Response response;
    response.batch = std::make_unique<tds::BatchResponse>(std::move(outcome), m_tdsVersion, m_server.identity().serverName,
                                                          m_server.faults().closeAfterRows);
    respond(std::move(response));
}

std::vector<uint8_t> Session::procedureEnd(const tds::RpcRequest &rpc, const BatchOutcome &outcome, bool last) const
{
    // RETURNSTATUS, then a RETURNVALUE per output parameter in the order of the call, then DONEPROC.
    tds::ByteWriter out;
    const ProcedureReturn &result = *outcome.procedure;
    tds::writeReturnStatus(out, result.status);
    for (const auto &[index, value] : result.outputs) {
        if (index < rpc.params.size())
            tds::writeReturnValue(out, m_tdsVersion, uint16_t(index), rpc.params[index], value);
    }
    bool failed = false;
    for (const StatementOutcome &s : outcome.statements)
        failed = failed || s.error;
    uint16_t status = failed ? tds::DoneStatus::Error : tds::DoneStatus::Final;
    if (!last)
        status |= tds::DoneStatus::More;
    tds::TokenWriter(m_tdsVersion, out).done(tds::Token::DoneProc, status, 0, 0);
    return out.take();
}

} // namespace sim::net
