// sp_who, sp_who2 and sp_lock, read from the same process and lock tables as sysprocesses and
// syslocks (the blocker a waiting request has, too), with each generation's columns; sp_tables
// and sp_columns over the catalog the simulator keeps.

#include "sim/engine/Procedures.h"

#include "sim/eval/ValueOps.h"
#include "sim/model/SystemTables.h"
#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"
#include "sim/values/DateTime2.h"

#include <chrono>
#include <cstdio>

namespace sim {

namespace {

Column col(const char *name, ColumnType::Kind kind, int length = 0, bool nullable = false)
{
    return Column{name, ColumnType{kind, length, nullable}};
}

ColumnType sysname(bool nullable = false)
{
    return ColumnType{ColumnType::NVarChar, 128, nullable};
}

// sysprocesses as it reads now: the rows and where each column is.
struct ProcessRows
{
    SystemTableRows table;
    int at(const char *name) const
    {
        for (size_t i = 0; i < table.columns.size(); ++i)
            if (table.columns[i].name == name)
                return static_cast<int>(i);
        return -1;
    }
};

ProcessRows readProcesses(EngineState &state)
{
    const ServerState view{state.profile, state.processes, state.locks, state.catalog, std::chrono::steady_clock::now(), 1, 0};
    return ProcessRows{readSystemTable(SystemTable::SysProcesses, view)};
}

std::u16string trimmed(const Value &v)
{
    return isNull(v) ? std::u16string() : trimRight(toText(v));
}

// char(5) of a number, as CONVERT(char(5), n) gives it.
std::u16string char5(int64_t n)
{
    std::u16string s = numberText(n);
    s.resize(std::max<size_t>(5, s.size()), u' ');
    return s;
}

Value databaseName(EngineState &state, const Value &dbid)
{
    const Database *d = state.catalog.database(static_cast<int>(toInteger(dbid).value_or(0)));
    return d ? Value(d->name) : Value();
}

// sp_who's and sp_who2's argument: a login, a spid, or 'active' (the processes not sleeping).
struct WhoFilter
{
    std::optional<int64_t> spid;
    std::u16string login;
    bool active = false;

