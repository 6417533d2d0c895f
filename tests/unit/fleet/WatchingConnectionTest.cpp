// A watcher's connection, as the Servers page and the exporter make it: what it is given, and what
// every watcher's connection is whatever it is given.
#include "data/WatchingConnection.h"

#include "platform/db/MSConnection.h"

#include <gtest/gtest.h>

namespace {

TEST(WatchingConnection, TakesItsServerLoginBoundsAndTlsAndNeverPrompts)
{
    TWatchingConnectionSettings settings;
    settings.Server = QStringLiteral("db7\\SALES");
    settings.Username = QStringLiteral("monitor");
    settings.Driver = QStringLiteral("/opt/driver/libtdsodbc.so");
    settings.Encryption = db::TEncryption::Require;
    settings.CaFile = QStringLiteral("/etc/ssl/fleet-ca.pem");
    settings.LoginTimeoutSeconds = 7;
    settings.QueryTimeoutSeconds = 11;
    settings.ApplicationName = QStringLiteral("Tarnwick exporter");
    const std::unique_ptr<db::TMSConnection> c = MakeWatchingConnection(settings);
    EXPECT_EQ(c->Server(), settings.Server);
    EXPECT_EQ(c->Authentication(), db::auServer);
    EXPECT_EQ(c->Username(), settings.Username);
    EXPECT_EQ(c->Driver(), settings.Driver);
    EXPECT_EQ(c->Encryption(), db::TEncryption::Require);
    EXPECT_EQ(c->CaFile(), settings.CaFile);
    EXPECT_EQ(c->LoginTimeout(), 7);
    EXPECT_EQ(c->QueryTimeout(), 11);
    EXPECT_EQ(c->ApplicationName(), settings.ApplicationName);
    EXPECT_EQ(c->Database(), QStringLiteral("master"));
    EXPECT_FALSE(c->LoginPrompt());
    EXPECT_FALSE(c->Connected());
}

TEST(WatchingConnection, AWindowsLoginWithoutADriverKeepsTheProgramsDriver)
{
    TWatchingConnectionSettings settings;
    settings.Server = QStringLiteral("127.0.0.1,1433");
    settings.WindowsAuth = true;
    const std::unique_ptr<db::TMSConnection> c = MakeWatchingConnection(settings);
    EXPECT_EQ(c->Authentication(), db::auWindows);
    EXPECT_EQ(c->Driver(), db::TMSConnection().Driver());
    EXPECT_EQ(c->Encryption(), db::TEncryption::Default);
    EXPECT_FALSE(c->LoginPrompt());
    // A connection that never logged in closes as a no-op.
    CloseWatchingConnection(*c);
    EXPECT_FALSE(c->Connected());
}

} // namespace
