#include "sim/model/SystemTables.h"

#include "sim/model/StorageTables.h"

#include "sim/text/Text.h"

#include <algorithm>
#include <optional>

namespace sim {

namespace {

Column column(const char *name, ColumnType::Kind kind, int length = 0, bool nullable = false)
{
    return Column{name, ColumnType{kind, length, nullable}};
}

std::vector<Column> sysprocesses(const Profile &p)
{
    using K = ColumnType;
    return {column("spid", K::SmallInt),
            column("kpid", K::SmallInt),
            column("blocked", K::SmallInt),
            column("waittype", K::Binary, 2),
            column("waittime", p.waittimeBigInt ? K::BigInt : K::Int),
            column("lastwaittype", K::NChar, 32),
            column("waitresource", K::NChar, 256),
            column("dbid", K::SmallInt),
            column("uid", K::SmallInt),
            column("cpu", K::Int),
            column("physical_io", K::BigInt),
            column("memusage", K::Int),
            column("login_time", K::DateTime),
            column("last_batch", K::DateTime),
            column("ecid", K::SmallInt),
            column("open_tran", K::SmallInt),
            column("status", K::NChar, 30),
            column("sid", K::Binary, p.sidLength),
            column("hostname", K::NChar, 128),
            column("program_name", K::NChar, 128),
            column("hostprocess", K::NChar, p.hostprocessLength),
            column("cmd", K::NChar, 16),
            column("nt_domain", K::NChar, 128),
            column("nt_username", K::NChar, 128),
            column("net_address", K::NChar, 12),
            column("net_library", K::NChar, 12),
            column("loginame", K::NChar, 128)};
}

std::vector<Column> syslocks()
{
    using K = ColumnType;
    return {column("id", K::Int), column("dbid", K::SmallInt), column("page", K::Int), column("type", K::SmallInt),
            column("spid", K::SmallInt)};
}

std::vector<Column> dmTranLocks()
{
    using K = ColumnType;
    return {column("resource_type", K::NVarChar, 60),
            column("resource_subtype", K::NVarChar, 60),
            column("resource_database_id", K::Int),
            column("resource_description", K::NVarChar, 256, true),
            column("resource_associated_entity_id", K::BigInt, 0, true),
            column("resource_lock_partition", K::Int, 0, true),
            column("request_mode", K::NVarChar, 60),
            column("request_type", K::NVarChar, 60),
            column("request_status", K::NVarChar, 60),
            column("request_reference_count", K::SmallInt),
            column("request_lifetime", K::Int),
            column("request_session_id", K::Int),
            column("request_exec_context_id", K::Int, 0, true),
            column("request_request_id", K::Int, 0, true),
            column("request_owner_type", K::NVarChar, 60),
            column("request_owner_id", K::BigInt, 0, true),
            column("request_owner_lockspace_id", K::NVarChar, 32),
            column("lock_owner_address", K::VarBinary, 8)};
}

std::vector<Column> sysdatabases()
{
    using K = ColumnType;
    return {column("name", K::NVarChar, 128, true), column("dbid", K::SmallInt), column("sid", K::VarBinary, 85, true),
            column("mode", K::SmallInt), column("status", K::Int), column("crdate", K::DateTime),
            column("cmptlevel", K::SmallInt), column("filename", K::NVarChar, 260, true)};
}

std::vector<Column> databases()
{
    using K = ColumnType;
    return {column("name", K::NVarChar, 128), column("database_id", K::Int), column("create_date", K::DateTime),
            column("compatibility_level", K::SmallInt), column("state_desc", K::NVarChar, 60, true)};
}

std::vector<Column> sysobjects()
{
    using K = ColumnType;
    return {column("name", K::NVarChar, 128), column("id", K::Int), column("xtype", K::NChar, 2), column("uid", K::SmallInt),
            column("type", K::NChar, 2), column("crdate", K::DateTime)};
}

std::vector<Column> sysusers()
{
    using K = ColumnType;
    return {column("uid", K::SmallInt), column("name", K::NVarChar, 128)};
}

Value text(const std::u16string &s)
{
    return s;
}

Value blob(const std::vector<uint8_t> &b)
{
    return b;
}

Value num(int64_t n)
{
    return n;
}

// What a lock request waits for, as the spid of the first process in its way.
int blockerOf(const LockTable &locks, const LockRequest &r)
{
    const std::vector<int> in = locks.blockersOf(r.spid, r.dbid, r.objectId, r.type);
    return in.empty() ? 0 : in.front();
}

// Builds one row in place: a braced list of values would copy every text once more.
class RowBuilder
{
public:
    explicit RowBuilder(size_t columns) { m_row.reserve(columns); }