    bool keeps(const ProcessRows &p, const std::vector<Value> &row) const
    {
        if (spid && toInteger(row[size_t(p.at("spid"))]) != spid)
            return false;
        if (!login.empty() && !equalsNoCase(trimmed(row[size_t(p.at("loginame"))]), login))
            return false;
        if (active) {
            const std::u16string status = trimmed(row[size_t(p.at("status"))]);
            const std::u16string cmd = trimmed(row[size_t(p.at("cmd"))]);
            if (equalsNoCase(status, u"sleeping") && equalsNoCase(cmd, u"AWAITING COMMAND"))
                return false;
        }
        return true;
    }
};

WhoFilter whoFilter(EngineState &state, const std::u16string &procedure, const std::vector<ProcedureArgument> &args)
{
    const auto bound = bindArguments(procedure, {{u"@loginame", sysname(true)}}, args, state.profile.modernMessages);
    WhoFilter f;
    if (!bound[0] || isNull(*bound[0]))
        return f;
    const std::u16string text = trimRight(toText(*bound[0]));
    if (equalsNoCase(text, u"active")) {
        f.active = true;
    } else if (const auto n = toInteger(Value(text)); n && !text.empty()) {
        f.spid = *n;
    } else {
        bool known = false;
        for (const auto &[spid, contexts] : state.processes.all())
            known = known || equalsNoCase(trimRight(contexts.front().loginame.str()), text);
        if (!known)
            throw SqlError(msg::error(15007, 16, 1, u"'" + text + u"' is not a valid login or you do not have permission."));
        f.login = text;
    }
    return f;
}

std::u16string lastBatchText(const Value &v)
{
    const auto *d = std::get_if<DateTimeValue>(&v);
    if (!d)
        return {};
    // MM/DD hh:mm:ss
    const std::u16string full = formatDateTime2(toDateTime2(*d), 0); // yyyy-mm-dd hh:mm:ss
    return full.substr(5, 2) + u"/" + full.substr(8, 2) + u" " + full.substr(11, 8);
}

} // namespace

ProcedureResult Procedures::who(Session &session, std::vector<ProcedureArgument> &args)
{
    (void)session;
    const WhoFilter filter = whoFilter(m_state, u"sp_who", args);
    const bool modern = m_state.profile.modernMessages;
    const ColumnType::Kind name = modern ? ColumnType::NVarChar : ColumnType::NChar;
    ResultSet rs;
    rs.columns = {col("spid", ColumnType::SmallInt), col("ecid", ColumnType::SmallInt), col("status", ColumnType::NChar, 30),
                  col("loginame", name, 128),        col("hostname", ColumnType::NChar, 128), col("blk", ColumnType::NChar, 5),
                  col("dbname", name, 128, true),    col("cmd", ColumnType::NChar, 16)};
    if (modern)
        rs.columns.push_back(col("request_id", ColumnType::Int));
    const ProcessRows p = readProcesses(m_state);
    for (const auto &row : p.table.rows) {
        if (!filter.keeps(p, row))
            continue;
        std::vector<Value> out{row[size_t(p.at("spid"))],     row[size_t(p.at("ecid"))],
                               row[size_t(p.at("status"))],   row[size_t(p.at("loginame"))],
                               row[size_t(p.at("hostname"))], char5(toInteger(row[size_t(p.at("blocked"))]).value_or(0)),
                               databaseName(m_state, row[size_t(p.at("dbid"))]), row[size_t(p.at("cmd"))]};
        if (modern)
            out.push_back(int64_t(0));
        rs.rows.push_back(std::move(out));
    }
    return resultOnly(std::move(rs));
}

ProcedureResult Procedures::who2(Session &session, std::vector<ProcedureArgument> &args)
{
    (void)session;
    const WhoFilter filter = whoFilter(m_state, u"sp_who2", args);
    const bool modern = m_state.profile.modernMessages;
    ResultSet rs;
    rs.columns = {col("SPID", ColumnType::NChar, 5),        col("Status", ColumnType::NVarChar, 30),
                  col("Login", ColumnType::NVarChar, 128),  col("HostName", ColumnType::NVarChar, 128),
                  col("BlkBy", ColumnType::NChar, 5),       col("DBName", ColumnType::NVarChar, 128, true),
                  col("Command", ColumnType::NVarChar, 16), col("CPUTime", ColumnType::Int),
                  col("DiskIO", modern ? ColumnType::BigInt : ColumnType::Int), col("LastBatch", ColumnType::NVarChar, 14),
                  col("ProgramName", ColumnType::NVarChar, 128), col("SPID", ColumnType::NChar, 5)};
    if (modern)
        rs.columns.push_back(col("REQUESTID", ColumnType::Int));
    const ProcessRows p = readProcesses(m_state);
    for (const auto &row : p.table.rows) {
        if (!filter.keeps(p, row))
            continue;
        const int64_t spid = toInteger(row[size_t(p.at("spid"))]).value_or(0);
        const int64_t blocked = toInteger(row[size_t(p.at("blocked"))]).value_or(0);
        const std::u16string host = trimmed(row[size_t(p.at("hostname"))]);
        std::vector<Value> out{char5(spid),
                               trimmed(row[size_t(p.at("status"))]),
                               trimmed(row[size_t(p.at("loginame"))]),
                               host.empty() ? std::u16string(u"  .") : host,
                               blocked == 0 ? std::u16string(u"  .") : char5(blocked),
                               databaseName(m_state, row[size_t(p.at("dbid"))]),
                               trimmed(row[size_t(p.at("cmd"))]),
                               row[size_t(p.at("cpu"))],
                               row[size_t(p.at("physical_io"))],
                               lastBatchText(row[size_t(p.at("last_batch"))]),
                               trimmed(row[size_t(p.at("program_name"))]),
                               char5(spid)};
        if (modern)
            out.push_back(int64_t(0));
        rs.rows.push_back(std::move(out));
    }
    return resultOnly(std::move(rs));
}

namespace {

const char16_t *lockMode(int type)
{
    switch (type) {
    case LockType::ExclusiveTable: return u"X";
    case LockType::SharedTable: return u"S";
    case LockType::ExclusiveIntent: return u"IX";
    case LockType::SharedIntent: return u"IS";
    case 6: return u"S";
    case 7: return u"U";
    default: return u"X";
    }
}

std::vector<Value> lockRow(int spid, int dbid, int32_t objectId, int32_t page, int type, const char16_t *status)
{
    const bool tableLock = type >= LockType::ExclusiveTable && type <= LockType::SharedIntent;
    const std::u16string kind = tableLock ? u"TAB" : type <= 7 ? u"PAG" : u"EXT";
    const std::u16string resource = tableLock ? std::u16string() : u"1:" + numberText(int64_t(page));
    return {int64_t(spid), int64_t(dbid), int64_t(objectId), int64_t(0), kind, resource, std::u16string(lockMode(type)),
            std::u16string(status)};
}

} // namespace

ProcedureResult Procedures::lock(Session &session, std::vector<ProcedureArgument> &args)
{
    (void)session;
    const ColumnType spidType{ColumnType::Int, 0, true};
    const auto bound = bindArguments(u"sp_lock", {{u"@spid1", spidType}, {u"@spid2", spidType}}, args, m_state.profile.modernMessages);
    std::vector<int64_t> wanted;
    for (const auto &b : bound)
        if (b && !isNull(*b))
            wanted.push_back(*toInteger(*b));
    auto keeps = [&wanted](int spid) { return wanted.empty() || std::find(wanted.begin(), wanted.end(), spid) != wanted.end(); };
    ResultSet rs;
    rs.columns = {col("spid", ColumnType::SmallInt),  col("dbid", ColumnType::SmallInt), col("ObjId", ColumnType::Int),
                  col("IndId", ColumnType::SmallInt), col("Type", ColumnType::NChar, 4),
                  col("Resource", ColumnType::NChar, m_state.profile.modernMessages ? 32 : 16),
                  col("Mode", ColumnType::NVarChar, 8), col("Status", ColumnType::NVarChar, 5)};
    // Every session holds a shared lock on its database, as sys.dm_tran_locks shows it.
    for (const auto &[spid, contexts] : m_state.processes.all()) {
        const Process &p = contexts.front();
        if (p.origin == Process::Origin::Connection && keeps(spid))
            rs.rows.push_back({int64_t(spid), int64_t(p.dbid), int64_t(0), int64_t(0), std::u16string(u"DB"), std::u16string(),
                               std::u16string(u"S"), std::u16string(u"GRANT")});
    }
    for (const HeldLock &h : m_state.locks.held())
        if (keeps(h.spid))
            rs.rows.push_back(lockRow(h.spid, h.dbid, h.objectId, h.page, h.type, u"GRANT"));
    for (const LockRequest &r : m_state.locks.waiting())
        if (keeps(r.spid))
            rs.rows.push_back(lockRow(r.spid, r.dbid, r.objectId, 0, r.type, u"WAIT"));
    std::stable_sort(rs.rows.begin(), rs.rows.end(), [](const auto &a, const auto &b) { return std::get<int64_t>(a[0]) < std::get<int64_t>(b[0]); });
    return resultOnly(std::move(rs));
}

namespace {

// LIKE's % and _ (sp_tables and sp_columns take patterns), case-blind.
bool matches(std::u16string_view s, std::u16string_view p)
{
    if (p.empty())
        return s.empty();
    if (p[0] == u'%') {
        for (size_t k = 0; k <= s.size(); ++k)
            if (matches(s.substr(k), p.substr(1)))
                return true;
        return false;
    }
    if (s.empty())
        return false;
    if (p[0] != u'_' && foldCase(p[0]) != foldCase(s[0]))
        return false;
    return matches(s.substr(1), p.substr(1));
}

std::optional<std::u16string> textArgument(const std::optional<Value> &v)
{
    if (!v || isNull(*v))
        return std::nullopt;
    return trimRight(toText(*v));
}

struct OdbcType
{
    int16_t code;
    const char16_t *name;
    int precision;
    int length;
};

OdbcType odbcType(const ColumnType &t)
{
    switch (t.kind) {
    case ColumnType::SmallInt: return {5, u"smallint", 5, 2};
    case ColumnType::Int: return {4, u"int", 10, 4};
    case ColumnType::BigInt: return {-5, u"bigint", 19, 8};
    case ColumnType::TinyInt: return {-6, u"tinyint", 3, 1};
    case ColumnType::Bit: return {-7, u"bit", 1, 1};
    case ColumnType::NChar: return {-8, u"nchar", t.length, 2 * t.length};
    case ColumnType::NVarChar: return {-9, u"nvarchar", t.length, 2 * t.length};
    case ColumnType::Binary: return {-2, u"binary", t.length, t.length};
    case ColumnType::VarBinary: return {-3, u"varbinary", t.length, t.length};
    case ColumnType::DateTime: return {11, u"datetime", 23, 16};
    case ColumnType::Float: return {6, u"float", 15, 8};
    case ColumnType::Real: return {7, u"real", 7, 4};
    case ColumnType::Decimal: return {3, u"decimal", t.precision, t.precision + 2};
    case ColumnType::Money: return {3, u"money", 19, 21};
    default: return {12, u"sql_variant", 8000, 8000};
    }
}

} // namespace

ProcedureResult Procedures::tables(Session &session, std::vector<ProcedureArgument> &args)
{
    const auto bound = bindArguments(u"sp_tables",
                                     {{u"@table_name", sysname(true)}, {u"@table_owner", sysname(true)},
                                      {u"@table_qualifier", sysname(true)}, {u"@table_type", ColumnType{ColumnType::NVarChar, 100, true}},
                                      {u"@fUsePattern", ColumnType{ColumnType::Bit, 0, true}}},
                                     args, m_state.profile.modernMessages);
    const auto name = textArgument(bound[0]), owner = textArgument(bound[1]), qualifier = textArgument(bound[2]);
    const Database *db = qualifier ? m_state.catalog.database(std::u16string_view(*qualifier)) : m_state.catalog.database(session.dbid);
    ResultSet rs;
    rs.columns = {Column{"TABLE_QUALIFIER", sysname(true)}, Column{"TABLE_OWNER", sysname(true)}, Column{"TABLE_NAME", sysname(true)},
                  col("TABLE_TYPE", ColumnType::NVarChar, 32, true), col("REMARKS", ColumnType::NVarChar, 254, true)};
    auto add = [&](const std::u16string &table, const std::u16string &tableOwner, const char16_t *type) {
        if ((name && !matches(table, *name)) || (owner && !matches(tableOwner, *owner)))
            return;
        rs.rows.push_back({db->name, tableOwner, table, std::u16string(type), Value()});
    };
    if (db) {
        for (const char16_t *system : {u"sysdatabases", u"sysobjects", u"sysprocesses", u"sysusers"})
            if (db->dbid == 1 || (std::u16string_view(system) != u"sysprocesses" && std::u16string_view(system) != u"sysdatabases"))
                add(system, u"dbo", u"SYSTEM TABLE");
        for (const UserTable &t : db->tables)
            add(t.name, u"dbo", u"TABLE");
    }
    return resultOnly(std::move(rs));
}

ProcedureResult Procedures::columns(Session &session, std::vector<ProcedureArgument> &args)
{
    const auto bound = bindArguments(u"sp_columns",
                                     {{u"@table_name", ColumnType{ColumnType::NVarChar, 384, false}, true},
                                      {u"@table_owner", ColumnType{ColumnType::NVarChar, 384, true}},
                                      {u"@table_qualifier", sysname(true)}, {u"@column_name", ColumnType{ColumnType::NVarChar, 384, true}},
                                      {u"@ODBCVer", ColumnType{ColumnType::Int, 0, true}}},
                                     args, m_state.profile.modernMessages);
    const auto name = textArgument(bound[0]), column = textArgument(bound[3]), qualifier = textArgument(bound[2]);
    const Database *db = qualifier ? m_state.catalog.database(std::u16string_view(*qualifier)) : m_state.catalog.database(session.dbid);
    ResultSet rs;
    rs.columns = {Column{"TABLE_QUALIFIER", sysname(true)}, Column{"TABLE_OWNER", sysname(true)}, Column{"TABLE_NAME", sysname()},
                  Column{"COLUMN_NAME", sysname()}, col("DATA_TYPE", ColumnType::SmallInt), Column{"TYPE_NAME", sysname()},
                  col("PRECISION", ColumnType::Int, 0, true), col("LENGTH", ColumnType::Int, 0, true),
                  col("SCALE", ColumnType::SmallInt, 0, true), col("RADIX", ColumnType::SmallInt, 0, true),
                  col("NULLABLE", ColumnType::SmallInt), col("REMARKS", ColumnType::NVarChar, 254, true),
                  col("COLUMN_DEF", ColumnType::NVarChar, 4000, true), col("SQL_DATA_TYPE", ColumnType::SmallInt),
                  col("SQL_DATETIME_SUB", ColumnType::SmallInt, 0, true), col("CHAR_OCTET_LENGTH", ColumnType::Int, 0, true),
                  col("ORDINAL_POSITION", ColumnType::Int), col("IS_NULLABLE", ColumnType::NVarChar, 254, true),
                  col("SS_DATA_TYPE", ColumnType::TinyInt, 0, true)};
    if (db) {
        for (const UserTable &t : db->tables) {
            if (!name || !matches(t.name, *name))
                continue;
            for (size_t i = 0; i < t.columns.size(); ++i) {
                const Column &c = t.columns[i];
                const std::u16string columnName = toUtf16(c.name);
                if (column && !matches(columnName, *column))
                    continue;
                const OdbcType o = odbcType(c.type);
                const bool characters = isText(c.type.kind);
                rs.rows.push_back({db->name, std::u16string(u"dbo"), t.name, columnName, int64_t(o.code), std::u16string(o.name),
                                   int64_t(o.precision), int64_t(o.length),
                                   c.type.kind == ColumnType::Decimal ? Value(int64_t(c.type.scale)) : isInteger(c.type.kind) ? Value(int64_t(0)) : Value(),
                                   isNumeric(c.type.kind) ? Value(int64_t(10)) : Value(), int64_t(c.type.nullable ? 1 : 0), Value(), Value(),
                                   int64_t(o.code == 11 ? 9 : o.code), o.code == 11 ? Value(int64_t(3)) : Value(),
                                   characters ? Value(int64_t(o.length)) : Value(), int64_t(i + 1),
                                   std::u16string(c.type.nullable ? u"YES" : u"NO"), Value()});
            }
        }
    }
    return resultOnly(std::move(rs));
}

} // namespace sim
