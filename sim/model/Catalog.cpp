#include "sim/model/Catalog.h"

#include "sim/engine/DateTime.h"
#include "sim/engine/Text.h"

namespace sim {

Catalog Catalog::standard()
{
    Catalog c;
    const DateTimeValue installed = makeDateTime(2005, 5, 3, 23, 18, 38);
    const DateTimeValue tempdb = DateTimeValue::now();
    c.m_databases.push_back(Database{1, u"master", installed, {}});
    c.m_databases.push_back(Database{2, u"tempdb", tempdb, {}});
    c.m_databases.push_back(Database{3, u"model", installed, {}});
    c.m_databases.push_back(Database{4, u"msdb", installed, {}});
    c.m_databases.push_back(Database{5, u"pubs", installed, pubsTables()});
    return c;
}

const Database *Catalog::database(int dbid) const
{
    for (const Database &d : m_databases) {
        if (d.dbid == dbid)
            return &d;
    }
    return nullptr;
}

const Database *Catalog::database(std::u16string_view name) const
{
    for (const Database &d : m_databases) {
        if (equalsNoCase(d.name, name))
            return &d;
    }
    return nullptr;
}

UserTable *Catalog::table(int dbid, std::u16string_view name)
{
    for (Database &d : m_databases) {
        if (d.dbid != dbid)
            continue;
        for (UserTable &t : d.tables) {
            if (equalsNoCase(t.name, name))
                return &t;
        }
    }
    return nullptr;
}

UserTable *Catalog::tableById(int dbid, int32_t objectId)
{
    for (Database &d : m_databases) {
        if (d.dbid != dbid)
            continue;
        for (UserTable &t : d.tables) {
            if (t.objectId == objectId)
                return &t;
        }
    }
    return nullptr;
}

} // namespace sim