    RowBuilder &num(int64_t n)
    {
        m_row.emplace_back(n);
        return *this;
    }
    RowBuilder &value(const Value &v)
    {
        m_row.push_back(v);
        return *this;
    }
    RowBuilder &text(const SharedText &s)
    {
        m_row.emplace_back(s);
        return *this;
    }
    RowBuilder &blob(const SharedBytes &b)
    {
        m_row.emplace_back(b);
        return *this;
    }
    std::vector<Value> take() { return std::move(m_row); }

private:
    std::vector<Value> m_row;
};

std::vector<std::vector<Value>> processRows(const ServerState &s, const std::vector<Column> &columns)
{
    std::vector<std::vector<Value>> rows;
    rows.reserve(s.processes.rowCount());
    for (const auto &[spid, contexts] : s.processes.all()) {
        for (const Process &p : contexts) {
            int blocked = p.blocked;
            int64_t waittime = p.waittime;
            if (p.waitingSince) {
                waittime = std::chrono::duration_cast<std::chrono::milliseconds>(s.now - *p.waitingSince).count();
                if (const LockRequest *r = s.locks.request(spid))
                    blocked = blockerOf(s.locks, *r);
            }
            if (!s.profile.waittimeBigInt && waittime > INT32_MAX)
                waittime = INT32_MAX;
            RowBuilder row(std::max(columns.size(), s.rowCapacity));
            row.num(p.spid)
                .num(p.kpid)
                .num(blocked)
                .blob(p.waittype)
                .num(waittime)
                .text(p.lastwaittype)
                .text(p.waitresource)
                .num(p.dbid)
                .num(p.uid)
                .num(p.cpu)
                .num(p.physicalIo)
                .num(p.memusage)
                .value(p.loginTime)
                .value(p.lastBatch)
                .num(p.ecid)
                .num(p.openTran)
                .text(p.status)
                .blob(p.sid)
                .text(p.hostname)
                .text(p.programName)
                .text(p.hostprocess)
                .text(p.cmd)
                .text(p.ntDomain)
                .text(p.ntUsername)
                .text(p.netAddress)
                .text(p.netLibrary)
                .text(p.loginame);
            rows.push_back(row.take());
        }
    }
    return rows;
}

// A lock shows its blocking flag while a request waits for it, or, for a scenario's lock,
// while some listed process is blocked by its holder.
// Sorted, for a binary search a lock: a tree of a thousand blockers was a node to allocate and
// to chase for each.
std::vector<int> listedBlockers(const ServerState &s)
{
    std::vector<int> out;
    for (const auto &[spid, contexts] : s.processes.all()) {
        for (const Process &p : contexts) {
            if (p.blocked > 0 && !p.waitingSince)
                out.push_back(p.blocked);
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The listed blockers are only looked for when a scenario's lock asks: finding them reads the
// whole process table.
bool showsBlocking(const ServerState &s, const HeldLock &h, std::optional<std::vector<int>> &blockers)
{
    if (s.locks.isWaitedFor(h))
        return true;
    if (!h.markedBlocking)
        return false;
    if (!blockers)
        blockers = listedBlockers(s);
    return std::binary_search(blockers->begin(), blockers->end(), h.spid);
}

std::vector<std::vector<Value>> lockRows(const ServerState &s)
{
    std::vector<std::vector<Value>> rows;
    rows.reserve(s.locks.held().size());
    std::optional<std::vector<int>> blockers;
    for (const HeldLock &h : s.locks.held()) {
        const int type = h.type + (showsBlocking(s, h, blockers) ? LockType::BlockingFlag : 0);
        rows.push_back({num(h.objectId), num(h.dbid), num(h.page), num(type), num(h.spid)});
    }
    return rows;
}

struct ModeInfo
{
    const char16_t *resource;
    const char16_t *mode;
};

ModeInfo modeOf(int type)
{
    switch (type) {
    case LockType::ExclusiveTable: return {u"OBJECT", u"X"};
    case LockType::SharedTable: return {u"OBJECT", u"S"};
    case LockType::ExclusiveIntent: return {u"OBJECT", u"IX"};
    case LockType::SharedIntent: return {u"OBJECT", u"IS"};
    case 5: return {u"PAGE", u"X"};
    case 6: return {u"PAGE", u"S"};
    case 7: return {u"PAGE", u"U"};
    case 9: return {u"EXTENT", u"U"};
    default: return {u"EXTENT", u"X"};
    }
}

std::vector<Value> dmLockRow(int spid, int dbid, int32_t objectId, int32_t page, int type, const char16_t *status)
{
    const ModeInfo m = modeOf(type);
    const bool object = std::u16string_view(m.resource) == u"OBJECT";
    const bool pageLock = std::u16string_view(m.resource) == u"PAGE";
    const std::u16string description = pageLock ? u"1:" + numberText(page) : std::u16string();
    // Page and extent locks name the table's storage (a hobt id) rather than the table.
    const int64_t entity = object ? int64_t(objectId) : 72057594037927936LL + objectId;
    return {text(m.resource),
            text(u""),
            num(dbid),
            text(description),
            num(entity),
            num(0),
            text(m.mode),
            text(u"LOCK"),
            text(status),
            num(1),
            num(33554432),
            num(spid),
            num(0),
            num(0),
            text(u"TRANSACTION"),
            num(100000 + spid),
            text(u"0x0000000000000000:1"),
            blob({0x00, 0x00, 0x7F, 0x4A, 0x1C, 0x00, static_cast<uint8_t>(spid >> 8), static_cast<uint8_t>(spid)})};
}

std::vector<std::vector<Value>> dmTranLockRows(const ServerState &s)
{
    std::vector<std::vector<Value>> rows;
    for (const auto &[spid, contexts] : s.processes.all()) {
        const Process &p = contexts.front();
        // Sessions in a user database hold a shared lock on it.
        if (p.origin == Process::Origin::Connection && p.dbid > 4) {
            std::vector<Value> row = dmLockRow(spid, p.dbid, 0, 0, LockType::SharedTable, u"GRANT");
            row[0] = text(u"DATABASE");
            row[4] = num(0);
            row[16] = text(u"0x0000000000000000:0");
            row[14] = text(u"SHARED_TRANSACTION_WORKSPACE");
            rows.push_back(std::move(row));
        }
    }
    for (const HeldLock &h : s.locks.held())
        rows.push_back(dmLockRow(h.spid, h.dbid, h.objectId, h.page, h.type, u"GRANT"));
    for (const LockRequest &r : s.locks.waiting())
        rows.push_back(dmLockRow(r.spid, r.dbid, r.objectId, 0, r.type, u"WAIT"));
    return rows;
}

std::vector<std::vector<Value>> databaseRows(const ServerState &s, bool modern)
{
    std::vector<std::vector<Value>> rows;
    for (const Database &d : s.catalog.databases()) {
        if (modern)
            rows.push_back({text(d.name), num(d.dbid), d.created, num(150), text(u"ONLINE")});
        else
            rows.push_back({text(d.name), num(d.dbid), blob({0x01}), num(0), num(d.dbid == 2 ? 8 : 24), d.created, num(80),
                            text(u"C:\\Program Files\\Microsoft SQL Server\\MSSQL\\data\\" + d.name + u".mdf")});
    }
    return rows;
}

std::vector<std::vector<Value>> objectRows(const ServerState &s)
{
    std::vector<std::vector<Value>> rows;
    const Database *d = s.catalog.database(s.dbid);
    const DateTimeValue created = d ? d->created : DateTimeValue{};
    for (const ObjectEntry &o : s.catalog.objects(s.dbid))
        rows.push_back({text(o.name), num(o.id), text(u"U"), num(o.uid), text(u"U"), created});
    return rows;
}

std::vector<std::vector<Value>> userRows(const ServerState &s)
{
    std::vector<std::vector<Value>> rows;
    for (const auto &[uid, name] : s.catalog.users(s.dbid))
        rows.push_back({num(uid), text(name)});
    return rows;
}

} // namespace

std::optional<SystemTable> findSystemTable(const Profile &profile, const std::u16string &schema, const std::u16string &name,
                                           bool inMaster)
{
    const bool sysSchema = equalsNoCase(schema, u"sys");
    const bool plainSchema = schema.empty() || equalsNoCase(schema, u"dbo");
    if (!sysSchema && !plainSchema)
        return std::nullopt;
    if (sysSchema && !profile.catalogViewsEverywhere)
        return std::nullopt;
    const bool reachable = inMaster || profile.catalogViewsEverywhere;
    if (equalsNoCase(name, u"sysprocesses") && reachable)
        return SystemTable::SysProcesses;
    if (equalsNoCase(name, u"syslocks") && profile.hasSysLocks && reachable && plainSchema)
        return SystemTable::SysLocks;
    if (equalsNoCase(name, u"sysdatabases") && reachable)
        return SystemTable::SysDatabases;
    if (sysSchema && equalsNoCase(name, u"dm_tran_locks") && profile.hasDmTranLocks)
        return SystemTable::DmTranLocks;
    if (sysSchema && equalsNoCase(name, u"databases"))
        return SystemTable::Databases;
    // Every database has its own catalog of objects and users.
    if (equalsNoCase(name, u"sysobjects"))
        return SystemTable::SysObjects;
    if (equalsNoCase(name, u"sysusers"))
        return SystemTable::SysUsers;
    return findStorageTable(profile, sysSchema, name);
}

std::vector<Column> systemTableColumns(SystemTable table, const Profile &profile)
{
    switch (table) {
    case SystemTable::SysProcesses: return sysprocesses(profile);
    case SystemTable::SysLocks: return syslocks();
    case SystemTable::DmTranLocks: return dmTranLocks();
    case SystemTable::SysDatabases: return sysdatabases();
    case SystemTable::Databases: return databases();
    case SystemTable::SysObjects: return sysobjects();
    case SystemTable::SysUsers: return sysusers();
    default: return storageTableColumns(table);
    }
}

SystemTableRows readSystemTable(SystemTable table, const ServerState &state)
{
    SystemTableRows out;
    out.columns = systemTableColumns(table, state.profile);
    switch (table) {
    case SystemTable::SysProcesses: out.rows = processRows(state, out.columns); break;
    case SystemTable::SysLocks: out.rows = lockRows(state); break;
    case SystemTable::DmTranLocks: out.rows = dmTranLockRows(state); break;
    case SystemTable::SysDatabases: out.rows = databaseRows(state, false); break;
    case SystemTable::Databases: out.rows = databaseRows(state, true); break;
    case SystemTable::SysObjects: out.rows = objectRows(state); break;
    case SystemTable::SysUsers: out.rows = userRows(state); break;
    default: out.rows = storageTableRows(table, state); break;
    }
    return out;
}

int32_t systemTableObjectId(SystemTable table)
{
    switch (table) {
    case SystemTable::SysProcesses: return -1001; // virtual tables carry negative ids
    case SystemTable::SysLocks: return -1002;
    case SystemTable::DmTranLocks: return -1003;
    case SystemTable::SysDatabases: return 1;
    case SystemTable::Databases: return -1004;
    case SystemTable::SysObjects: return 1;
    case SystemTable::SysUsers: return 10;
    default: return storageTableObjectId(table);
    }
}

} // namespace sim
