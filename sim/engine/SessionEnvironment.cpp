#include "sim/engine/SessionEnvironment.h"

#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/sql/SqlLexer.h"
#include "sim/text/Text.h"

#include <algorithm>
#include <chrono>

namespace sim {

namespace {

std::pair<Value, ColumnType> integer(int64_t v, ColumnType::Kind kind = ColumnType::Int)
{
    return std::make_pair(Value(v), ColumnType{kind, 0, false});
}

std::pair<Value, ColumnType> text(const std::u16string &v, int length)
{
    return std::make_pair(Value(v), ColumnType{ColumnType::NVarChar, length, false});
}

// The server's counters since it started: a server that does little.
std::optional<std::pair<Value, ColumnType>> statistic(const std::u16string &n)
{
    static const std::pair<const char16_t *, int64_t> counters[] = {
        {u"CONNECTIONS", 42},  {u"CPU_BUSY", 12},   {u"IDLE", 180000},      {u"IO_BUSY", 9},
        {u"PACK_RECEIVED", 420}, {u"PACK_SENT", 480}, {u"PACKET_ERRORS", 0},  {u"TIMETICKS", 31250},
        {u"TOTAL_ERRORS", 0},  {u"TOTAL_READ", 900}, {u"TOTAL_WRITE", 300}, {u"MAX_PRECISION", 38},
    };
    for (const auto &[name, value] : counters)
        if (n == name)
            return integer(value, name == std::u16string_view(u"MAX_PRECISION") ? ColumnType::TinyInt : ColumnType::Int);
    return std::nullopt;
}

} // namespace

std::pair<Value, ColumnType> SessionEnvironment::systemVariable(const std::u16string &n)
{
    const Profile &p = m_state.profile;
    if (n == u"VERSION")
        return text(m_state.versionText, std::max<int>(256, static_cast<int>(m_state.versionText.size())));
    if (n == u"SPID")
        return integer(m_session.spid, ColumnType::SmallInt);
    if (n == u"TRANCOUNT")
        return integer(m_session.trancount);
    if (n == u"ROWCOUNT")
        return integer(m_session.lastRowCount);
    if (n == u"ERROR")
        return integer(m_session.lastError);
    if (n == u"SERVERNAME")
        return text(m_state.serverName, 128);
    if (n == u"SERVICENAME")
        return text(u"MSSQLSERVER", 128);
    if (n == u"LANGUAGE")
        return text(u"us_english", 128);
    if (n == u"LANGID")
        return integer(0, ColumnType::SmallInt);
    if (n == u"MAX_CONNECTIONS")
        return integer(32767);
    if (n == u"LOCK_TIMEOUT")
        return integer(m_session.lockTimeoutMs);
    if (n == u"TEXTSIZE")
        return integer(m_session.textsize);
    if (n == u"DATEFIRST")
        return integer(m_session.dateFirst, ColumnType::TinyInt);
    if (n == u"OPTIONS")
        return integer(m_session.options);
    if (n == u"NESTLEVEL")
        return integer(m_session.running ? static_cast<int64_t>(m_session.running->frames.size()) - 1 : 0);
    if (n == u"PROCID" || n == u"FETCH_STATUS" || n == u"CURSOR_ROWS")
        return integer(n == u"FETCH_STATUS" ? -1 : 0);
    if (n == u"IDENTITY")
        return std::make_pair(Value(), ColumnType{ColumnType::Decimal, 0, true, 38, 0});
    if (n == u"DBTS")
        return std::make_pair(Value(SharedBytes{0, 0, 0, 0, 0, 0, 0x07, 0xD1}), ColumnType{ColumnType::VarBinary, 8, false});
    if (n == u"REMSERVER")
        return std::make_pair(Value(), ColumnType{ColumnType::NVarChar, 128, true});
    if (n == u"MICROSOFTVERSION")
        return integer((int64_t(p.versionMajor) << 24) | (int64_t(p.versionMinor) << 16) | p.versionBuild);
    if (auto counter = statistic(n))
        return *counter;
    throw SqlError(msg::mustDeclareVariable(u"@@" + n), SqlError::Batch);
}

std::optional<int64_t> SessionEnvironment::sessionOption(const std::u16string &n)
{
    static const std::pair<const char16_t *, uint32_t> bits[] = {
        {u"ANSI_NULLS", 32},  {u"ANSI_PADDING", 16},           {u"ANSI_WARNINGS", 8},      {u"ARITHABORT", 64},
        {u"CONCAT_NULL_YIELDS_NULL", 4096}, {u"NUMERIC_ROUNDABORT", 8192}, {u"QUOTED_IDENTIFIER", 256},
    };
    for (const auto &[name, bit] : bits)
        if (n == name)
            return (m_session.options & bit) ? 1 : 0;
    return std::nullopt;
}

std::optional<std::u16string> SessionEnvironment::databaseName(int64_t dbid)
{
    if (const Database *d = m_state.catalog.database(static_cast<int>(dbid)); d && dbid == d->dbid)
        return d->name;
    return std::nullopt;
}

std::optional<int> SessionEnvironment::databaseId(const std::u16string &name)
{
    if (const Database *d = m_state.catalog.database(std::u16string_view(name)))
        return d->dbid;
    return std::nullopt;
}

ResolvedTable SessionEnvironment::resolveTable(const ObjectName &name)
{
    ResolvedTable r = resolve(name);
    // The lock view shows every session's locks, the page view any database's pages: a login needs
    // VIEW SERVER STATE to read them. Naming them elsewhere (OBJECT_ID) needs no permission, so the
    // check sits here and not in resolve().
    if (r.kind == ResolvedTable::System && (r.system == SystemTable::DmTranLocks || r.system == SystemTable::DmDbPageInfo)
        && !m_session.viewServerState)
        throw SqlError({msg::serverPermissionDenied(u"VIEW SERVER STATE")}, msg::noPermissionForAction());
    return r;
}

ResolvedTable SessionEnvironment::resolve(const ObjectName &name)
{
    const auto invalid = [&]() { return SqlError(msg::invalidObject(name.written()), SqlError::Batch); };
    if (name.parts.size() == 4 && !name.parts[0].empty())
        throw invalid();
    int dbid = m_session.dbid;
    const std::u16string dbName = name.database();
    if (!dbName.empty()) {
        const Database *d = m_state.catalog.database(std::u16string_view(dbName));
        if (!d) {
            if (m_state.profile.modernMessages)
                throw SqlError(msg::noSuchDatabase(dbName, true), SqlError::Batch);
            throw invalid();
        }
        if (d->offline)
            throw SqlError(msg::error(942, 14, 4, u"Database '" + d->name + u"' cannot be opened because it is offline."),
                           SqlError::Batch);
        dbid = d->dbid;
    }
    const std::u16string schema = name.schema();
    ResolvedTable r;
    r.dbid = dbid;
    if (const auto system = findSystemTable(m_state.profile, schema, name.object(), dbid == 1)) {
        r.kind = ResolvedTable::System;
        r.system = *system;
        r.name = name.object();
        r.columns = systemTableColumns(*system, m_state.profile);
        r.objectId = systemTableObjectId(*system);
        return r;
    }
    if (!schema.empty() && !equalsNoCase(schema, u"dbo"))
        throw invalid();
    UserTable *t = m_state.catalog.table(dbid, name.object());
    if (!t)
        throw invalid();
    r.kind = ResolvedTable::User;
    r.name = t->name;
    r.objectId = t->objectId;
    r.columns = t->columns;
    return r;
}

std::vector<Row> SessionEnvironment::readTable(const ResolvedTable &table, size_t rowCapacity)
{
    if (table.kind == ResolvedTable::System) {
        const ServerState view{m_state.profile, m_state.processes, m_state.locks, m_state.catalog,
                               std::chrono::steady_clock::now(), table.dbid, rowCapacity, &table.args};
        return readSystemTable(table.system, view).rows;
    }
    std::vector<Row> rows;
    if (const UserTable *t = m_state.catalog.tableById(table.dbid, table.objectId)) {
        rows.reserve(t->rows.size());
        for (const Row &stored : t->rows) {
            Row &row = rows.emplace_back();
            row.reserve(std::max(rowCapacity, stored.size()));
            row.insert(row.end(), stored.begin(), stored.end());
        }
    }
    return rows;
}

std::optional<int32_t> SessionEnvironment::objectId(const std::u16string &text)
{
    try {
        const std::vector<Token> tokens = tokenize(text);
        ObjectName name;
        bool expectName = true;
        for (const Token &t : tokens) {
            if (t.kind == Token::End)
                break;
            if (t.isSymbol(u".")) {
                if (expectName)
                    name.parts.emplace_back();
                expectName = true;
                continue;
            }
            if (!t.isName() || !expectName)
                return std::nullopt;
            name.parts.push_back(t.text);
            expectName = false;
        }
        if (name.parts.empty() || name.parts.size() > 4)
            return std::nullopt;
        return resolve(name).objectId;
    } catch (const SqlError &) {
        return std::nullopt;
    }
}

std::optional<std::pair<std::u16string, std::u16string>> SessionEnvironment::objectNames(int dbid, int32_t id)
{
    if (const auto o = m_state.catalog.object(dbid, id))
        return std::make_pair(o->owner, o->name);
    return std::nullopt;
}

std::optional<std::pair<Value, ColumnType>> SessionEnvironment::variable(const std::u16string &name)
{
    const auto it = m_session.variables.find(upper(name));
    if (it == m_session.variables.end())
        return std::nullopt;
    return std::make_pair(it->second.value, it->second.type);
}

} // namespace sim
