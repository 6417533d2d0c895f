#pragma once

// A real client connection's state: its options, its transaction and the batch it runs.

#include "sim/engine/Engine.h"
#include "sim/engine/ParseCache.h"
#include "sim/eval/Query.h"
#include "sim/sql/SqlAst.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace sim {

struct RunningBatch
{
    enum Wait { None, Lock, Delay };
    uint64_t id = 0;
    ParsedStatements statements;
    size_t next = 0;
    BatchOutcome outcome;
    std::function<void(BatchOutcome)> done;
    Wait wait = None;
    StatementOutcome delayed; // the outcome of a WAITFOR, sent when its delay is over
};

struct Session
{
    enum Isolation { ReadUncommitted, ReadCommitted, RepeatableRead, Serializable };

    int spid = 0;
    LoginInfo login;
    bool viewServerState = true; // may read the server-wide views (sys.dm_tran_locks)
    int dbid = 1;
    int trancount = 0;
    bool nocount = false;
    bool quotedIdentifiers = true;
    bool implicitTransactions = false;
    bool xactAbort = false;
    Isolation isolation = ReadCommitted;
    int64_t lockTimeoutMs = -1; // wait for ever
    int64_t textsize = 2147483647;
    // The request this session sent last, as DBCC INPUTBUFFER shows it: "No Event" before the first.
    InputBuffer lastRequest;
    int64_t lastRowCount = 0;
    int32_t lastError = 0;
    // Rows of the tables this transaction changed, as they were before it: ROLLBACK puts them back.
    std::map<std::pair<int, int32_t>, std::vector<Row>> undo;
    // Rows changed since the transaction began: what a kill's rollback has to undo.
    int64_t rowsChanged = 0;

    // The variables of the batch in hand (the parameters of a remote procedure call), by their
    // names without "@", upper case.
    struct Variable
    {
        ColumnType type;
        Value value;
    };
    std::map<std::u16string, Variable> variables;

    std::unique_ptr<RunningBatch> running;
    std::deque<std::pair<std::u16string, std::function<void(BatchOutcome)>>> queued;
};

} // namespace sim
