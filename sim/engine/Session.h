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
#include <optional>
#include <vector>

namespace sim {

// A variable of a batch or procedure (a parameter of a call is one too), by its name without "@"
// in upper case.
struct Variable
{
    ColumnType type;
    Value value;
    const void *declaredBy = nullptr; // the DECLARE statement, so that a loop may pass it again
};
using Variables = std::map<std::u16string, Variable>;

struct Session;

// What runs in a batch: the batch itself, and above it the dynamic SQL (EXEC ('...')) and the
// procedures it calls, each with its own statements, place and variables.
struct Frame
{
    enum Kind { Batch, Dynamic, Procedure };
    Kind kind = Batch;
    ParsedStatements statements;
    size_t next = 0;
    // Its own variables until it runs and again once it has ended; the caller's, kept here, while
    // it runs (the session holds the running frame's).
    Variables variables;
    std::optional<int32_t> returned; // RETURN n
    bool failed = false;            // an error ended a statement of it (a procedure's status)
    size_t firstOutcome = 0;        // where its statements' outcomes begin in the batch's outcome

    // A procedure's end: what it hands back, to the caller's variables or to the client.
    struct Exit
    {
        Session &session;
        Frame &frame;          // its variables the procedure's own, as it ended
        BatchOutcome &outcome; // the batch's outcome so far
    };
    std::function<void(Exit &)> onExit;
};

struct RunningBatch
{
    enum Wait { None, Lock, Delay, Turn };
    uint64_t id = 0;
    std::vector<Frame> frames; // the batch first; the innermost runs
    BatchOutcome outcome;
    size_t outcomeBytes = 0;   // what the outcome holds so far (outcomeBytes in Engine.h)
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
    // @@OPTIONS: the SET switches that have a bit (nocount, quotedIdentifiers, implicitTransactions
    // and xactAbort follow their bits), as a driver's login leaves them: ANSI_WARNINGS,
    // ANSI_PADDING, ANSI_NULLS, QUOTED_IDENTIFIER, ANSI_NULL_DFLT_ON, CONCAT_NULL_YIELDS_NULL.
    uint32_t options = 8 | 16 | 32 | 256 | 1024 | 4096;
    bool fmtOnly = false; // SET FMTONLY ON: a SELECT sends its columns, no rows, and nothing changes
    bool noExec = false;  // SET NOEXEC ON: statements are compiled, not run
    int dateFirst = 7;
    int64_t textsize = 2147483647;
    // The request this session sent last, as DBCC INPUTBUFFER shows it: "No Event" before the first.
    InputBuffer lastRequest;
    int64_t lastRowCount = 0;
    int32_t lastError = 0;
    // Rows of the tables this transaction changed, as they were before it: ROLLBACK puts them back.
    std::map<std::pair<int, int32_t>, std::vector<Row>> undo;
    // Rows changed since the transaction began: what a kill's rollback has to undo.
    int64_t rowsChanged = 0;

    // The variables of the batch or procedure in hand.
    Variables variables;
    // SET ROWCOUNT: the rows a SELECT returns and an UPDATE or DELETE changes at most (0: all).
    int64_t rowcountLimit = 0;
    // The transaction's descriptor as the client sees it (ENVCHANGE 8), 0 outside a transaction;
    // the begins, commits and rollbacks of the statement in hand, for its outcome.
    uint64_t transactionId = 0;
    std::vector<EnvChange> transactionEvents;

    // sp_prepare's statements by handle, and the API cursors of sp_cursoropen.
    struct Prepared
    {
        std::u16string statement;
        std::u16string declarations;
    };
    std::map<int32_t, Prepared> prepared;
    int32_t nextPrepared = 1;
    struct Cursor
    {
        std::vector<Column> columns;
        std::vector<std::vector<Value>> rows;
        bool forwardOnly = false;
        int64_t position = 0; // the row before the next one to fetch, 0 before the first
    };
    std::map<int32_t, Cursor> cursors;
    int32_t nextCursor = 180150003; // the server's handles are large numbers

    std::unique_ptr<RunningBatch> running;
    std::deque<std::pair<std::u16string, std::function<void(BatchOutcome)>>> queued;
};

} // namespace sim
