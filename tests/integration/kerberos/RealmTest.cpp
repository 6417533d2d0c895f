// The tests' own realm: a KDC on loopback that gives tickets to its users and to nobody else.
#include "tests/support/KerberosRealm.h"

#include <gtest/gtest.h>

using testsupport::KerberosRealm;

TEST(KerberosRealm, GivesATicketForTheRightPasswordOnlyAndStopsWithTheTest)
{
    KerberosRealm realm;
    ASSERT_TRUE(realm.start()) << qPrintable(realm.error());
    ASSERT_TRUE(realm.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw"))) << qPrintable(realm.error());

    EXPECT_FALSE(realm.kinit(QStringLiteral("alice"), QStringLiteral("wrong")));
    EXPECT_FALSE(realm.kinit(QStringLiteral("nobody"), QStringLiteral("alice-pw")));
    ASSERT_TRUE(realm.kinit(QStringLiteral("alice"), QStringLiteral("alice-pw"))) << qPrintable(realm.error());
    QString list;
    EXPECT_EQ(realm.run(QStringLiteral("klist"), {}, {}, &list), 0) << qPrintable(list);
    EXPECT_TRUE(list.contains(QStringLiteral("alice@TARNWICK.TEST"))) << qPrintable(list);
    EXPECT_TRUE(list.contains(QStringLiteral("krbtgt/TARNWICK.TEST@TARNWICK.TEST"))) << qPrintable(list);

    // A service's key goes to the keytab, which a server reads.
    ASSERT_TRUE(realm.addService(QStringLiteral("MSSQLSvc/127.0.0.1:1433"))) << qPrintable(realm.error());
    QString keys;
    EXPECT_EQ(realm.run(QStringLiteral("klist"), {QStringLiteral("-k"), realm.keytabPath()}, {}, &keys), 0);
    EXPECT_TRUE(keys.contains(QStringLiteral("MSSQLSvc/127.0.0.1:1433@TARNWICK.TEST"))) << qPrintable(keys);

    // Without the KDC no ticket is given.
    realm.stopKdc();
    EXPECT_FALSE(realm.isRunning());
    EXPECT_FALSE(realm.kinit(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    EXPECT_TRUE(realm.error().contains(QStringLiteral("Cannot contact any KDC"))) << qPrintable(realm.error());
}
