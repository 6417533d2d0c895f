// What the Servers page keeps between runs: the servers and the interval, never a password, and what
// it does with entries that it cannot take.
#include "data/FleetSettings.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace {

QSettings store()
{
    return QSettings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick"));
}

class FleetSettings : public ::testing::Test
{
protected:
    void SetUp() override { store().clear(); }
};

TEST_F(FleetSettings, KeepTheServersInTheirOrderAndNoPassword)
{
    const std::vector<TFleetServer> servers = {
        {QStringLiteral("sql01,1433"), TFleetAuth::Sql, QStringLiteral("monitor"), QStringLiteral("Payroll")},
        {QStringLiteral("sql02\\inst"), TFleetAuth::Windows, QString(), QString()},
    };
    SaveFleetServers(servers);
    const TFleetSettings loaded = LoadFleetSettings();
    ASSERT_EQ(loaded.Servers.size(), 2u);
    EXPECT_EQ(loaded.Servers[0].Name, servers[0].Name);
    EXPECT_EQ(loaded.Servers[0].Auth, TFleetAuth::Sql);
    EXPECT_EQ(loaded.Servers[0].Username, QStringLiteral("monitor"));
    EXPECT_EQ(loaded.Servers[0].Group, QStringLiteral("Payroll"));
    EXPECT_EQ(loaded.Servers[1].Auth, TFleetAuth::Windows);
    EXPECT_TRUE(loaded.Problems.isEmpty());
    // A shorter list leaves none of the longer one behind.
    SaveFleetServers({servers[1]});
    EXPECT_EQ(LoadFleetSettings().Servers.size(), 1u);
    for (const QString &key : store().allKeys())
        EXPECT_FALSE(key.contains(QLatin1String("password"), Qt::CaseInsensitive)) << key.toStdString();
}

TEST_F(FleetSettings, LeaveOutEntriesChangedIntoWhatCannotBeWatched)
{
    QSettings s = store();
    s.beginWriteArray(QStringLiteral("Fleet/Servers"), 4);
    const char *names[] = {"sql01", "sql01;Driver=x", "SQL01,1433", "sql02"};
    const char *auths[] = {"sql", "sql", "sql", "kerberos"};
    for (int i = 0; i < 4; ++i) {
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("name"), QLatin1String(names[i]));
        s.setValue(QStringLiteral("authentication"), QLatin1String(auths[i]));
        s.setValue(QStringLiteral("login"), QStringLiteral("monitor"));
    }
    s.endArray();
    s.sync();
    const TFleetSettings loaded = LoadFleetSettings();
    ASSERT_EQ(loaded.Servers.size(), 1u);
    EXPECT_EQ(loaded.Servers[0].Name, QStringLiteral("sql01"));
    ASSERT_EQ(loaded.Problems.size(), 3);
    EXPECT_TRUE(loaded.Problems[0].startsWith(QLatin1String("Server 2 of the list: ")));
    EXPECT_EQ(loaded.Problems[1], QStringLiteral("Server 3 of the list: The server is listed twice."));
    EXPECT_TRUE(loaded.Problems[2].startsWith(QLatin1String("Server 4 of the list: The authentication")));
}

TEST_F(FleetSettings, TakeAnIntervalWithinItsBoundsAndTheDefaultForAnythingElse)
{
    EXPECT_EQ(LoadFleetSettings().IntervalSeconds, 15);
    const std::pair<QVariant, int> cases[] = {{5, 5}, {300, 300}, {60, 60}, {4, 15}, {301, 15}, {-1, 15},
                                              {QStringLiteral("ten"), 15}, {QVariant(), 15}};
    for (const auto &[stored, taken] : cases)
        EXPECT_EQ(FleetIntervalSeconds(stored), taken) << stored.toString().toStdString();
    SaveFleetInterval(30);
    EXPECT_EQ(LoadFleetSettings().IntervalSeconds, 30);
}

} // namespace
