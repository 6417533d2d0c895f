#include "platform/db/OdbcEnvironment.h"
#include "platform/db/OdbcHandle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(OdbcHandle, OneOwnerAtATimeAndNoneAfterReset)
{
    db::TConnectionHandle first;
    EXPECT_FALSE(first);
    ASSERT_TRUE(SQL_SUCCEEDED(first.allocate(db::OdbcEnvironment())));
    const SQLHANDLE raw = first.get();
    EXPECT_NE(raw, SQLHANDLE(SQL_NULL_HANDLE));

    db::TConnectionHandle second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);

    std::vector<db::TConnectionHandle> kept;
    kept.push_back(std::move(second));
    EXPECT_FALSE(second);
    EXPECT_EQ(kept.front().get(), raw);

    kept.front().reset();
    EXPECT_FALSE(kept.front());
}

TEST(OdbcHandle, AStatementNeedsAConnectionThatIsOpen)
{
    db::TConnectionHandle connection;
    ASSERT_TRUE(SQL_SUCCEEDED(connection.allocate(db::OdbcEnvironment())));
    db::TStatementHandle statement;
    EXPECT_FALSE(SQL_SUCCEEDED(statement.allocate(connection.get())));
    EXPECT_FALSE(statement);
}

} // namespace
