#pragma once

// The databases of the simulated server and the user tables in them.

#include "sim/values/Value.h"

#include <optional>
#include <string>
#include <utility>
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

// An index of an object (0: the heap of a table without a clustered index), the pages of file 1
// that belong to it, and its hobt (0: made from the object and index, see StoredIndex::hobt).
struct IndexEntry
{
    int indexId = 0;
    std::u16string name;
    std::vector<int32_t> pages;
    int64_t hobtId = 0;
};

// An object of a database that holds no rows here: a scenario names it so that wait resources and
// locks on it resolve to a name, as they do on a real server.
struct NamedObject
{
    int dbid = 0;
    int32_t id = 0;
    std::u16string name;
    std::u16string owner = u"dbo";
    std::vector<IndexEntry> indexes; // none: a heap
};

// One index as the catalog views and sysindexes show it.
struct StoredIndex
{
    int32_t objectId = 0;
    IndexEntry index;
    // The hobt id (and partition id: one partition each) that KEY and HOBT wait resources name:
    // 72057594037927936 + (object id << 16) + index id, unless the scenario gave one.
    int64_t hobt() const;
};

// One row of a database's sysobjects: what OBJECT_NAME, OBJECT_SCHEMA_NAME and the catalog read.
struct ObjectEntry
{
    int32_t id = 0;
    std::u16string name;
    int uid = 1;
    std::u16string owner;
};

struct Database
{
    int dbid = 0;
    std::u16string name;
    DateTimeValue created;
    std::vector<UserTable> tables;
    bool offline = false; // listed, but nothing in it can be read (error 942)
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

    // Objects named by a scenario; a database that does not exist takes none.
    void addObject(const NamedObject &object);
    // The user objects of a database, its tables first, in id order within each kind; owners other
    // than dbo get user ids from 5 up, in the order they first appear.
    std::vector<ObjectEntry> objects(int dbid) const;
    // The database's users: dbo 1, guest 2, then the owners of named objects.
    std::vector<std::pair<int, std::u16string>> users(int dbid) const;
    std::optional<ObjectEntry> object(int dbid, int32_t id) const;

    // CatalogStorage.cpp: databases a scenario adds (a dbid or name taken already is refused),
    // the indexes of every object of a database (pubs' own and those a scenario names), and the
    // index a page of it belongs to.
    bool addDatabase(int dbid, const std::u16string &name, bool offline = false);
    std::vector<StoredIndex> indexes(int dbid) const;
    std::optional<StoredIndex> pageOwner(int dbid, int file, int32_t page) const;

private:
    std::vector<Database> m_databases;
    std::vector<NamedObject> m_objects;
};

// The sample tables of pubs: authors, titles, sales.
std::vector<UserTable> pubsTables();

} // namespace sim
