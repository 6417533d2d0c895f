// A failed integrated login's message: the cause in front, the server's own words after it, the
// driver's lines that only say "failed" left out; no cause looked for when no server was reached.
#include "platform/db/IntegratedLoginFailure.h"
#include "platform/db/ServicePrincipal.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace db;

namespace {

QStringList texts(const std::vector<TMSErrorRecord> &records)
{
    QStringList out;
    for (const auto &r : records)
        out << r.Message;
    return out;
}

const TMSErrorRecord kUnable{QStringLiteral("08001"), 0, QStringLiteral("Unable to connect to data source")};
const TMSErrorRecord kFailed{QStringLiteral("08001"), 20002, QStringLiteral("Adaptive Server connection failed")};
const TMSErrorRecord kUntrusted{QStringLiteral("28000"), 18452,
                                QStringLiteral("Login failed. The login is from an untrusted domain and cannot be "
                                               "used with Windows authentication.")};
const TMSErrorRecord kRefusedPort{QStringLiteral("08001"), 20009,
                                  QStringLiteral("Unable to connect: Adaptive Server is unavailable or does not exist")};

} // namespace

TEST(IntegratedLoginFailure, TheCauseComesFirstAndTheServersMessagesStay)
{
    const TKerberosProblem noTicket{TKerberosProblem::kpNoTicket, QStringLiteral("No ticket: sign in with kinit.")};
    struct Case
    {
        const char *what;
        std::vector<TMSErrorRecord> records;
        TKerberosProblem problem;
        QStringList expected;
    };
    const Case cases[] = {
        {"driver lines only", {kUnable, kFailed, kFailed}, noTicket, {noTicket.Text}},
        {"the server's refusal stays after the cause", {kUntrusted, kUnable}, noTicket, {noTicket.Text, kUntrusted.Message}},
        {"no cause: as the driver said", {kUntrusted, kUnable}, TKerberosProblem{}, {kUntrusted.Message, kUnable.Message}},
    };
    for (const Case &c : cases) {
        const auto out = ExplainIntegratedLoginFailure(c.records, c.problem);
        EXPECT_EQ(texts(out), c.expected) << c.what;
        if (c.problem.Kind != TKerberosProblem::kpNone) {
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out.front().SQLState, QStringLiteral("28000")) << c.what;
        }
    }
}

TEST(IntegratedLoginFailure, NoServerReachedMeansKerberosTookNoPart)
{
    EXPECT_TRUE(LoginReachedNoServer({kUnable, kRefusedPort}));
    EXPECT_TRUE(LoginReachedNoServer({{QStringLiteral("HYT00"), 0, QStringLiteral("Login timeout expired")}}));
    EXPECT_FALSE(LoginReachedNoServer({kUnable, kFailed, kFailed}));
    EXPECT_FALSE(LoginReachedNoServer({kUntrusted}));
}

TEST(IntegratedLoginFailure, TheServicePrincipalIsTheOneTheDriverAsksFor)
{
    EXPECT_EQ(IntegratedServicePrincipal(QStringLiteral("127.0.0.1,41433")), QStringLiteral("MSSQLSvc/127.0.0.1:41433"));
    EXPECT_EQ(IntegratedServicePrincipal(QStringLiteral("db1.example.org")), QStringLiteral("MSSQLSvc/db1.example.org:1433"));
    EXPECT_EQ(IntegratedServicePrincipal(QStringLiteral("db1.example.org\\SALES,1500")),
              QStringLiteral("MSSQLSvc/db1.example.org:1500"));
    // An instance's port is known only once the browser has answered.
    EXPECT_TRUE(IntegratedServicePrincipal(QStringLiteral("db1.example.org\\SALES")).isEmpty());
    EXPECT_TRUE(IntegratedServicePrincipal(QStringLiteral("bad;name")).isEmpty());
}
