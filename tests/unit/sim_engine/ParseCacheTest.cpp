// Batches parsed once and kept by their exact text: the same answers as a fresh parse, whatever
// the session's settings, the batches in hand, and failures.

#include "EngineFixture.h"

#include "sim/engine/ParseCache.h"
#include "sim/sql/SqlError.h"

#include <gtest/gtest.h>

using namespace simtest;

TEST(ParseCache, KeepsABatchByItsTextAndSettingBoundedInCountAndLength)
{
    sim::ParseCache cache;
    const std::u16string sql = u"select spid from sysprocesses where spid > 50\nselect 1";
    const sim::ParsedStatements first = cache.parse(sql, true);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(cache.parse(sql, true), first); // the very statements, shared
    EXPECT_NE(cache.parse(sql, false), first); // the other setting parses for itself
    EXPECT_NE(cache.parse(sql + u" ", true), first); // any other text too
    EXPECT_EQ(cache.size(), 3u);

    // A batch that does not parse fails every time and is not kept.
    for (int i = 0; i < 2; ++i)
        EXPECT_THROW(cache.parse(u"select from where", true), sim::SqlError);
    EXPECT_EQ(cache.size(), 3u);

    // Long texts are parsed each time; the count stays bounded, the oldest going first.
    const std::u16string longText = u"select '" + std::u16string(sim::ParseCache::MaxTextChars, u'x') + u"'";
    EXPECT_EQ(cache.parse(longText, true).size(), 1u);
    EXPECT_EQ(cache.size(), 3u);
    for (size_t i = 0; i < sim::ParseCache::MaxEntries; ++i)
        cache.parse(u"select " + sim::toUtf16(std::to_string(i)), true);
    EXPECT_EQ(cache.size(), sim::ParseCache::MaxEntries);
    EXPECT_NE(cache.parse(sql, true), first); // pushed out, parsed again
}

TEST(ParseCache, TheSameTextUnderEitherQuotedIdentifierSettingMeansWhatTheSettingSays)
{
    EngineHarness h;
    const int32_t spid = h.connect();
    const std::u16string sql = u"select \"spid\" from master..sysprocesses where spid = @@spid";
    for (int round = 0; round < 2; ++round) {
        // ON: a column name.
        const sim::ResultSet named = h.query(spid, sql);
        ASSERT_EQ(named.rows.size(), 1u);
        EXPECT_EQ(std::get<int64_t>(named.rows[0][0]), spid);
        // OFF: a string.
        h.run(spid, u"set quoted_identifier off");
        const sim::ResultSet text = h.query(spid, sql);
        ASSERT_EQ(text.rows.size(), 1u);
        EXPECT_EQ(std::get<sim::SharedText>(text.rows[0][0]), u"spid");
        h.run(spid, u"set quoted_identifier on");
    }
}

TEST(ParseCache, ABatchInHandKeepsItsStatementsWhenOthersPushThemOut)
{
    EngineHarness h;
    const int32_t waiting = h.connect();
    const int32_t other = h.connect();
    auto p = h.start(waiting, u"waitfor delay '00:00:00.100' select 42 as answer");
    ASSERT_FALSE(p.done());
    for (size_t i = 0; i < 2 * sim::ParseCache::MaxEntries; ++i)
        h.run(other, u"select " + sim::toUtf16(std::to_string(i)));
    h.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(p.done());
    EXPECT_EQ(firstError(p.get()), nullptr);
    const auto &last = p.get().statements.back();
    ASSERT_TRUE(last.result.has_value());
    EXPECT_EQ(std::get<int64_t>(last.result->rows.at(0).at(0)), 42);

    // A batch run again after its first run waited gives the same answer.
    auto again = h.start(waiting, u"waitfor delay '00:00:00.100' select 42 as answer");
    h.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(again.done());
    EXPECT_EQ(std::get<int64_t>(again.get().statements.back().result->rows.at(0).at(0)), 42);
}
