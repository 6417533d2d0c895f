// A server of the fleet: what makes two names one server, what a server must be to be watched, and
// servers added from a file of names.
#include "data/FleetImport.h"
#include "data/FleetServer.h"

#include "platform/vcl/Exceptions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

struct KeyCase
{
    const char *name;
    QString server;
    QString key;
};

void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.name;
}

class ServerKey : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(ServerKey, NamesOneServerOnce)
{
    EXPECT_EQ(FleetServerKey(GetParam().server), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ServerKey,
    ::testing::Values(KeyCase{"HostWithoutPortIsTheDefaultPort", QStringLiteral("Sql01"), QStringLiteral("sql01,1433")},
                      KeyCase{"DefaultPortGivenIsTheSame", QStringLiteral("SQL01,1433"), QStringLiteral("sql01,1433")},
                      KeyCase{"OtherPortIsAnotherServer", QStringLiteral("sql01,1500"), QStringLiteral("sql01,1500")},
                      KeyCase{"InstanceWithoutRegardToCase", QStringLiteral("sql01\\Payroll"), QStringLiteral("sql01\\PAYROLL")},
                      KeyCase{"InstanceKeepsItsPort", QStringLiteral("sql01\\payroll,1501"), QStringLiteral("sql01\\PAYROLL,1501")},
                      KeyCase{"BlanksAroundAreNoPart", QStringLiteral("  sql01  "), QStringLiteral("sql01,1433")},
                      KeyCase{"NoServerNameHasNoKey", QStringLiteral("sql01;Driver=evil"), QString()},
                      KeyCase{"NothingHasNoKey", QString(), QString()}),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

struct ProblemCase
{
    const char *name;
    TFleetServer server;
    bool passes;
};

void PrintTo(const ProblemCase &c, std::ostream *os)
{
    *os << c.name;
}

class ServerProblem : public ::testing::TestWithParam<ProblemCase>
{
};

TEST_P(ServerProblem, IsFoundBeforeTheServerIsWatched)
{
    const QString problem = FleetServerProblem(GetParam().server);
    EXPECT_EQ(problem.isEmpty(), GetParam().passes) << problem.toStdString();
}

TFleetServer sql(const QString &name, const QString &user, const QString &group = {})
{
    return {name, TFleetAuth::Sql, user, group};
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ServerProblem,
    ::testing::Values(
        ProblemCase{"SqlLoginWithGroup", sql(QStringLiteral("sql01,1433"), QStringLiteral("monitor"), QStringLiteral("Payroll")), true},
        ProblemCase{"WindowsNeedsNoLogin", {QStringLiteral("sql01"), TFleetAuth::Windows, {}, {}}, true},
        ProblemCase{"SqlNeedsALogin", sql(QStringLiteral("sql01"), QString()), false},
        ProblemCase{"NoServer", sql(QString(), QStringLiteral("monitor")), false},
        ProblemCase{"NameThatCouldChangeTheConnectionString", sql(QStringLiteral("sql01;Trusted_Connection=yes"), QStringLiteral("m")), false},
        ProblemCase{"PortOutOfRange", sql(QStringLiteral("sql01,70000"), QStringLiteral("m")), false},
        ProblemCase{"LoginLongerThanTheServerTakes", sql(QStringLiteral("sql01"), QString(129, QLatin1Char('a'))), false},
        ProblemCase{"LoginWithALineBreak", sql(QStringLiteral("sql01"), QStringLiteral("mon\nitor")), false},
        ProblemCase{"GroupWithABidiOverride", sql(QStringLiteral("sql01"), QStringLiteral("m"), QStringLiteral("a\u202Eb")), false},
        ProblemCase{"GroupTooLong", sql(QStringLiteral("sql01"), QStringLiteral("m"), QString(129, QLatin1Char('g'))), false},
        ProblemCase{"CyrillicAndCjkNames", sql(QStringLiteral("сервер-01"), QStringLiteral("наблюдатель"), QStringLiteral("上海")), true}),
    [](const ::testing::TestParamInfo<ProblemCase> &info) { return std::string(info.param.name); });

TEST(ServerSecretKey, TellsLoginsOfOneServerApartAndNamesOfOneServerAlike)
{
    EXPECT_EQ(FleetSecretKey(sql(QStringLiteral("SQL01"), QStringLiteral("monitor"))),
              FleetSecretKey(sql(QStringLiteral("sql01,1433"), QStringLiteral("monitor"))));
    EXPECT_NE(FleetSecretKey(sql(QStringLiteral("sql01"), QStringLiteral("monitor"))),
              FleetSecretKey(sql(QStringLiteral("sql01"), QStringLiteral("sa"))));
}

TEST(ServerList, TakesOneServerALineAndReportsEachBadLineByItsNumber)
{
    const QByteArray text = "# the estate\r\n"
                            "sql01\r\n"
                            "\r\n"
                            "  sql02,1500  \n"
                            "not a server!\n"
                            "SQL01,1433\n"
                            "known\\INST\n"
                            "sql03\\inst";
    const TFleetServer model = sql(QString(), QStringLiteral("monitor"), QStringLiteral("Payroll"));
    const TServerListImport import = ParseServerList(text, model, {FleetServerKey(QStringLiteral("known\\inst"))});
    ASSERT_EQ(import.Servers.size(), 3u);
    EXPECT_EQ(import.Servers[0].Name, QStringLiteral("sql01"));
    EXPECT_EQ(import.Servers[1].Name, QStringLiteral("sql02,1500"));
    EXPECT_EQ(import.Servers[2].Name, QStringLiteral("sql03\\inst"));
    for (const TFleetServer &s : import.Servers) {
        EXPECT_EQ(s.Username, QStringLiteral("monitor"));
        EXPECT_EQ(s.Group, QStringLiteral("Payroll"));
    }
    ASSERT_EQ(import.Problems.size(), 3);
    EXPECT_TRUE(import.Problems[0].startsWith(QLatin1String("Line 5: "))) << import.Problems[0].toStdString();
    EXPECT_EQ(import.Problems[1], QStringLiteral("Line 6: SQL01,1433 is watched already."));
    EXPECT_EQ(import.Problems[2], QStringLiteral("Line 7: known\\INST is watched already."));
}

TEST(ServerList, AThousandNamesWithOneBadLineGiveTheOtherNineHundredAndNinetyNine)
{
    QByteArray text;
    for (int i = 1; i <= 1000; ++i)
        text += i == 500 ? QByteArray("sql 500\n") : "sql" + QByteArray::number(i) + ".example.org\n";
    const TServerListImport import = ParseServerList(text, sql(QString(), QStringLiteral("m")), {});
    EXPECT_EQ(import.Servers.size(), 999u);
    ASSERT_EQ(import.Problems.size(), 1);
    EXPECT_TRUE(import.Problems[0].startsWith(QLatin1String("Line 500: "))) << import.Problems[0].toStdString();
}

TEST(ServerListFile, IsReadOnlyAsARegularFileOfABoundedSize)
{
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("servers.txt"));
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("sql01\nsql02\n");
    f.close();
    EXPECT_EQ(ReadServerListFile(list), QByteArray("sql01\nsql02\n"));

    // A FIFO would hold the reading until some writer came; it is refused at once.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_THROW(ReadServerListFile(fifo), vcl::Exception);
    EXPECT_THROW(ReadServerListFile(dir.path()), vcl::Exception);
    EXPECT_THROW(ReadServerListFile(dir.filePath(QStringLiteral("missing"))), vcl::Exception);

    const QString big = dir.filePath(QStringLiteral("big.txt"));
    QFile b(big);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    ASSERT_TRUE(b.resize(kMaxServerListBytes + 1));
    b.close();
    EXPECT_THROW(ReadServerListFile(big), vcl::Exception);
}

} // namespace
