#include "platform/db/LoginFailure.h"
#include "platform/db/LoginSettingError.h"
#include "platform/db/OdbcDiagnostics.h"

#include <gtest/gtest.h>

namespace {

TEST(Diagnostics, DriverPrefixesGoAndTheServersTextStays)
{
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"[FreeTDS][SQL Server]Login failed for user 'sa'.", u"Login failed for user 'sa'."},
        {u"[unixODBC][FreeTDS][SQL Server]Unable to connect to data source", u"Unable to connect to data source"},
        {u"[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Invalid object name 'x'.", u"Invalid object name 'x'."},
        {u"[Microsoft][ODBC Driver 18 for SQL Server]Login timeout expired", u"Login timeout expired"},
        {u"[unixODBC][Driver Manager]Data source name not found", u"Data source name not found"},
        {u"[FreeTDS][SQL Server][x] raised by a user", u"[x] raised by a user"},
        {u"[x] no driver prefix at all", u"[x] no driver prefix at all"},
        {u"plain", u"plain"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(db::StripDriverPrefixes(QString::fromUtf16(in)), QString::fromUtf16(out));
}

TEST(Diagnostics, ANulInsideAMessageEndsNothing)
{
    const QString withNul = QStringLiteral("before") + QChar(0) + QStringLiteral("after");
    const QString shown = db::VisibleMessageText(withNul);
    EXPECT_EQ(shown, QStringLiteral("before\u2400after"));
    EXPECT_EQ(QString::fromUtf8(shown.toUtf8().constData()), shown) << "survives a trip through a C string";
    EXPECT_EQ(db::VisibleMessageText(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(Diagnostics, LoginFailuresAreClassifiedForTheDialogsFocus)
{
    using R = db::TMSErrorRecord;
    struct Case
    {
        std::vector<R> records;
        db::TLoginFailure expected;
    };
    const Case cases[] = {
        {{R{"08001", 0, "Unable to connect to data source"}, R{"08S01", 20009, "Unable to connect"}}, db::TLoginFailure::NoServer},
        {{R{"01000", 20013, "Unknown host machine name."}}, db::TLoginFailure::NoServer},
        {{R{"HYT00", 0, "Login timeout expired"}}, db::TLoginFailure::NoServer},
        {{R{"08001", 0, "Unable to connect to data source"}, R{"28000", 18456, "Login failed for user 'sa'."}},
         db::TLoginFailure::Refused},
        {{R{"42000", 18456, "Login failed for user 'sa'."}}, db::TLoginFailure::Refused},
        {{R{"42S02", 208, "Invalid object name 'x'."}}, db::TLoginFailure::Other},
    };
    for (const Case &c : cases)
        EXPECT_EQ(db::ClassifyLoginFailure(db::EMSError(c.records)), c.expected) << c.records.front().Message.toStdString();

    EXPECT_EQ(db::ClassifyLoginFailure(db::ELoginSettingError(db::ELoginSettingError::fdServer, "x")), db::TLoginFailure::NoServer);
    EXPECT_EQ(db::ClassifyLoginFailure(db::ELoginSettingError(db::ELoginSettingError::fdPassword, "x")), db::TLoginFailure::Refused);
    EXPECT_EQ(db::ClassifyLoginFailure(db::ELoginSettingError(db::ELoginSettingError::fdUsername, "x")),
              db::TLoginFailure::BadUsername);
}

} // namespace
