// Where the simulated objects keep their rows: the indexes of pubs' tables and of the objects a
// scenario names, their hobts and the pages of file 1 that belong to them. Only what naming a
// wait resource needs: which object and index a hobt id or a page is part of.

#include "sim/model/Catalog.h"

#include "sim/values/DateTime.h"

namespace sim {

namespace {

struct PubsIndex
{
    int32_t objectId;
    int indexId;
    const char16_t *name;
    std::vector<int32_t> pages;
};

// pubs' indexes as the sample database creates them; the pages are the simulator's own choice.
const std::vector<PubsIndex> &pubsIndexes()
{
    static const std::vector<PubsIndex> indexes = {
        {1977058079, 1, u"UPKCL_auidind", {144, 145}},    {1977058079, 2, u"aunmind", {146}},
        {2121058592, 1, u"UPKCL_titleidind", {150, 151}}, {2121058592, 2, u"titleind", {152}},
        {53575229, 1, u"UPKCL_sales", {160}},             {53575229, 2, u"titleidind", {161}},
    };
    return indexes;
}

} // namespace

int64_t StoredIndex::hobt() const
{
    if (index.hobtId != 0)
        return index.hobtId;
    return 72057594037927936LL + (int64_t(uint32_t(objectId)) << 16) + index.indexId;
}

bool Catalog::addDatabase(int dbid, const std::u16string &name, bool offline)
{
    if (database(dbid) || database(std::u16string_view(name)))
        return false;
    m_databases.push_back(Database{dbid, name, DateTimeValue::now(), {}, offline});
    return true;
}

std::vector<StoredIndex> Catalog::indexes(int dbid) const
{
    std::vector<StoredIndex> out;
    if (dbid == 5) {
        for (const PubsIndex &i : pubsIndexes())
            out.push_back(StoredIndex{i.objectId, IndexEntry{i.indexId, i.name, i.pages, 0}});
    }
    for (const NamedObject &o : m_objects) {
        if (o.dbid != dbid)
            continue;
        if (o.indexes.empty())
            out.push_back(StoredIndex{o.id, IndexEntry{}});
        for (const IndexEntry &i : o.indexes)
            out.push_back(StoredIndex{o.id, i});
    }
    return out;
}

std::optional<StoredIndex> Catalog::pageOwner(int dbid, int file, int32_t page) const
{
    if (file != 1)
        return std::nullopt;
    for (const StoredIndex &i : indexes(dbid)) {
        for (int32_t p : i.index.pages) {
            if (p == page)
                return i;
        }
    }
    return std::nullopt;
}

} // namespace sim
