#pragma once

// The system tables that say where objects keep their rows: sysindexes, and on later servers the
// catalog views sys.objects, sys.schemas, sys.indexes and sys.partitions and the function
// sys.dm_db_page_info. What a client reads to name the object of a KEY, HOBT, PAGE or RID wait.

#include "sim/model/SystemTables.h"

namespace sim {

// One of these tables by name, or nothing. sysSchema: the name was written with "sys.".
std::optional<SystemTable> findStorageTable(const Profile &profile, bool sysSchema, const std::u16string &name);
std::vector<Column> storageTableColumns(SystemTable table);
std::vector<std::vector<Value>> storageTableRows(SystemTable table, const ServerState &state);
int32_t storageTableObjectId(SystemTable table);

} // namespace sim
