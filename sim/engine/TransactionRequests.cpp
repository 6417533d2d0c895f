// Transaction manager requests (MS-TDS 2.2.6.9): a client's own BEGIN, COMMIT and ROLLBACK, with
// the effect of the statements they stand for and the ENVCHANGE that hands out or takes back the
// transaction's descriptor. The requests of distributed transactions are refused: the simulated
// server has no transaction coordinator.

#include "sim/engine/SimEngine.h"

#include "sim/sql/Messages.h"

namespace sim {

namespace {

// TM_BEGIN_XACT's isolation levels (1 read uncommitted ... 4 serializable, 5 snapshot) are the
// session's from then on; 0 keeps its own.
void applyIsolation(Session &session, uint8_t level)
{
    switch (level) {
    case 1: session.isolation = Session::ReadUncommitted; break;
    case 2: session.isolation = Session::ReadCommitted; break;
    case 3: session.isolation = Session::RepeatableRead; break;
    case 4: session.isolation = Session::Serializable; break;
    case 5: session.isolation = Session::ReadCommitted; break; // snapshot reads as committed here
    default: break;
    }
}

} // namespace

void SimEngine::executeTransaction(int32_t spid, const TransactionRequest &request, std::function<void(BatchOutcome)> done)
{
    Session *s = m_state.session(spid);
    if (!s)
        return;
    if (s->running) {
        Engine::executeTransaction(spid, request, std::move(done));
        return;
    }
    StatementOutcome o;
    auto fail = [&o](ServerMessage m) {
        o.messages.push_back(std::move(m));
        o.error = true;
    };
    switch (request.kind) {
    case TransactionRequest::Begin:
        applyIsolation(*s, request.isolation);
        beginTransaction(m_state, *s);
        break;
    case TransactionRequest::Commit:
    case TransactionRequest::Rollback:
        if (s->trancount == 0) {
            fail(request.kind == TransactionRequest::Commit ? msg::commitWithoutBegin() : msg::rollbackWithoutBegin());
            break;
        }
        if (request.kind == TransactionRequest::Rollback)
            rollbackTransaction(m_state, *s);
        else if (s->trancount == 1)
            commitTransaction(m_state, *s);
        else
            --s->trancount;
        locksReleased();
        if (request.beginAfter) {
            applyIsolation(*s, request.newIsolation);
            beginTransaction(m_state, *s);
        }
        break;
    case TransactionRequest::Save:
        if (s->trancount == 0)
            fail(msg::error(628, 16, 1, u"Cannot issue SAVE TRANSACTION when there is no active transaction."));
        break;
    case TransactionRequest::GetDtcAddress:
    case TransactionRequest::Propagate:
    case TransactionRequest::Promote:
        fail(msg::error(8501, 16, 3, u"MSDTC on server '" + m_state.serverName + u"' is unavailable."));
        break;
    default:
        fail(msg::error(4002, 16, 1, u"The incoming tabular data stream (TDS) protocol stream is incorrect."));
        break;
    }
    syncOpenTran(m_state, *s);
    o.envChanges = std::move(s->transactionEvents);
    s->transactionEvents.clear();
    BatchOutcome outcome;
    outcome.statements.push_back(std::move(o));
    done(std::move(outcome));
    drainDeferred();
}

} // namespace sim
