#pragma once

// The boundary between the TDS server (framing, tokens, login, sessions, network) and the
// simulated database (statements, the process table, the lock table). The server turns each
// batch into a call of Engine::executeBatch and each outcome into tokens; the engine knows
// nothing of TDS.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace sim {

// Column types as the real server sends them for what the simulator serves.
struct ColumnType
{
    enum Kind {
        SmallInt,  // 2 bytes
        Int,       // 4 bytes
        BigInt,    // 8 bytes
        NChar,     // fixed width; length in characters
        NVarChar,  // variable width; length in characters
        Binary,    // fixed width; length in bytes
        VarBinary, // variable width; length in bytes
        DateTime,  // 8-byte datetime
    };
    Kind kind = Int;
    int length = 0;        // characters for NChar/NVarChar, bytes for Binary/VarBinary
    bool nullable = false;
};

// Days since 1900-01-01 and 1/300 seconds since midnight, as the datetime type holds them.
struct DateTimeValue
{
    int32_t days = 0;
    uint32_t ticks = 0;
    static DateTimeValue now();
    bool operator==(const DateTimeValue &o) const { return days == o.days && ticks == o.ticks; }
};

// An immutable value held once and shared by its copies: a row takes a process's texts and bytes
// without a copy of each (a process list is a dozen texts a row), and a cell is a pointer wide.
// An empty value holds nothing.
template<typename T>
class Shared
{
public:
    Shared() = default;
    Shared(T value) : m_block(value.empty() ? nullptr : new Block{1, std::move(value)}) {}
    Shared(const Shared &o) noexcept : m_block(o.m_block) { retain(); }
    Shared(Shared &&o) noexcept : m_block(o.m_block) { o.m_block = nullptr; }
    Shared &operator=(const Shared &o) noexcept
    {
        Shared copy(o);
        std::swap(m_block, copy.m_block);
        return *this;
    }
    Shared &operator=(Shared &&o) noexcept
    {
        std::swap(m_block, o.m_block);
        return *this;
    }
    ~Shared() { release(); }

    const T &get() const { return m_block ? m_block->value : none(); }
    auto data() const { return get().data(); }
    size_t size() const { return get().size(); }
    bool empty() const { return size() == 0; }
    auto begin() const { return get().begin(); }
    auto end() const { return get().end(); }
    size_t capacity() const { return m_block ? m_block->value.capacity() : 0; }
    // This holder's share of the value's memory, for the server's accounting of what a response
    // holds: the holders of one value pay for it once between them. A process's text that the
    // process table also keeps is half the response's; a text that only the cells of one response
    // share (a joined row repeated, a column named twice) is counted whole in that response.
    size_t bytesShare() const
    {
        if (!m_block)
            return 0;
        const size_t holders = std::max<uint32_t>(1, m_block->refs);
        return (sizeof(Block) + m_block->value.capacity() * sizeof(typename T::value_type)) / holders;
    }

private:
    // A plain count: the engine and everything that reads its values run on the server's one
    // thread, and a locked add and subtract for every cell copied buys nothing.
    struct Block
    {
        uint32_t refs;
        T value;
    };
    static const T &none()
    {
        static const T nothing;
        return nothing;
    }
    void retain() const
    {
        if (m_block)
            ++m_block->refs;
    }
    void release()
    {
        Block *block = std::exchange(m_block, nullptr);
        if (block && --block->refs == 0)
            destroy(block);
    }
    // Out of line: the last holder is rare beside the copies, and gcc, seeing the delete beside
    // the count of another holder, took the count for a use after it.
    [[gnu::noinline]] static void destroy(Block *block) { delete block; }

    Block *m_block = nullptr;
};

class SharedText : public Shared<std::u16string>
{
public:
    SharedText() = default;
    SharedText(std::u16string s) : Shared(std::move(s)) {}
    SharedText(const char16_t *s) : SharedText(std::u16string(s)) {}
    SharedText(std::u16string_view s) : SharedText(std::u16string(s)) {}

    const std::u16string &str() const { return get(); }
    operator const std::u16string &() const { return get(); }
    operator std::u16string_view() const { return get(); }

    friend bool operator==(const SharedText &a, const SharedText &b) { return a.str() == b.str(); }
    friend bool operator!=(const SharedText &a, const SharedText &b) { return !(a == b); }
    friend bool operator==(const SharedText &a, const std::u16string &b) { return a.str() == b; }
    friend bool operator!=(const SharedText &a, const std::u16string &b) { return !(a == b); }
    friend bool operator==(const SharedText &a, std::u16string_view b) { return a.str() == b; }
    friend bool operator!=(const SharedText &a, std::u16string_view b) { return !(a == b); }
    friend bool operator==(const SharedText &a, const char16_t *b) { return a.str() == b; }
    friend bool operator!=(const SharedText &a, const char16_t *b) { return !(a == b); }
    friend std::u16string operator+(const SharedText &a, std::u16string_view b)
    {
        std::u16string out = a.str();
        out += b;
        return out;
    }
    friend std::u16string operator+(std::u16string_view a, const SharedText &b)
    {
        std::u16string out(a);
        out += b.str();
        return out;
    }
};

class SharedBytes : public Shared<std::vector<uint8_t>>
{
public:
    SharedBytes() = default;
    SharedBytes(std::vector<uint8_t> b) : Shared(std::move(b)) {}
    SharedBytes(std::initializer_list<uint8_t> b) : Shared(std::vector<uint8_t>(b)) {}

    const std::vector<uint8_t> &bytes() const { return get(); }
    operator const std::vector<uint8_t> &() const { return get(); }
    uint8_t operator[](size_t i) const { return get()[i]; }

    friend bool operator==(const SharedBytes &a, const SharedBytes &b) { return a.bytes() == b.bytes(); }
    friend bool operator!=(const SharedBytes &a, const SharedBytes &b) { return !(a == b); }
    friend bool operator==(const SharedBytes &a, const std::vector<uint8_t> &b) { return a.bytes() == b; }
    friend bool operator!=(const SharedBytes &a, const std::vector<uint8_t> &b) { return !(a == b); }
};

using Value = std::variant<std::monostate, int64_t, SharedText, SharedBytes, DateTimeValue>;

struct Column
{
    std::string name;
    ColumnType type;
};

struct ResultSet
{
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

// An INFO or ERROR token's content.
struct ServerMessage
{
    bool isError = false;
    int32_t number = 0;
    uint8_t state = 1;
    uint8_t severity = 0;
    std::u16string text;
    std::u16string procName;
    int32_t line = 1;
};

// An ENVCHANGE the server must send (database or language change).
struct EnvChange
{
    enum Type { Database = 1, Language = 2 } type = Database;
    std::u16string newValue;
    std::u16string oldValue;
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
};

struct RpcCall
{
    std::u16string procedure; // empty when called by id
    uint16_t procedureId = 0;
    std::vector<RpcParameter> parameters;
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

protected:
    static std::u16string idText(uint16_t id)
    {
        const std::string digits = std::to_string(id);
        return std::u16string(digits.begin(), digits.end());
    }
};

} // namespace sim
