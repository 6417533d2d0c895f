#pragma once

// The system tables the simulator serves: their columns, as the real server defines them, and
// their rows, read from the process table, the lock table and the catalog when a statement runs.
// Fixed-width text and binary values are kept without their padding; results pad them.

#include "sim/model/Catalog.h"
#include "sim/model/LockTable.h"
#include "sim/model/ProcessTable.h"
#include "sim/model/Profile.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class SystemTable {
    SysProcesses, // master..sysprocesses
    SysLocks,     // master..syslocks (SQL Server 2000)
    DmTranLocks,  // sys.dm_tran_locks (later servers)
    SysDatabases, // master..sysdatabases
    Databases,    // sys.databases (later servers)
    SysObjects,   // <db>..sysobjects, in every database
    SysUsers,     // <db>..sysusers, in every database
    SysIndexes,   // <db>..sysindexes, in every database (StorageTables.cpp, as the five below)
    Objects,      // <db>.sys.objects (later servers)
    Schemas,      // <db>.sys.schemas (later servers)
    Indexes,      // <db>.sys.indexes (later servers)
    Partitions,   // <db>.sys.partitions (later servers)
    DmDbPageInfo, // sys.dm_db_page_info(database_id, file_id, page_id, mode) (SQL Server 2019): a function
};

struct SystemTableRows
{
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

// Which system table a name stands for, given the profile and whether it is read in master.
// schema: empty, "dbo" or "sys" as written.
std::optional<SystemTable> findSystemTable(const Profile &profile, const std::u16string &schema,
                                           const std::u16string &name, bool inMaster);

std::vector<Column> systemTableColumns(SystemTable table, const Profile &profile);

struct ServerState
{
    const Profile &profile;
    const ProcessTable &processes;
    const LockTable &locks;
    const Catalog &catalog;
    std::chrono::steady_clock::time_point now;
    int dbid = 1; // the database whose own tables (sysobjects, sysusers) are read
    size_t rowCapacity = 0; // values each process row has room for (a join appends to it)
    const std::vector<Value> *args = nullptr; // a table function's arguments
};

SystemTableRows readSystemTable(SystemTable table, const ServerState &state);

// Whether the table is a function that is named with its arguments, as sys.dm_db_page_info(...).
bool isTableFunction(SystemTable table);

// The object id the system tables themselves carry (for OBJECT_ID and lock rows).
int32_t systemTableObjectId(SystemTable table);

} // namespace sim
