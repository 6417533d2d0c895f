#include "data/TimeoutSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeoutSettings, SecondsInTheMannerOfSqlcmdAndABadValueKeepsTheDefaultWithAMessage)
{
    struct Case
    {
        const char *login, *query; // nullptr: unset
        int loginTimeout, queryTimeout;
        QStringList problemsStartWith;
    };
    const Case cases[] = {
        {nullptr, nullptr, 15, 30, {}},
        {"5", "120", 5, 120, {}},
        {"0", "0", 0, 0, {}}, // no limit
        {" 7 ", "65534", 7, 65534, {}},
        {"abc", "30s", 15, 30, {"TARNWICK_LOGIN_TIMEOUT: \"abc\"", "TARNWICK_QUERY_TIMEOUT: \"30s\""}},
        {"-1", "65535", 15, 30, {"TARNWICK_LOGIN_TIMEOUT: \"-1\"", "TARNWICK_QUERY_TIMEOUT: \"65535\""}},
        {"", "1.5", 15, 30, {"TARNWICK_LOGIN_TIMEOUT: \"\"", "TARNWICK_QUERY_TIMEOUT: \"1.5\""}},
    };
    for (const Case &c : cases) {
        QProcessEnvironment env;
        if (c.login)
            env.insert("TARNWICK_LOGIN_TIMEOUT", c.login);
        if (c.query)
            env.insert("TARNWICK_QUERY_TIMEOUT", c.query);
        const TTimeoutSettings s = ReadTimeoutSettings(env);
        const std::string label = std::string(c.login ? c.login : "-") + " / " + (c.query ? c.query : "-");
        EXPECT_EQ(s.LoginTimeout, c.loginTimeout) << label;
        EXPECT_EQ(s.QueryTimeout, c.queryTimeout) << label;
        ASSERT_EQ(s.Problems.size(), c.problemsStartWith.size()) << label << ": " << s.Problems.join("\n").toStdString();
        for (int i = 0; i < s.Problems.size(); ++i) {
            EXPECT_TRUE(s.Problems[i].startsWith(c.problemsStartWith[i])) << s.Problems[i].toStdString();
            const int kept = s.Problems[i].startsWith(QStringLiteral("TARNWICK_LOGIN")) ? 15 : 30;
            EXPECT_TRUE(s.Problems[i].endsWith(QStringLiteral("the default of %1 s is kept.").arg(kept)))
                << s.Problems[i].toStdString();
        }
    }
}

} // namespace
