#include "platform/db/DatabaseError.h"
#include "platform/db/NetworkServices.h"
#include "platform/network/KerberosPrincipal.h"

#include "tests/support/BrokenModules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QUdpSocket>

namespace {

// The module of this build is where the programs look for it, beside them, and answers as the
// functions that it holds do when they are called directly.
TEST(NetworkModule, FoundBesideTheExecutableAndItAnswers)
{
    const QString path = db::NetworkModulePath();
    EXPECT_EQ(QFileInfo(path).canonicalFilePath(), QFileInfo(QStringLiteral(TARNWICK_NETWORK_MODULE)).canonicalFilePath())
        << path.toStdString();

    QTemporaryDir dir;
    qputenv("KRB5CCNAME", ("FILE:" + dir.filePath("none")).toLocal8Bit());
    const db::INetworkServices &services = db::NetworkServices();
    EXPECT_EQ(&services, &db::NetworkServices()) << "opened once";
    EXPECT_EQ(services.DefaultKerberosPrincipal(), db::DefaultKerberosPrincipal());
    EXPECT_EQ(services.DiagnoseIntegratedLogin(QString()).Kind, db::TKerberosProblem::kpNoTicket);
    QUdpSocket browser; // answers nothing
    ASSERT_TRUE(browser.bind(QHostAddress::LocalHost, 0));
    EXPECT_EQ(services.NamedInstancePort(QStringLiteral("127.0.0.1"), browser.localPort(), QStringLiteral("SALES"), 100), 0);
    EXPECT_TRUE(services.DiscoverServers(QStringLiteral("not an address"), 1434, 300, 16).isEmpty());
    qunsetenv("KRB5CCNAME");
}

// A module that is missing, not a file, no library or another build's is refused with the reason, in
// words for the user, and never called.
TEST(NetworkModule, AMissingOrBrokenModuleIsAnErrorThatSaysWhy)
{
    QTemporaryDir dir;
    const std::vector<testsupport::TBrokenModule> cases = testsupport::BrokenModulesIn(dir, QStringLiteral(TARNWICK_NO_ENTRY_MODULE));
    ASSERT_EQ(cases.size(), 4u) << "the broken modules were made";
    for (const testsupport::TBrokenModule &c : cases) {
        try {
            db::LoadNetworkModule(c.path);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const db::EDatabaseError &e) {
            const QString message = e.Message();
            EXPECT_TRUE(message.startsWith(QStringLiteral("No connection can be made: the network module that "
                                                          "connections need, ")))
                << c.name << ": " << message.toStdString();
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(c.path))) << c.name << ": " << message.toStdString();
            EXPECT_TRUE(message.contains(QLatin1String(c.why))) << c.name << ": " << message.toStdString();
            EXPECT_TRUE(message.endsWith(QStringLiteral("Reinstall the program."))) << c.name;
        }
    }
}

} // namespace
