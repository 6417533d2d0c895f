// Statements nested deeper than the server allows get error 191 and cost only their batch; the
// session goes on. Every case here is far past the limit, in a shape that once went by recursion.

#include "EngineFixture.h"

#include <functional>

using namespace simtest;

namespace {

std::u16string repeat(const std::u16string &s, int n)
{
    std::u16string out;
    out.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

struct DeepCase
{
    const char *name;
    std::function<std::u16string(int)> make; // a statement nested n deep
};

const DeepCase deepCases[] = {
    {"parentheses", [](int n) { return u"select " + repeat(u"(", n) + u"1" + repeat(u")", n); }},
    {"not", [](int n) { return u"select 1 where " + repeat(u"not ", n) + u"1 = 1"; }},
    {"unary minus", [](int n) { return u"select " + repeat(u"- ", n) + u"1"; }},
    {"subqueries", [](int n) { return u"select " + repeat(u"(select ", n) + u"1" + repeat(u")", n); }},
    {"case", [](int n) { return u"select " + repeat(u"case when 1 = 1 then ", n) + u"1" + repeat(u" end", n); }},
    {"function calls", [](int n) { return u"select " + repeat(u"IsNull(", n) + u"1" + repeat(u", 0)", n); }},
    {"exists", [](int n) { return u"select 1 where " + repeat(u"exists (select 1 where ", n) + u"1 = 1" + repeat(u")", n); }},
    {"derived tables", [](int n) { return u"select * from " + repeat(u"(select * from ", n) + u"pubs..authors" + repeat(u") d", n); }},
    {"parenthesized joins", [](int n) { return u"select * from " + repeat(u"(", n) + u"pubs..authors" + repeat(u")", n); }},
    {"begin end", [](int n) { return repeat(u"begin ", n) + u"select 1" + repeat(u" end", n); }},
    // Chains are built in loops: their trees are deep although the parser never recursed.
    {"plus chain", [](int n) { return u"select 1" + repeat(u" + 1", n); }},
    {"or chain", [](int n) { return u"select 1 where 1 = 0" + repeat(u" or 1 = 0", n); }},
    {"and chain", [](int n) { return u"select 1 where 1 = 1" + repeat(u" and 1 = 1", n); }},
    {"join chain", [](int n) { return u"select count(*) from pubs..authors a0" + repeat(u" cross join pubs..authors", n); }},
    // Chains within nesting multiply: each level alone is short, the tree is not.
    {"chains in parentheses",
     [](int n) { return u"select " + repeat(u"(", n / 40) + u"1" + repeat(repeat(u" + 1", 40) + u")", n / 40); }},
    {"chains in subqueries",
     [](int n) { return u"select " + repeat(u"(select ", n / 40) + u"1" + repeat(repeat(u" + 1", 40) + u")", n / 40); }},
};

} // namespace

TEST(Nesting, DeepStatementsGetError191AndTheSessionGoesOn)
{
    EngineHarness h;
    const int32_t me = h.connect();
    for (const DeepCase &c : deepCases) {
        for (int n : {3000, 30000}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(n));
            const sim::BatchOutcome o = h.run(me, c.make(n) + u"\nselect 2");
            const sim::ServerMessage *e = firstError(o);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->number, 191);
            EXPECT_EQ(e->severity, 15);
            EXPECT_EQ(e->text, u"Some part of your SQL statement is nested too deeply. Rewrite the query or break "
                               u"it up into smaller queries.");
            // The whole batch fails, as a compile error does: the second statement never ran.
            ASSERT_EQ(o.statements.size(), 1u);
            EXPECT_FALSE(o.statements[0].result);
        }
    }
    EXPECT_EQ(intAt(h.query(me, u"select 7 as x"), 0, "x"), 7);
}

TEST(Nesting, StatementsWithinTheLimitRun)
{
    EngineHarness h;
    const int32_t me = h.connect();
    struct Case
    {
        const char *name;
        std::u16string sql;
        int64_t expected;
    };
    const Case cases[] = {
        {"parentheses", u"select " + repeat(u"(", 200) + u"1" + repeat(u")", 200) + u" as x", 1},
        {"subqueries", u"select " + repeat(u"(select ", 100) + u"1" + repeat(u")", 100) + u" as x", 1},
        {"plus chain", u"select 1" + repeat(u" + 1", 500) + u" as x", 501},
        {"not", u"select count(*) as x from pubs..authors where " + repeat(u"not ", 100) + u"1 = 1", 6},
        {"case", u"select " + repeat(u"case when 1 = 1 then ", 100) + u"5" + repeat(u" end", 100) + u" as x", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const sim::BatchOutcome o = h.run(me, c.sql);
        ASSERT_EQ(firstError(o), nullptr) << sim::toUtf8(firstError(o)->text);
        EXPECT_EQ(intAt(*o.statements.at(0).result, 0, "x"), c.expected);
    }
}
