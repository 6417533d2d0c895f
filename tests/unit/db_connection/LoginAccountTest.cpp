#include "platform/db/LoginAccount.h"
#include "platform/db/NetworkServices.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#if defined(TARNWICK_HAVE_KRB5)
#include <krb5.h>
#endif

namespace {

TEST(LoginAccount, FormatsTheAccountWithItsPrincipal)
{
    EXPECT_EQ(db::FormatLoginAccount("alice", "alice@EXAMPLE.ORG"), QStringLiteral("alice (alice@EXAMPLE.ORG)"));
    EXPECT_EQ(db::FormatLoginAccount("alice", QString()), QStringLiteral("alice"));
    EXPECT_EQ(db::FormatLoginAccount(QString(), "alice@EXAMPLE.ORG"), QStringLiteral("alice@EXAMPLE.ORG"));
}

TEST(LoginAccount, WithoutATicketTheOperatingSystemUser)
{
    QTemporaryDir dir;
    qputenv("KRB5CCNAME", ("FILE:" + dir.filePath("none")).toLocal8Bit());
    EXPECT_TRUE(db::NetworkServices().DefaultKerberosPrincipal().isEmpty());
    EXPECT_FALSE(db::OperatingSystemUser().isEmpty());
    EXPECT_EQ(db::IntegratedLoginAccount(), db::OperatingSystemUser());
    qunsetenv("KRB5CCNAME");
}

#if defined(TARNWICK_HAVE_KRB5)
TEST(LoginAccount, ThePrincipalOfTheDefaultCredentialsCache)
{
    // A cache with a principal and no tickets: what kinit leaves before its first ticket arrives.
    QTemporaryDir dir;
    const QByteArray name = ("FILE:" + dir.filePath("cc")).toLocal8Bit();
    krb5_context context = nullptr;
    ASSERT_EQ(krb5_init_context(&context), 0);
    krb5_ccache cache = nullptr;
    krb5_principal principal = nullptr;
    ASSERT_EQ(krb5_cc_resolve(context, name.constData(), &cache), 0);
    ASSERT_EQ(krb5_parse_name(context, "dba@EXAMPLE.ORG", &principal), 0);
    ASSERT_EQ(krb5_cc_initialize(context, cache, principal), 0);
    krb5_free_principal(context, principal);
    krb5_cc_close(context, cache);
    krb5_free_context(context);

    qputenv("KRB5CCNAME", name);
    EXPECT_EQ(db::NetworkServices().DefaultKerberosPrincipal(), QStringLiteral("dba@EXAMPLE.ORG"));
    EXPECT_EQ(db::IntegratedLoginAccount(), db::OperatingSystemUser() + QStringLiteral(" (dba@EXAMPLE.ORG)"));
    qunsetenv("KRB5CCNAME");
}
#endif

} // namespace
