#pragma once

// The boundary between the TDS server (framing, tokens, login, sessions, network) and the
// simulated database (statements, the process table, the lock table). The server turns each
// batch into a call of Engine::executeBatch and each outcome into tokens; the engine knows
// nothing of TDS.

#include "sim/values/ServerMessage.h"
#include "sim/values/Value.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// An ENVCHANGE the server must send: a database or language change, or (TDS 7.2 on) a transaction
// begun, committed or rolled back, whose values are its 8-byte descriptor.
struct EnvChange
{
    enum Type { Database = 1, Language = 2, BeginTransaction = 8, CommitTransaction = 9, RollbackTransaction = 10 } type = Database;
    std::u16string newValue;
    std::u16string oldValue;
    std::vector<uint8_t> newBytes = {}; // the transaction types' values
    std::vector<uint8_t> oldBytes = {};
    bool isTransaction() const { return type >= BeginTransaction; }
};

// The outcome of one statement of a batch, in the order the server must send its tokens:
// envchanges, messages, the result set (if any), then DONE with the count (if any).
struct StatementOutcome
{
    std::vector<EnvChange> envChanges;
    std::vector<ServerMessage> messages;
    std::optional<ResultSet> result;
    std::optional<uint64_t> rowCount; // DONE_COUNT
    bool error = false;               // DONE_ERROR
    // A statement of a procedure that a batch called (EXEC): DONEINPROC instead of DONE.
    bool inProcedure = false;
    // The end of a procedure that a batch called: RETURNSTATUS with this status, then DONEPROC.
    std::optional<int32_t> procedureStatus;
};

// What a remote procedure call gives back besides its statements' results: its return status and
// the values of the parameters the client passed by reference (by their index in the call).
struct ProcedureReturn
{
    int32_t status = 0;
    std::vector<std::pair<size_t, Value>> outputs;
};

struct BatchOutcome
{
    std::vector<StatementOutcome> statements;
    bool cancelled = false; // ended by an attention: DONE_ATTN
    // Set for a procedure that ran (DONEINPROC, RETURNSTATUS, RETURNVALUE, DONEPROC); a call the
    // server refuses before any procedure runs is answered like a batch.
    std::optional<ProcedureReturn> procedure;
    // The batch's results would hold more than the session may (EngineConfig::sessionMemoryBytes):
    // the batch was stopped, and the server ends the session instead of answering.
    bool overflowed = false;
    // The batch killed this very session's connection is not possible (6104); but a batch may ask
    // the server to end other sessions, which the engine does through the KillHandler.
};

// What LOGIN7 told about the client.
struct LoginInfo
{
    std::u16string userName;
    std::u16string password;
    std::u16string hostName;
    std::u16string appName;
    std::u16string serverName;
    std::u16string database;   // empty: the login's default (master)
    std::u16string language;
    uint32_t clientPid = 0;
    uint32_t tdsVersion = 0;
    std::string netAddress;    // the peer, for net_address
    std::u16string netLibrary = u"TCP/IP";
    // An integrated login: the server has settled who the client is; userName is "DOMAIN\user"
    // and the password takes no part.
    bool windowsLogin = false;
    std::u16string ntDomain;
    std::u16string ntUserName;
};

// A remote procedure call: the procedure by name or by its well-known id, and its parameters
// with the values and types the client sent.
struct RpcParameter
{
    std::u16string name;  // with its "@", or empty for a positional parameter
    ColumnType type;
    Value value;
    bool output = false;  // passed by reference: its value comes back
    bool byDefault = false; // fDefaultValue: the procedure's default stands for it
};

struct RpcCall
{
    std::u16string procedure; // empty when called by id
    uint16_t procedureId = 0;
    std::vector<RpcParameter> parameters;
};

