// The select list over the rows of its source: columns named more than once, computed items
// between plain ones, hidden sort keys, groups, and lists narrower and wider than the source.
// Plain columns are taken from the source row itself where the list allows it, so every shape
// of list must still give each item its own value.

#include "EngineFixture.h"

#include <string>
#include <vector>

using namespace simtest;

namespace {

// Every value of a result as text, row by row.
std::vector<std::u16string> textOf(const sim::ResultSet &rs)
{
    std::vector<std::u16string> out;
    for (const auto &row : rs.rows) {
        std::u16string line;
        for (const auto &v : row)
            line += (isNull(v) ? u"<null>" : sim::toText(v)) + u"|";
        out.push_back(line);
    }
    return out;
}

} // namespace

TEST(SelectList, EveryShapeOfListGivesEachItemItsOwnValue)
{
    EngineHarness h;
    const int32_t spid = h.connect();
    const std::u16string source = u"(select au_id as a, au_lname as b, len(au_fname) as c, zip as d, state as e "
                                   u"from pubs..authors) t ";
    // The source's rows as they are, each value as text: what every list must pick from.
    const std::vector<std::u16string> plain = textOf(h.query(spid, u"select a, b, c, d, e from " + source + u"order by a"));
    ASSERT_GE(plain.size(), 3u);
    std::vector<std::vector<std::u16string>> base;
    for (const auto &line : plain) {
        std::vector<std::u16string> cells;
        for (size_t at = 0, bar; (bar = line.find(u'|', at)) != std::u16string::npos; at = bar + 1)
            cells.push_back(line.substr(at, bar - at));
        base.push_back(cells);
    }
    enum : int { A, B, C, D, E };
    struct Case
    {
        std::u16string list;                // ordered by a unless it says otherwise
        std::vector<std::u16string> items;  // a column of the source by its letter, or a constant
        bool descending = false;
    };
    const std::vector<Case> cases = {
        {u"select a, b, c, d, e", {u"a", u"b", u"c", u"d", u"e"}},
        // Each column from its own place or one before it, computed items between.
        {u"select a, 'k' as k, b, c, 'z' as z, e", {u"a", u"=k", u"b", u"c", u"=z", u"e"}},
        // A column twice: the first a copy, the last the value itself.
        {u"select a, a as a2, c, c as c2, e, e as e2", {u"a", u"a", u"c", u"c", u"e", u"e"}},
        // Narrower than the source, sorted on a key it does not show.
        {u"select b, d", {u"b", u"d"}},
        {u"select c, e", {u"c", u"e"}, true},
        // Out of order and backwards.
        {u"select e, d, c, b, a", {u"e", u"d", u"c", u"b", u"a"}},
        {u"select c, a, 'k' as k, e", {u"c", u"a", u"=k", u"e"}},
        // Wider than the source.
        {u"select a, 'x' as x, 'y' as y, b, c, d, e", {u"a", u"=x", u"=y", u"b", u"c", u"d", u"e"}},
        // Groups of one row: the group's row is the source.
        {u"select a, count(*) as n, b, d", {u"a", u"=1", u"b", u"d"}},
    };
    for (const Case &c : cases) {
        const bool grouped = c.list.find(u"count(") != std::u16string::npos;
        const std::u16string sql = c.list + u" from " + source + (grouped ? u"group by a, b, d " : u"")
            + (c.descending ? u"order by a desc" : u"order by a");
        std::vector<std::u16string> expected;
        for (size_t r = 0; r < base.size(); ++r) {
            const auto &row = base[c.descending ? base.size() - 1 - r : r];
            std::u16string line;
            for (const std::u16string &item : c.items)
                line += (item[0] == u'=' ? item.substr(1) : row[size_t(item[0] - u'a')]) + u"|";
            expected.push_back(line);
        }
        EXPECT_EQ(textOf(h.query(spid, sql)), expected) << sim::toUtf8(sql);
    }
    const sim::ResultSet total = h.query(spid, u"select count(*) as n, max(a) as m from " + source);
    EXPECT_EQ(textOf(total), std::vector<std::u16string>{sim::toUtf16(std::to_string(base.size())) + u"|" + base.back()[A] + u"|"});
}
