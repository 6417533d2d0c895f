// The fleet's passwords in a real secret store (GNOME's keyring on a session bus of the test's own):
// kept there from one run to the next and in no file that the program writes; kept for the run only,
// and said so, where the store is locked or missing.
#include "FleetFixture.h"

#include "tests/support/SecretService.h"

#include "data/FleetSettings.h"

#include <QDir>
#include <QDirIterator>
#include <QSettings>
#include <QStandardPaths>

namespace fleettest {
namespace {

const QString kService = QStringLiteral("Tarnwick fleet test");

// Whether any file under folder holds the text, as UTF-8 or UTF-16.
bool anyFileHolds(const QString &folder, const QString &text, const QString &except = QString())
{
    const QByteArray utf8 = text.toUtf8();
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!except.isEmpty() && path.startsWith(except))
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = f.readAll();
        if (content.contains(utf8) || content.contains(utf16)) {
            ADD_FAILURE() << path.toStdString() << " holds the password";
            return true;
        }
    }
    return false;
}

class FleetPasswords : public FleetFixture
{
protected:
    void SetUp() override
    {
        FleetFixture::SetUp();
        QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick")).clear();
    }
};

TEST_F(FleetPasswords, GoToTheSecretStoreAndComeBackFromItInTheNextRunNeverIntoAFile)
{
    testsupport::SecretService service;
    if (!service.useInThisProcess())
        GTEST_SKIP() << "a session bus was chosen in this process before; run each case alone";
    testsupport::SimServer &sim = startScenario("empty.json");
    makeFleet(kService);
    const int id = add(sim.serverName());
    ASSERT_TRUE(waitForState(id, TFleetState::Quiet));
    ASSERT_TRUE(waitUntil([&] { return fleet->PasswordKeeping() != TFleet::KeepingUnknown; }));
    EXPECT_EQ(fleet->PasswordKeeping(), TFleet::KeepingInStore) << fleet->KeepingReason().toStdString();
    SaveFleetServers(fleet->Servers());
    fleet.reset();

    // The next run knows the server from the settings and its password from the store alone.
    makeFleet(kService);
    fleet->Start(LoadFleetSettings().Servers);
    ASSERT_EQ(fleet->Entries().size(), 1u);
    const int again = fleet->Entries().front().Id;
    EXPECT_TRUE(waitForState(again, TFleetState::Quiet));
    EXPECT_EQ(fleet->Password(again).value_or(db::TSecret()).Reveal().View(), kPassword);

    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    ASSERT_FALSE(config.isEmpty());
    EXPECT_FALSE(anyFileHolds(config, kPassword));
    EXPECT_FALSE(anyFileHolds(QDir::tempPath(), kPassword, service.keyringFolder()));

    // Removed, the server's password goes from the store too.
    fleet->Remove(again);
    runFor(500);
    fleet.reset();
    makeFleet(kService);
    fleet->Start({{sim.serverName(), TFleetAuth::Sql, kUser, {}}});
    const int third = fleet->Entries().front().Id;
    ASSERT_TRUE(waitUntil([&] { return status(third).Reason.contains(QLatin1String("keeps no password")); }))
        << status(third).Reason.toStdString();
    EXPECT_EQ(state(third), TFleetState::LoginFailed);
}

TEST_F(FleetPasswords, ALockedStoreLeavesThePasswordForThisRunAndTheFleetSaysSo)
{
    testsupport::SecretService service;
    if (!service.useInThisProcess())
        GTEST_SKIP() << "a session bus was chosen in this process before; run each case alone";
    ASSERT_TRUE(service.lock());
    testsupport::SimServer &sim = startScenario("empty.json");
    makeFleet(kService);
    const int id = add(sim.serverName());
    EXPECT_TRUE(waitForState(id, TFleetState::Quiet));
    ASSERT_TRUE(waitUntil([&] { return fleet->PasswordKeeping() == TFleet::KeepingInMemory; }));
    EXPECT_TRUE(fleet->KeepingReason().contains(QLatin1String("refused"))) << fleet->KeepingReason().toStdString();
}

TEST_F(FleetPasswords, WithoutAStoreEachServerAsksForItsPasswordOnceARun)
{
    QTemporaryDir dir;
    if (!testsupport::chooseSessionBus(QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("none"))))
        GTEST_SKIP() << "a session bus was chosen in this process before; run each case alone";
    testsupport::SimServer &sim = startScenario("empty.json");
    makeFleet(kService);
    fleet->Start({{sim.serverName(), TFleetAuth::Sql, kUser, {}}});
    const int id = fleet->Entries().front().Id;
    ASSERT_TRUE(waitUntil([&] { return status(id).Reason.contains(QLatin1String("No password for this run")); }))
        << status(id).Reason.toStdString();
    EXPECT_EQ(state(id), TFleetState::LoginFailed);
    EXPECT_EQ(fleet->PasswordKeeping(), TFleet::KeepingInMemory);
    EXPECT_TRUE(fleet->KeepingReason().startsWith(QLatin1String("no secret store answers"))) << fleet->KeepingReason().toStdString();

    fleet->SetPassword(id, db::TSecret(kPassword));
    EXPECT_TRUE(waitForState(id, TFleetState::Quiet));
}

} // namespace
} // namespace fleettest