// A transaction manager request (packet type 14, MS-TDS 2.2.6.9): a client's own begin, commit or
// rollback, outside any batch.
struct TransactionRequest
{
    enum Kind : uint16_t { GetDtcAddress = 0, Propagate = 1, Begin = 5, Promote = 6, Commit = 7, Rollback = 8, Save = 9 };
    uint16_t kind = Begin;   // as sent: a kind the protocol does not define is answered with an error
    uint8_t isolation = 0;   // Begin: 0 keeps the session's level, 1 to 5 set one (5: snapshot)
    std::u16string name;     // Begin, Commit, Rollback, Save
    bool beginAfter = false; // Commit, Rollback: a new transaction begins when this one ends
    uint8_t newIsolation = 0;
    std::u16string newName;
};

struct LoginResult
{
    bool ok = false;
    ServerMessage error;       // 18456 on a refused login
    int32_t spid = 0;
    std::vector<EnvChange> envChanges;       // database, language
    std::vector<ServerMessage> infos;        // 5701 "Changed database context to 'master'.", 5703
};

class Engine
{
public:
    virtual ~Engine() = default;

    // A connection that passed PRELOGIN asks to log in; on success it becomes a user process.
    virtual LoginResult login(const LoginInfo &info) = 0;
    // The connection ended (client gone, killed, server stopping): its process and locks go.
    virtual void logout(int32_t spid) = 0;

    // Runs a batch. done may be called at once or later (a statement waits for a lock); it is always
    // called exactly once, on the server's event loop, unless the session was logged out before.
    virtual void executeBatch(int32_t spid, const std::u16string &sql, std::function<void(BatchOutcome)> done) = 0;
    // Runs a remote procedure call, under the same contract as executeBatch. The server knows no
    // procedure unless the engine says otherwise.
    virtual void executeRpc(int32_t spid, const RpcCall &call, std::function<void(BatchOutcome)> done)
    {
        (void)spid;
        StatementOutcome refused;
        ServerMessage m;
        m.isError = true;
        m.number = 2812;
        m.severity = 16;
        m.state = 62;
        m.text = u"Could not find stored procedure '"
            + (call.procedure.empty() ? u"procedure id " + idText(call.procedureId) : call.procedure) + u"'.";
        refused.messages.push_back(m);
        refused.error = true;
        BatchOutcome outcome;
        outcome.statements.push_back(std::move(refused));
        done(std::move(outcome));
    }
    // Runs a transaction manager request, under the same contract as executeBatch: its answer is
    // the transaction's ENVCHANGE, or an error.
    virtual void executeTransaction(int32_t spid, const TransactionRequest &request, std::function<void(BatchOutcome)> done)
    {
        (void)spid;
        (void)request;
        StatementOutcome refused;
        ServerMessage m;
        m.isError = true;
        m.number = 4002;
        m.severity = 16;
        m.text = u"The incoming tabular data stream (TDS) protocol stream is incorrect.";
        refused.messages.push_back(m);
        refused.error = true;
        BatchOutcome outcome;
        outcome.statements.push_back(std::move(refused));
        done(std::move(outcome));
    }
    // An attention: a waiting batch ends at once with cancelled set.
    virtual void cancel(int32_t spid) = 0;

    // The engine asks the server to close the connection of a killed real session.
    using KillHandler = std::function<void(int32_t spid)>;
    virtual void setKillHandler(KillHandler handler) = 0;

    // Schedules work on the server's event loop (lock waits, timers); set by the server before use.
    using Post = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;
    virtual void setPost(Post post) = 0;

    // Version the server reports in LOGINACK (major, minor, build) and the TDS version it speaks at most.
    virtual uint8_t versionMajor() const = 0;
    virtual uint8_t versionMinor() const = 0;
    virtual uint16_t versionBuild() const = 0;
    virtual uint32_t maxTdsVersion() const = 0;
    virtual std::u16string serverName() const = 0;   // for LOGINACK's program name: u"Microsoft SQL Server"
    // The server's name as @@SERVERNAME gives it, which ERROR and INFO tokens carry; empty: the
    // host's name.
    virtual std::u16string instanceName() const { return {}; }

protected:
    static std::u16string idText(uint16_t id)
    {
        const std::string digits = std::to_string(id);
        return std::u16string(digits.begin(), digits.end());
    }
};

} // namespace sim
