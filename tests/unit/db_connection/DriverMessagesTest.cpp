// The driver's lines of a failed call, as FreeTDS 1.3 gives them, and what the user is shown.
#include "platform/db/DriverMessages.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using db::TFailureContext;
using db::TMSErrorRecord;

QStringList texts(const std::vector<TMSErrorRecord> &records)
{
    QStringList out;
    for (const TMSErrorRecord &r : records)
        out << r.Message;
    return out;
}

TFailureContext login(const QString &server, bool integrated = false)
{
    TFailureContext c;
    c.Call = TFailureContext::ckLogin;
    c.Server = server;
    c.Integrated = integrated;
    c.LoginTimeout = 15;
    c.QueryTimeout = 30;
    return c;
}

TFailureContext statement(bool lost)
{
    TFailureContext c;
    c.Call = TFailureContext::ckStatement;
    c.Server = QStringLiteral("db01,1433");
    c.LoginTimeout = 15;
    c.QueryTimeout = 30;
    c.LinkLost = lost;
    return c;
}

const TMSErrorRecord kUnableToConnect{"08001", 0, "Unable to connect to data source"};
const TMSErrorRecord kEof{"01000", 20017, "Unexpected EOF from the server"};
const TMSErrorRecord kFailed{"01000", 20002, "Adaptive Server connection failed"};

TEST(DriverMessages, EachFailureGetsOneLineThatSaysWhatHappened)
{
    struct Case
    {
        const char *name;
        std::vector<TMSErrorRecord> records;
        TFailureContext context;
        QStringList shown;
        QString firstState; // what callers tell failures apart by
    };
    const Case cases[] = {
        {"login timeout",
         {{"HYT00", 0, "Timeout expired"}, kUnableToConnect},
         login("127.0.0.1,1433"),
         {"Login timeout expired (15 s) connecting to 127.0.0.1,1433"},
         "HYT00"},
        {"refused port, named twice",
         {{"08S01", 20009, "Unable to connect: Adaptive Server is unavailable or does not exist"}, kUnableToConnect,
          {"08S01", 20009, "Unable to connect: Adaptive Server is unavailable or does not exist"}},
         login("127.0.0.1,1"),
         {"Cannot reach 127.0.0.1,1: connection refused"},
         "08001"},
        {"instance that no browser names",
         {{"08S01", 20009, "Unable to connect: Adaptive Server is unavailable or does not exist"}, kUnableToConnect},
         login("db01\\SALES"),
         {"Cannot reach db01\\SALES: the SQL Server Browser of db01 named no port for instance SALES, or did not answer"},
         "08001"},
        {"unknown host", {kUnableToConnect, {"01000", 20013, "Unknown host machine name."}}, login("dbhost,1433"),
         {"Server dbhost not found"}, "08001"},
        {"closed during the login", {kUnableToConnect, kEof, kFailed}, login("127.0.0.1,5000"),
         {"The server 127.0.0.1,5000 closed the connection during the login"}, "08001"},
        {"answer that is no TDS 7.x", {kUnableToConnect, kFailed}, login("127.0.0.1,5000"),
         {"Connection to 127.0.0.1,5000 failed: its answer to the login is not TDS 7.x"}, "08001"},
        {"refused login: the server's words only",
         {{"42000", 18456, "Login failed for user 'sa'."}, kUnableToConnect, kEof},
         login("db01"),
         {"Login failed for user 'sa'."},
         "42000"},
        {"statement timeout, cancel acknowledged",
         {{"HYT00", 0, "Timeout expired"}, {"HY008", 0, "Operation was cancelled"}},
         statement(false),
         {"Query timeout expired (30 s)"},
         "HYT00"},
        {"statement timeout, cancel unanswered", {{"HYT00", 0, "Timeout expired"}}, statement(true),
         {"Query timeout expired (30 s); the server did not answer the cancel either: the connection to db01,1433 is lost"},
         "HYT00"},
        {"link lost while idle, as FreeTDS first words it", {{"HY000", 0, "Unknown error"}}, statement(true),
         {"Communication link failure: the connection to db01,1433 is lost"}, "08S01"},
        {"server's message before the loss stays",
         {{"42S02", 208, "Invalid object name 'x'."}, {"08S01", 0, "Communication link failure"}},
         statement(true),
         {"Invalid object name 'x'.", "Communication link failure: the connection to db01,1433 is lost"},
         "42S02"},
        {"server errors stay word for word, repeats too when the server repeats them",
         {{"42000", 6104, "Cannot use KILL to kill your own process."}, {"HY000", 0, "the driver's note"},
          {"HY000", 0, "the driver's note"}, {"42000", 6104, "Cannot use KILL to kill your own process."},
          {"01000", 0, "a PRINT"}, {"01000", 0, "a PRINT"}},
         statement(false),
         {"Cannot use KILL to kill your own process.", "the driver's note", "Cannot use KILL to kill your own process.",
          "a PRINT", "a PRINT"},
         "42000"},
        {"product wording goes", {{"01000", 20003, "Adaptive Server connection timed out"}}, statement(false),
         {"Server connection timed out"}, "01000"},
    };
    for (const Case &c : cases) {
        const auto out = db::WordDriverMessages(c.records, c.context);
        EXPECT_EQ(texts(out), c.shown) << c.name;
        ASSERT_FALSE(out.empty()) << c.name;
        EXPECT_EQ(out.front().SQLState, c.firstState) << c.name;
    }
}

TEST(DriverMessages, NoBoundIsNamedWhenThereIsNone)
{
    TFailureContext c = login("db01");
    c.LoginTimeout = 0;
    EXPECT_EQ(texts(db::WordDriverMessages({{"HYT00", 0, "Timeout expired"}}, c)),
              QStringList{"Login timeout expired connecting to db01"});
    c = statement(false);
    c.QueryTimeout = 0;
    EXPECT_EQ(texts(db::WordDriverMessages({{"HYT00", 0, "Timeout expired"}}, c)), QStringList{"Query timeout expired"});
}

TEST(DriverMessages, AWindowsAuthenticationFailureIsNotBlamedOnTheProtocol)
{
    const auto out = db::WordDriverMessages({kUnableToConnect, kFailed}, login("db01", true));
    EXPECT_EQ(texts(out), QStringList{"Connection to db01 failed"});
}

} // namespace
