// GROUP BY over plain columns: the groups, their order and their aggregates, whichever key columns
// tell the rows apart (the index hashes the integer and datetime keys first and falls back to
// every key where those keep too few groups apart).

#include "EngineFixture.h"

#include <map>
#include <string>
#include <vector>

using namespace simtest;

namespace {

// The key of every input row as text, in the order of the rows.
std::vector<std::u16string> keysOf(const sim::ResultSet &rs, size_t keyColumns)
{
    std::vector<std::u16string> keys;
    for (const auto &row : rs.rows) {
        std::u16string key;
        for (size_t c = 0; c < keyColumns; ++c) {
            // Datetimes by their whole value: their text shows minutes only.
            if (const auto *d = std::get_if<sim::DateTimeValue>(&row[c]))
                key += sim::numberText(d->days) + u":" + sim::numberText(d->ticks);
            else
                key += isNull(row[c]) ? u"<null>" : sim::upper(sim::trimRight(sim::toText(row[c])));
            key += u"|";
        }
        keys.push_back(key);
    }
    return keys;
}

} // namespace

TEST(Grouping, GroupsInTheOrderTheyFirstAppearWithTheirCounts)
{
    sim::EngineConfig config = EngineHarness::defaultConfig("");
    config.generate = 3000;
    EngineHarness h(config);
    const int32_t me = h.connect();
    struct Case
    {
        const char16_t *keys;
        const char *why;
    };
    const Case cases[] = {
        {u"uid, hostname", "one integer key with a single value: the texts must tell the groups apart"},
        {u"dbid, uid, program_name, loginame", "integer keys with few values, two texts"},
        {u"spid, ecid, hostname", "integer keys that tell every row apart"},
        {u"hostname, cmd", "texts only"},
        {u"login_time, status", "a datetime and a text"},
        {u"blocked", "one integer key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const std::u16string keys = c.keys;
        const size_t width = size_t(std::count(keys.begin(), keys.end(), u',')) + 1;
        const sim::ResultSet rows = h.query(me, u"select " + keys + u" from sysprocesses");
        const sim::ResultSet groups = h.query(me, u"select " + keys + u", count(*) as n from sysprocesses group by " + keys);
        std::map<std::u16string, int64_t> counted;
        std::vector<std::u16string> firstSeen;
        for (const std::u16string &k : keysOf(rows, width)) {
            if (counted[k]++ == 0)
                firstSeen.push_back(k);
        }
        ASSERT_EQ(keysOf(groups, width), firstSeen);
        for (size_t i = 0; i < groups.rows.size(); ++i)
            EXPECT_EQ(intAt(groups, i, "n"), counted[firstSeen[i]]) << i;
    }
}
