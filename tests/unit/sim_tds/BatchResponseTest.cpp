#include "sim/tds/BatchResponse.h"
#include "sim/tds/TdsVersion.h"

#include "TokenScan.h"

#include <gtest/gtest.h>

using namespace sim;
using namespace sim::tds;
using simtest::scanTokens;

namespace {

StatementOutcome select(int rows)
{
    StatementOutcome s;
    ResultSet rs;
    rs.columns = {{"n", {ColumnType::Int, 0, false}}};
    for (int i = 0; i < rows; ++i)
        rs.rows.push_back({int64_t(i)});
    s.result = rs;
    s.rowCount = uint64_t(rows);
    return s;
}

std::vector<uint8_t> all(BatchResponse &r, size_t budget = 1 << 20)
{
    ByteWriter out;
    while (r.produce(out, out.size() + budget) == BatchResponse::State::More) {
    }
    return out.take();
}

std::vector<uint8_t> tokenTypes(const std::vector<simtest::ScannedToken> &t)
{
    std::vector<uint8_t> types;
    for (const auto &x : t)
        types.push_back(x.type);
    return types;
}

} // namespace

TEST(BatchResponse, StatementsEndWithDoneMoreButTheLast)
{
    BatchOutcome o;
    StatementOutcome update;
    update.rowCount = 3;
    StatementOutcome failed;
    failed.messages.push_back({true, 208, 1, 16, u"Invalid object name 'x'.", u"", 1});
    failed.error = true;
    o.statements = {update, failed, select(2)};
    BatchResponse r(o, TdsVersion::V7_4, u"SV");
    const auto t = scanTokens(all(r), TdsVersion::V7_4);
    const std::vector<uint8_t> expected = {Token::Done,        Token::Error, Token::Done, Token::ColMetadata,
                                           Token::Row,         Token::Row,   Token::Done};
    ASSERT_EQ(tokenTypes(t), expected);
    EXPECT_EQ(t[0].status, DoneStatus::More | DoneStatus::Count);
    EXPECT_EQ(t[0].count, 3u);
    EXPECT_EQ(t[1].number, 208);
    EXPECT_EQ(t[2].status, DoneStatus::More | DoneStatus::Error);
    EXPECT_EQ(t[6].status, DoneStatus::Count);
    EXPECT_EQ(t[6].count, 2u);
}

TEST(BatchResponse, EmptyAndCancelledBatches)
{
    BatchResponse empty(BatchOutcome{}, TdsVersion::V7_1, u"");
    const auto e = scanTokens(all(empty), TdsVersion::V7_1);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].status, DoneStatus::Final);

    BatchOutcome o;
    o.statements = {select(1)};
    o.cancelled = true;
    BatchResponse cancelled(o, TdsVersion::V7_1, u"");
    const auto c = scanTokens(all(cancelled), TdsVersion::V7_1);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[2].status, DoneStatus::More | DoneStatus::Count);
    EXPECT_EQ(c[3].status, DoneStatus::Attn);
}

TEST(BatchResponse, PieceByPieceGivesTheSameBytes)
{
    BatchOutcome o;
    o.statements = {select(500), select(3)};
    BatchResponse whole(o, TdsVersion::V7_4, u"");
    BatchResponse pieces(o, TdsVersion::V7_4, u"");
    EXPECT_EQ(all(whole), all(pieces, 16));
}

TEST(BatchResponse, RowLimitCutsTheResult)
{
    BatchOutcome o;
    o.statements = {select(10)};
    BatchResponse r(o, TdsVersion::V7_4, u"", 4);
    ByteWriter out;
    BatchResponse::State state;
    while ((state = r.produce(out, out.size() + 8)) == BatchResponse::State::More) {
    }
    EXPECT_EQ(state, BatchResponse::State::Cut);
    const auto t = scanTokens(out.take(), TdsVersion::V7_4);
    ASSERT_EQ(t.size(), 5u); // COLMETADATA and 4 rows, no DONE
    EXPECT_EQ(t.back().type, Token::Row);
}
