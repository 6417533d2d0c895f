#include "sim/model/StorageTables.h"

#include "sim/text/Text.h"

namespace sim {

namespace {

Column column(const char *name, ColumnType::Kind kind, int length = 0, bool nullable = false)
{
    return Column{name, ColumnType{kind, length, nullable}};
}

Value num(int64_t n)
{
    return n;
}

Value text(const std::u16string &s)
{
    return s;
}

const Value null{};

std::vector<Column> sysindexes()
{
    using K = ColumnType;
    return {column("id", K::Int), column("indid", K::SmallInt), column("name", K::NVarChar, 128, true), column("rows", K::Int)};
}

std::vector<Column> objects()
{
    using K = ColumnType;
    return {column("name", K::NVarChar, 128), column("object_id", K::Int), column("principal_id", K::Int, 0, true),
            column("schema_id", K::Int), column("parent_object_id", K::Int), column("type", K::NChar, 2),
            column("type_desc", K::NVarChar, 60, true), column("create_date", K::DateTime)};
}

std::vector<Column> schemas()
{
    using K = ColumnType;
    return {column("name", K::NVarChar, 128), column("schema_id", K::Int), column("principal_id", K::Int, 0, true)};
}

std::vector<Column> indexes()
{
    using K = ColumnType;
    return {column("object_id", K::Int), column("name", K::NVarChar, 128, true), column("index_id", K::Int),
            column("type", K::SmallInt), column("type_desc", K::NVarChar, 60, true)};
}

std::vector<Column> partitions()
{
    using K = ColumnType;
    return {column("partition_id", K::BigInt), column("object_id", K::Int), column("index_id", K::Int),
            column("partition_number", K::Int), column("hobt_id", K::BigInt), column("rows", K::BigInt, 0, true)};
}

std::vector<Column> pageInfo()
{
    using K = ColumnType;
    return {column("database_id", K::Int), column("file_id", K::Int), column("page_id", K::Int),
            column("page_type_desc", K::NVarChar, 64, true), column("object_id", K::Int, 0, true),
            column("index_id", K::Int, 0, true), column("partition_id", K::BigInt, 0, true)};
}

const char16_t *indexType(int indexId)
{
    return indexId == 0 ? u"HEAP" : indexId == 1 ? u"CLUSTERED" : u"NONCLUSTERED";
}

std::vector<std::vector<Value>> indexRows(const ServerState &s, bool modern)
{
    std::vector<std::vector<Value>> rows;
    for (const StoredIndex &i : s.catalog.indexes(s.dbid)) {
        // A heap has no name of its own: the later views leave it null, sysindexes shows the table's.
        Value name = text(i.index.name);
        if (i.index.indexId == 0) {
            const auto o = s.catalog.object(s.dbid, i.objectId);
            name = modern || !o ? null : text(o->name);
        }
        if (modern)
            rows.push_back({num(i.objectId), name, num(i.index.indexId), num(i.index.indexId > 1 ? 2 : i.index.indexId),
                            text(indexType(i.index.indexId))});
        else
            rows.push_back({num(i.objectId), num(i.index.indexId), name, num(0)});
    }
    return rows;
}

std::vector<std::vector<Value>> partitionRows(const ServerState &s)
{
    std::vector<std::vector<Value>> rows;
    for (const StoredIndex &i : s.catalog.indexes(s.dbid))
        rows.push_back({num(i.hobt()), num(i.objectId), num(i.index.indexId), num(1), num(i.hobt()), num(0)});
    return rows;
}

std::vector<std::vector<Value>> objectRows(const ServerState &s)
{
    std::vector<std::vector<Value>> rows;
    const Database *d = s.catalog.database(s.dbid);
    const DateTimeValue created = d ? d->created : DateTimeValue{};
    for (const ObjectEntry &o : s.catalog.objects(s.dbid))
        rows.push_back({text(o.name), num(o.id), null, num(o.uid), num(0), text(u"U"), text(u"USER_TABLE"), created});
    return rows;
}

std::vector<std::vector<Value>> schemaRows(const ServerState &s)
{
    std::vector<std::vector<Value>> rows;
    for (const auto &[uid, name] : s.catalog.users(s.dbid))
        rows.push_back({text(name), num(uid), num(uid)});
    return rows;
}

int64_t argument(const ServerState &s, size_t at)
{
    if (!s.args || at >= s.args->size())
        return -1;
    const auto *n = std::get_if<int64_t>(&(*s.args)[at]);
    return n ? *n : -1;
}

// One row for a page that belongs to an index, none for any other.
std::vector<std::vector<Value>> pageInfoRows(const ServerState &s)
{
    const int64_t dbid = argument(s, 0), file = argument(s, 1), page = argument(s, 2);
    std::vector<std::vector<Value>> rows;
    if (dbid < 1 || dbid > 32767 || file < 1 || page < 0 || page > INT32_MAX)
        return rows;
    const auto owner = s.catalog.pageOwner(int(dbid), int(file), int32_t(page));
    if (!owner)
        return rows;
    rows.push_back({num(dbid), num(file), num(page), text(owner->index.indexId <= 1 ? u"DATA_PAGE" : u"INDEX_PAGE"),
                    num(owner->objectId), num(owner->index.indexId), num(owner->hobt())});
    return rows;
}

} // namespace

std::optional<SystemTable> findStorageTable(const Profile &profile, bool sysSchema, const std::u16string &name)
{
    if (!sysSchema)
        return equalsNoCase(name, u"sysindexes") ? std::optional<SystemTable>(SystemTable::SysIndexes) : std::nullopt;
    if (!profile.catalogViewsEverywhere)
        return std::nullopt;
    if (equalsNoCase(name, u"objects"))
        return SystemTable::Objects;
    if (equalsNoCase(name, u"schemas"))
        return SystemTable::Schemas;
    if (equalsNoCase(name, u"indexes"))
        return SystemTable::Indexes;
    if (equalsNoCase(name, u"partitions"))
        return SystemTable::Partitions;
    if (equalsNoCase(name, u"dm_db_page_info") && profile.versionMajor >= 15)
        return SystemTable::DmDbPageInfo;
    return std::nullopt;
}

std::vector<Column> storageTableColumns(SystemTable table)
{
    switch (table) {
    case SystemTable::SysIndexes: return sysindexes();
    case SystemTable::Objects: return objects();
    case SystemTable::Schemas: return schemas();
    case SystemTable::Indexes: return indexes();
    case SystemTable::Partitions: return partitions();
    case SystemTable::DmDbPageInfo: return pageInfo();
    default: return {};
    }
}

std::vector<std::vector<Value>> storageTableRows(SystemTable table, const ServerState &state)
{
    switch (table) {
    case SystemTable::SysIndexes: return indexRows(state, false);
    case SystemTable::Objects: return objectRows(state);
    case SystemTable::Schemas: return schemaRows(state);
    case SystemTable::Indexes: return indexRows(state, true);
    case SystemTable::Partitions: return partitionRows(state);
    case SystemTable::DmDbPageInfo: return pageInfoRows(state);
    default: return {};
    }
}

int32_t storageTableObjectId(SystemTable table)
{
    switch (table) {
    case SystemTable::SysIndexes: return 2;
    case SystemTable::Objects: return -385;
    case SystemTable::Schemas: return -394;
    case SystemTable::Indexes: return -397;
    case SystemTable::Partitions: return -401;
    case SystemTable::DmDbPageInfo: return -1005;
    default: return 0;
    }
}

bool isTableFunction(SystemTable table)
{
    return table == SystemTable::DmDbPageInfo;
}

} // namespace sim
