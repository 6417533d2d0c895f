#include "sim/model/Catalog.h"

#include "sim/values/DateTime.h"
#include "sim/text/Text.h"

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

void Catalog::addObject(const NamedObject &object)
{
    if (database(object.dbid))
        m_objects.push_back(object);
}

std::vector<std::pair<int, std::u16string>> Catalog::users(int dbid) const
{
    std::vector<std::pair<int, std::u16string>> out = {{1, u"dbo"}, {2, u"guest"}};
    for (const NamedObject &o : m_objects) {
        if (o.dbid != dbid)
            continue;
        bool known = false;
        for (const auto &u : out)
            known = known || equalsNoCase(u.second, o.owner);
        if (!known)
            out.emplace_back(static_cast<int>(out.size()) + 3, o.owner);
    }
    return out;
}

std::vector<ObjectEntry> Catalog::objects(int dbid) const
{
    std::vector<ObjectEntry> out;
    const Database *d = database(dbid);
    if (!d)
        return out;
    for (const UserTable &t : d->tables)
        out.push_back(ObjectEntry{t.objectId, t.name, 1, u"dbo"});
    const auto owners = users(dbid);
    for (const NamedObject &o : m_objects) {
        if (o.dbid != dbid)
            continue;
        int uid = 1;
        for (const auto &u : owners) {
            if (equalsNoCase(u.second, o.owner))
                uid = u.first;
        }
        out.push_back(ObjectEntry{o.id, o.name, uid, o.owner});
    }
    return out;
}

std::optional<ObjectEntry> Catalog::object(int dbid, int32_t id) const
{
    for (const ObjectEntry &e : objects(dbid)) {
        if (e.id == id)
            return e;
    }
    return std::nullopt;
}

} // namespace sim
