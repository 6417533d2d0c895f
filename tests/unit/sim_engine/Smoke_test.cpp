#include "EngineFixture.h"

using namespace simtest;

TEST(SimEngineSmoke, ProcessQueryRuns)
{
    EngineHarness h;
    const int32_t spid = h.connect();
    const sim::ResultSet rs = h.query(spid, processQuery());
    EXPECT_EQ(rs.columns.size(), 30u);
    EXPECT_GE(rs.rows.size(), 13u);
}
