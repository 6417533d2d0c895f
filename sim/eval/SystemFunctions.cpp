// The functions a driver or a DBA's script asks of the server at login and after: its properties
// (SERVERPROPERTY), a database's (DATABASEPROPERTYEX) and the session's (SESSIONPROPERTY), roles
// and rights, the transaction's state, new identifiers, and the clocks of each generation. A
// function the generation does not have gets its error 195.

#include "sim/eval/SystemFunctions.h"

#include "sim/eval/BuiltinFunctions.h"
#include "sim/eval/ValueOps.h"
#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"
#include "sim/values/DateTime.h"
#include "sim/values/DateTime2.h"
#include "sim/values/Guid.h"

#include <unistd.h>

#include <functional>
#include <unordered_map>

namespace sim {

namespace {

class LateCall : public BoundExpr
{
public:
    using Fn = std::function<Value(const std::vector<Value> &)>;
    LateCall(ColumnType t, std::vector<BoundPtr> args, Fn fn) : BoundExpr(t), m_args(std::move(args)), m_fn(std::move(fn)) {}
    Value eval(const EvalContext &ctx) const override
    {
        std::vector<Value> values;
        values.reserve(m_args.size());
        for (const auto &a : m_args)
            values.push_back(a->eval(ctx));
        return m_fn(values);
    }

private:
    std::vector<BoundPtr> m_args;
    Fn m_fn;
};

const ColumnType kVariant{ColumnType::SqlVariant, 0, true};

BoundPtr call(FunctionCall &c, ColumnType t, LateCall::Fn fn)
{
    return std::make_unique<LateCall>(t, std::move(c.args), std::move(fn));
}

void need(const FunctionCall &c, size_t lo, size_t hi)
{
    if (c.args.size() < lo || c.args.size() > hi)
        wrongArgumentCount(c.name, lo);
}

std::u16string argumentText(const std::vector<Value> &v, size_t i)
{
    return i < v.size() && !isNull(v[i]) ? upper(trimRight(toText(v[i]))) : std::u16string();
}

// SERVERPROPERTY: the generation's and edition's values; NULL for a property it does not have.
Value serverProperty(const Profile &p, const std::u16string &server, const std::u16string &name)
{
    const bool modern = p.versionMajor >= 9;
    const bool from2012 = p.versionMajor >= 11;
    if (name == u"PRODUCTVERSION") return p.productVersion;
    if (name == u"PRODUCTLEVEL") return p.productLevel;
    if (name == u"EDITION") return p.edition;
    if (name == u"ENGINEEDITION") return int64_t(p.engineEdition);
    if (name == u"MACHINENAME" || name == u"SERVERNAME") return server;
    if (name == u"INSTANCENAME") return Value();
    if (name == u"ISCLUSTERED" || name == u"ISINTEGRATEDSECURITYONLY" || name == u"ISSINGLEUSER" || name == u"ISFULLTEXTINSTALLED")
        return int64_t(0);
    if (name == u"COLLATION") return std::u16string(u"SQL_Latin1_General_CP1_CI_AS");
    if (name == u"LCID") return int64_t(1033);
    if (name == u"SQLCHARSET") return int64_t(1);
    if (name == u"SQLCHARSETNAME") return std::u16string(u"iso_1");
    if (name == u"SQLSORTORDER") return int64_t(52);
    if (name == u"SQLSORTORDERNAME") return std::u16string(u"nocase_iso");
    if (name == u"COMPARISONSTYLE") return int64_t(196609);
    if (name == u"LICENSETYPE") return std::u16string(u"DISABLED");
    if (name == u"NUMLICENSES") return Value();
    if (name == u"PROCESSID") return int64_t(::getpid());
    if (modern && name == u"BUILDCLRVERSION") return std::u16string(u"v4.0.30319");
    if (modern && name == u"RESOURCEVERSION") return p.productVersion;
    if (from2012) {
        const std::u16string &v = p.productVersion;
        const size_t dot1 = v.find(u'.'), dot2 = v.find(u'.', dot1 + 1), dot3 = v.find(u'.', dot2 + 1);
        if (name == u"PRODUCTMAJORVERSION") return v.substr(0, dot1);
        if (name == u"PRODUCTMINORVERSION") return v.substr(dot1 + 1, dot2 - dot1 - 1);
        if (name == u"PRODUCTBUILD") return v.substr(dot2 + 1, dot3 - dot2 - 1);
        if (name == u"PRODUCTUPDATELEVEL") return p.productUpdateLevel;
        if (name == u"PRODUCTUPDATEREFERENCE") return p.productUpdateReference;
        if (name == u"ISHADRENABLED" || name == u"ISLOCALDB" || name == u"ISPOLYBASEINSTALLED" || name == u"ISADVANCEDANALYTICSINSTALLED")
            return int64_t(0);
        if (name == u"HADRMANAGERSTATUS") return int64_t(2);
        if (name == u"ISXTPSUPPORTED") return int64_t(1);
    }
    return Value();
}

// DATABASEPROPERTYEX: NULL for a database or a property that does not exist.
Value databaseProperty(QueryEnvironment &env, const Value &database, const std::u16string &name)
{
    if (isNull(database) || !env.databaseId(trimRight(toText(database))))
        return Value();
    const int dbid = *env.databaseId(trimRight(toText(database)));
    if (name == u"STATUS") return std::u16string(u"ONLINE");
    if (name == u"UPDATEABILITY") return std::u16string(u"READ_WRITE");
    if (name == u"USERACCESS") return std::u16string(u"MULTI_USER");
    if (name == u"RECOVERY") return std::u16string(dbid == 2 || dbid == 4 ? u"SIMPLE" : u"FULL");
    if (name == u"VERSION") return int64_t(env.profile().databaseVersion);
    if (name == u"COLLATION") return std::u16string(u"SQL_Latin1_General_CP1_CI_AS");
    if (name == u"LCID") return int64_t(1033);
    if (name == u"SQLSORTORDER") return int64_t(52);
    if (name == u"COMPARISONSTYLE") return int64_t(196609);
    if (name == u"ISAUTOCLOSE" || name == u"ISAUTOSHRINK" || name == u"ISINSTANDBY" || name == u"ISANSINULLDEFAULT"
        || name == u"ISANSINULLSENABLED" || name == u"ISANSIPADDINGENABLED" || name == u"ISANSIWARNINGSENABLED"
        || name == u"ISARITHMETICABORTENABLED" || name == u"ISRECURSIVETRIGGERSENABLED" || name == u"ISMERGEPUBLISHED"
        || name == u"ISPUBLISHED" || name == u"ISSUBSCRIBED" || name == u"ISSYNCWITHBACKUP" || name == u"ISTORNPAGEDETECTIONENABLED")
        return int64_t(0);
    if (name == u"ISAUTOCREATESTATISTICS" || name == u"ISAUTOUPDATESTATISTICS" || name == u"ISFULLTEXTENABLED")
        return int64_t(dbid == 2 ? 0 : 1);
    return Value();
}

BoundPtr serverPropertyCall(FunctionCall &c)
{
    need(c, 1, 1);
    QueryEnvironment &env = c.env;
    return call(c, kVariant, [&env](const std::vector<Value> &v) {
        return serverProperty(env.profile(), env.serverName(), argumentText(v, 0));
    });
}

BoundPtr databasePropertyCall(FunctionCall &c)
{
    need(c, 2, 2);
    QueryEnvironment &env = c.env;
    return call(c, kVariant, [&env](const std::vector<Value> &v) { return databaseProperty(env, v[0], argumentText(v, 1)); });
}

BoundPtr sessionPropertyCall(FunctionCall &c)
{
    need(c, 1, 1);
    QueryEnvironment &env = c.env;
    return call(c, kVariant, [&env](const std::vector<Value> &v) -> Value {
        const auto o = env.sessionOption(argumentText(v, 0));
        return o ? Value(*o) : Value();
    });
}

// IS_SRVROLEMEMBER, IS_MEMBER, HAS_DBACCESS: a login of the simulator may do everything.
BoundPtr rolesCall(FunctionCall &c)
{
    need(c, 1, 2);
    return call(c, intType(true), [](const std::vector<Value> &v) -> Value { return isNull(v[0]) ? Value() : Value(int64_t(1)); });
}

BoundPtr newIdCall(FunctionCall &c)
{
    need(c, 0, 0);
    return call(c, ColumnType{ColumnType::UniqueIdentifier, 0, false}, [](const std::vector<Value> &) -> Value { return BoxedGuid(newGuid()); });
}

// The clock in UTC: the local clock less the offset the process has from UTC.
int64_t utcOffsetMinutes()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{}, utc{};
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
    return static_cast<int64_t>(std::difftime(std::mktime(&local), std::mktime(&utc)) / 60);
}

BoundPtr clockCall(FunctionCall &c)
{
    need(c, 0, 0);
    const std::u16string n = c.name;
    if (n == u"GETUTCDATE")
        return call(c, ColumnType{ColumnType::DateTime, 0, false}, [](const std::vector<Value> &) -> Value {
            return sim::toDateTime(DateTime2Value{toDateTime2(DateTimeValue::now()).ticks - utcOffsetMinutes() * 60 * TicksPerSecond})
                .value_or(DateTimeValue::now());
        });
    if (n == u"SYSDATETIMEOFFSET")
        return call(c, ColumnType{ColumnType::DateTimeOffset, 0, false, 0, 7}, [](const std::vector<Value> &) -> Value {
            const int64_t offset = utcOffsetMinutes();
            const int64_t local = toDateTime2(DateTimeValue::now()).ticks;
            return BoxedDateTimeOffset(DateTimeOffsetValue{local - offset * 60 * TicksPerSecond, static_cast<int16_t>(offset)});
        });
    const bool utc = n == u"SYSUTCDATETIME";
    return call(c, ColumnType{ColumnType::DateTime2, 0, false, 0, 7}, [utc](const std::vector<Value> &) -> Value {
        const int64_t local = toDateTime2(DateTimeValue::now()).ticks;
        return DateTime2Value{utc ? local - utcOffsetMinutes() * 60 * TicksPerSecond : local};
    });
}

// XACT_STATE: 1 in a transaction that can commit, 0 outside one.
BoundPtr transactionStateCall(FunctionCall &c)
{
    need(c, 0, 0);
    QueryEnvironment &env = c.env;
    return call(c, ColumnType{ColumnType::SmallInt, 0, false},
                [&env](const std::vector<Value> &) -> Value { return int64_t(env.transactionCount() > 0 ? 1 : 0); });
}

BoundPtr rowcountBigCall(FunctionCall &c)
{
    need(c, 0, 0);
    QueryEnvironment &env = c.env;
    return call(c, ColumnType{ColumnType::BigInt, 0, false}, [&env](const std::vector<Value> &) -> Value { return env.lastRowCount(); });
}

// ERROR_NUMBER() and its kin, SCOPE_IDENTITY(), CONTEXT_INFO(): NULL here (no TRY ... CATCH, no
// identity column, no context set).
BoundPtr nothingCall(FunctionCall &c)
{
    need(c, 0, c.name == u"IDENT_CURRENT" ? 1 : 0);
    const bool text = c.name == u"ERROR_MESSAGE" || c.name == u"ERROR_PROCEDURE";
    return call(c, text ? textType(4000, true) : ColumnType{ColumnType::Int, 0, true}, [](const std::vector<Value> &) -> Value { return Value(); });
}

BoundPtr schemaNameCall(FunctionCall &c)
{
    need(c, 0, 1);
    return call(c, textType(128, true), [](const std::vector<Value> &v) -> Value {
        if (!v.empty() && !isNull(v[0]) && toInteger(v[0]) != 1)
            return Value();
        return std::u16string(u"dbo");
    });
}

BoundPtr originalLoginCall(FunctionCall &c)
{
    need(c, 0, 0);
    const std::u16string login = c.env.loginName();
    return call(c, textType(128, false), [login](const std::vector<Value> &) -> Value { return login; });
}

struct Entry
{
    BoundPtr (*build)(FunctionCall &);
    uint8_t since; // the first generation (major version) that has it
};

const std::unordered_map<std::u16string, Entry> &functions()
{
    static const std::unordered_map<std::u16string, Entry> table{
        {u"SERVERPROPERTY", {serverPropertyCall, 8}},     {u"DATABASEPROPERTYEX", {databasePropertyCall, 8}},
        {u"SESSIONPROPERTY", {sessionPropertyCall, 8}},   {u"IS_SRVROLEMEMBER", {rolesCall, 8}},
        {u"IS_MEMBER", {rolesCall, 8}},                   {u"HAS_DBACCESS", {rolesCall, 8}},
        {u"NEWID", {newIdCall, 8}},                       {u"GETUTCDATE", {clockCall, 8}},
        {u"SYSDATETIME", {clockCall, 10}},                {u"SYSUTCDATETIME", {clockCall, 10}},
        {u"SYSDATETIMEOFFSET", {clockCall, 10}},          {u"XACT_STATE", {transactionStateCall, 9}},
        {u"ROWCOUNT_BIG", {rowcountBigCall, 8}},          {u"SCOPE_IDENTITY", {nothingCall, 8}},
        {u"IDENT_CURRENT", {nothingCall, 8}},             {u"ERROR_NUMBER", {nothingCall, 9}},
        {u"ERROR_MESSAGE", {nothingCall, 9}},             {u"ERROR_SEVERITY", {nothingCall, 9}},
        {u"ERROR_STATE", {nothingCall, 9}},               {u"ERROR_LINE", {nothingCall, 9}},
        {u"ERROR_PROCEDURE", {nothingCall, 9}},           {u"SCHEMA_NAME", {schemaNameCall, 9}},
        {u"ORIGINAL_LOGIN", {originalLoginCall, 9}},
    };
    return table;
}

} // namespace

BoundPtr compileSystemFunction(FunctionCall &call)
{
    const auto found = functions().find(call.name);
    if (found == functions().end() || call.env.profile().versionMajor < found->second.since)
        return nullptr;
    return found->second.build(call);
}

} // namespace sim
