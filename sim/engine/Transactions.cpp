#include "sim/engine/EngineState.h"

namespace sim {

namespace {

std::vector<uint8_t> descriptorBytes(uint64_t id)
{
    std::vector<uint8_t> out(8);
    for (int i = 0; i < 8; ++i)
        out[size_t(i)] = static_cast<uint8_t>(id >> (8 * i));
    return out;
}

// The ENVCHANGE of a transaction that ends, with the descriptor it had as the old value.
void noteEnd(Session &session, EnvChange::Type type)
{
    if (session.transactionId == 0)
        return;
    EnvChange e;
    e.type = type;
    e.oldBytes = descriptorBytes(session.transactionId);
    session.transactionEvents.push_back(std::move(e));
    session.transactionId = 0;
}

} // namespace

void beginTransaction(EngineState &state, Session &session)
{
    if (session.trancount++ > 0)
        return; // a nested BEGIN counts, the transaction stays
    session.transactionId = state.nextTransactionId++;
    EnvChange e;
    e.type = EnvChange::BeginTransaction;
    e.newBytes = descriptorBytes(session.transactionId);
    session.transactionEvents.push_back(std::move(e));
    syncOpenTran(state, session);
}

void rollbackTransaction(EngineState &state, Session &session)
{
    for (auto &[key, rows] : session.undo) {
        if (UserTable *t = state.catalog.tableById(key.first, key.second))
            t->rows = std::move(rows);
    }
    session.undo.clear();
    session.rowsChanged = 0;
    if (session.trancount > 0)
        noteEnd(session, EnvChange::RollbackTransaction);
    session.trancount = 0;
    state.locks.releaseAll(session.spid);
    syncOpenTran(state, session);
}

void commitTransaction(EngineState &state, Session &session)
{
    session.undo.clear();
    session.rowsChanged = 0;
    if (session.trancount > 0)
        noteEnd(session, EnvChange::CommitTransaction);
    session.trancount = 0;
    state.locks.releaseAll(session.spid);
    syncOpenTran(state, session);
}

void syncOpenTran(EngineState &state, Session &session)
{
    if (Process *p = state.connectionRow(session.spid))
        p->openTran = session.trancount;
}

} // namespace sim
