#pragma once

// The databases of the simulated server and the user tables in them.

#include "sim/engine/Engine.h"

#include <string>
#include <vector>

namespace sim {

struct UserTable
{
    std::u16string name;
    int dbid = 0;
    int32_t objectId = 0;
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

struct Database
{
    int dbid = 0;
    std::u16string name;
    DateTimeValue created;
    std::vector<UserTable> tables;
};

class Catalog
{
public:
    // master 1, tempdb 2, model 3, msdb 4, pubs 5 with its sample tables.
    static Catalog standard();

    const Database *database(int dbid) const;
    const Database *database(std::u16string_view name) const; // case-blind
    UserTable *table(int dbid, std::u16string_view name);
    UserTable *tableById(int dbid, int32_t objectId);
    const std::vector<Database> &databases() const { return m_databases; }

private:
    std::vector<Database> m_databases;
};

// The sample tables of pubs: authors, titles, sales.
std::vector<UserTable> pubsTables();

} // namespace sim
