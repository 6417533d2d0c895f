// What an error of a login or a reading means for a watched server.
#include "data/FleetStatus.h"

#include "platform/db/MSError.h"

#include <gtest/gtest.h>

namespace {

struct ErrorCase
{
    const char *name;
    std::vector<db::TMSErrorRecord> records;
    bool loggedIn;
    TFleetState state;
};

void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

class FleetError : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(FleetError, GivesTheStateWithTheServersWordsAsItsReason)
{
    const db::EMSError error(GetParam().records);
    const TFleetStatus status = ClassifyFleetError(error, GetParam().loggedIn);
    EXPECT_EQ(FleetStateText(status.State), FleetStateText(GetParam().state));
    EXPECT_EQ(status.Reason, error.Message());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, FleetError,
    ::testing::Values(
        ErrorCase{"WrongPassword", {{QStringLiteral("28000"), 18456, QStringLiteral("Login failed for user 'monitor'.")}}, false, TFleetState::LoginFailed},
        ErrorCase{"RefusalWithTheDriversRecordBeforeIt",
                  {{QStringLiteral("08001"), 0, QStringLiteral("Unable to connect to data source")},
                   {QStringLiteral("42000"), 18456, QStringLiteral("Login failed for user 'monitor'.")}},
                  false, TFleetState::LoginFailed},
        ErrorCase{"NoTrustedConnection", {{QStringLiteral("28000"), 18452, QStringLiteral("Login failed. The login is from an untrusted domain.")}}, false, TFleetState::LoginFailed},
        ErrorCase{"LockedOut", {{QStringLiteral("42000"), 18486, QStringLiteral("Login failed for user 'm' because the account is currently locked out.")}}, false, TFleetState::LoginFailed},
        ErrorCase{"NoServerAnswered", {{QStringLiteral("08001"), 20009, QStringLiteral("Unable to connect: Adaptive Server is unavailable or does not exist")}}, false, TFleetState::Unreachable},
        ErrorCase{"LoginTimedOut", {{QStringLiteral("HYT00"), 0, QStringLiteral("Login timeout expired")}}, false, TFleetState::Unreachable},
        ErrorCase{"NoViewServerState",
                  {{QStringLiteral("42000"), 300, QStringLiteral("VIEW SERVER STATE permission was denied on object 'server', database 'master'.")},
                   {QStringLiteral("42000"), 297, QStringLiteral("The user does not have permission to perform this action.")}},
                  true, TFleetState::NoRight},
        ErrorCase{"NoAccessToMaster", {{QStringLiteral("08004"), 916, QStringLiteral("The server principal is not able to access the database \"master\".")}}, false, TFleetState::NoRight},
        ErrorCase{"LinkLost", {{QStringLiteral("08S01"), 20004, QStringLiteral("Read from the server failed")}}, true, TFleetState::Unreachable},
        ErrorCase{"StatementTimedOut", {{QStringLiteral("HYT00"), 0, QStringLiteral("Query timeout expired")}}, true, TFleetState::Unreachable}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return std::string(info.param.name); });

} // namespace
