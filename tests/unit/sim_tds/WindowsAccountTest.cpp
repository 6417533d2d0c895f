// The Windows account that a client's Kerberos principal becomes, and --windows-login's names.
#include "sim/auth/WindowsAccount.h"

#include <gtest/gtest.h>

using namespace sim::auth;

TEST(WindowsAccount, FromPrincipal)
{
    struct Case
    {
        const char *principal;
        const char *domain; // --kerberos-domain
        const char *login;  // nullptr: no account
    };
    const Case cases[] = {
        {"alice@TARNWICK.TEST", "", "TARNWICK\\alice"},
        {"alice@corp.example.org", "", "CORP\\alice"},   // the realm's first label, in capitals
        {"alice@SINGLE", "", "SINGLE\\alice"},
        {"alice@TARNWICK.TEST", "contoso", "CONTOSO\\alice"},
        {"first.last@TARNWICK.TEST", "", "TARNWICK\\first.last"},
        {"alice@host@TARNWICK.TEST", "", nullptr},          // '@' in the user part
        {"svc/host@TARNWICK.TEST", "", nullptr},            // a service principal is no Windows user
        {"alice", "", nullptr},                             // no realm
        {"@TARNWICK.TEST", "", nullptr},                    // no user
        {"alice@", "", nullptr},                            // no domain
        {"alice@AVERYLONGDOMAINNAME.TEST", "", nullptr},    // longer than a NetBIOS name
        {"ali\\ce@TARNWICK.TEST", "", nullptr},
    };
    for (const Case &c : cases) {
        const auto account = windowsAccountFor(c.principal, c.domain);
        if (!c.login) {
            EXPECT_FALSE(account) << c.principal;
            continue;
        }
        ASSERT_TRUE(account) << c.principal;
        EXPECT_EQ(account->login(), c.login) << c.principal;
    }
    const auto split = windowsAccountFor("alice@TARNWICK.TEST");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->domain, "TARNWICK");
    EXPECT_EQ(split->user, "alice");
}

TEST(WindowsAccount, ParsesDomainBackslashUser)
{
    const auto ok = parseWindowsLogin("TARNWICK\\alice");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->domain, "TARNWICK");
    EXPECT_EQ(ok->user, "alice");
    for (const char *bad : {"alice", "\\alice", "TARNWICK\\", "A\\B\\C", "TARNWICK/alice", ""})
        EXPECT_FALSE(parseWindowsLogin(bad)) << bad;
}
