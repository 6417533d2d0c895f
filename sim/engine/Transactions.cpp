#include "sim/engine/EngineState.h"

namespace sim {

void rollbackTransaction(EngineState &state, Session &session)
{
    for (auto &[key, rows] : session.undo) {
        if (UserTable *t = state.catalog.tableById(key.first, key.second))
            t->rows = std::move(rows);
    }
    session.undo.clear();
    session.rowsChanged = 0;
    session.trancount = 0;
    state.locks.releaseAll(session.spid);
    syncOpenTran(state, session);
}

void commitTransaction(EngineState &state, Session &session)
{
    session.undo.clear();
    session.rowsChanged = 0;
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
