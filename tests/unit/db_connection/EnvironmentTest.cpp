#include "data/ConnectionEnvironment.h"
#include "platform/db/OdbcDriver.h"
#include "platform/login/ServerList.h"
#include "platform/db/PrivateDataSource.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QUdpSocket>

namespace {

TEST(ConnectionEnvironment, DefaultsWithoutVariables)
{
    const TConnectionEnvironment s = ReadConnectionEnvironment(QProcessEnvironment());
    EXPECT_EQ(s.Server, QStringLiteral("localhost"));
    EXPECT_EQ(s.Username, QStringLiteral("sa"));
    EXPECT_TRUE(s.Password.IsEmpty());
    EXPECT_FALSE(s.Driver.isEmpty());
    // The broadcast of a user's own network, as a text that discovery reads as an address.
    EXPECT_EQ(s.BrowseAddress, QHostAddress(QHostAddress::Broadcast).toString());
    EXPECT_EQ(s.BrowsePort, 1434);
    EXPECT_FALSE(s.ServerGiven);
    EXPECT_FALSE(s.UsernameGiven);
}

TEST(ConnectionEnvironment, VariablesInTheMannerOfSqlcmd)
{
    QProcessEnvironment env;
    env.insert("TARNWICK_SERVER", "db01\\SQLEXPRESS");
    env.insert("TARNWICK_USER", "оператор");
    env.insert("TARNWICK_PASSWORD", "pa{s}s;w=rd");
    env.insert("TARNWICK_ODBC_DRIVER", "ODBC Driver 18 for SQL Server");
    env.insert("TARNWICK_BROWSE_ADDRESS", "127.0.0.1");
    env.insert("TARNWICK_BROWSE_PORT", "41434");
    const TConnectionEnvironment s = ReadConnectionEnvironment(env);
    EXPECT_EQ(s.Server, QStringLiteral("db01\\SQLEXPRESS"));
    EXPECT_EQ(s.Username, QStringLiteral("оператор"));
    EXPECT_EQ(s.Password.Reveal().View(), QStringLiteral("pa{s}s;w=rd"));
    EXPECT_EQ(s.Driver, QStringLiteral("ODBC Driver 18 for SQL Server"));
    EXPECT_EQ(s.BrowseAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.BrowsePort, 41434);
    EXPECT_TRUE(s.ServerGiven);
    EXPECT_TRUE(s.UsernameGiven);
}

TEST(ConnectionEnvironment, BlanksAroundTheServerAreNoPartOfIt)
{
    QProcessEnvironment env;
    env.insert("TARNWICK_SERVER", " \t127.0.0.1,1433  ");
    EXPECT_EQ(ReadConnectionEnvironment(env).Server, QStringLiteral("127.0.0.1,1433"));
    env.insert("TARNWICK_SERVER", "   ");
    const TConnectionEnvironment blank = ReadConnectionEnvironment(env);
    EXPECT_EQ(blank.Server, QStringLiteral("localhost"));
    EXPECT_FALSE(blank.ServerGiven);
}

// The address is read where discovery runs, in the network module: a text that is no address, a host
// name among them, sends nothing anywhere; an address does (the control).
TEST(ConnectionEnvironment, ABrowseAddressThatIsNoAddressSwitchesDiscoveryOff)
{
    QUdpSocket browser; // hears whatever the discovery sends, and answers nothing
    ASSERT_TRUE(browser.bind(QHostAddress::LocalHost, 0));
    const QString port = QString::number(browser.localPort());
    auto discover = [&port](const char *address) {
        QProcessEnvironment env;
        env.insert("TARNWICK_BROWSE_ADDRESS", address);
        env.insert("TARNWICK_BROWSE_PORT", port);
        const TConnectionEnvironment s = ReadConnectionEnvironment(env);
        return db::DefaultServerListSources(s.BrowseAddress, s.BrowsePort, false).Network();
    };
    for (const char *text : {"not an address", "localhost", "127.0.0.1.5"}) {
        EXPECT_TRUE(discover(text).isEmpty()) << text;
        EXPECT_FALSE(browser.waitForReadyRead(50)) << text;
    }
    EXPECT_TRUE(discover("127.0.0.1").isEmpty());
    EXPECT_TRUE(browser.hasPendingDatagrams() || browser.waitForReadyRead(1000));

    QProcessEnvironment env;
    env.insert("TARNWICK_BROWSE_PORT", "70000");
    EXPECT_EQ(ReadConnectionEnvironment(env).BrowsePort, 1434);
}

TEST(ConnectionEnvironment, ABuiltDriverFileMissingAtRunTimeGivesWayToTheRegisteredName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString driverFile = dir.filePath(QStringLiteral("libtdsodbc.so"));
    QFile file(driverFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case
    {
        QString configured;
        QString built;
        QString chosen;
    };
    const Case cases[] = {
        {QStringLiteral("ODBC Driver 18 for SQL Server"), driverFile, QStringLiteral("ODBC Driver 18 for SQL Server")},
        {QStringLiteral("/opt/own/libdriver.so"), driverFile, QStringLiteral("/opt/own/libdriver.so")},
        {QString(), driverFile, driverFile},
        {QString(), QStringLiteral("FreeTDS"), QStringLiteral("FreeTDS")},
        {QString(), dir.filePath(QStringLiteral("gone/libtdsodbc.so")), QStringLiteral("FreeTDS")},
        {QString(), dir.path(), QStringLiteral("FreeTDS")},
        {QString(), QString(), QStringLiteral("FreeTDS")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(db::ChooseOdbcDriver(c.configured, c.built), c.chosen) << c.configured.toStdString() << " / "
                                                                         << c.built.toStdString();
}

TEST(PrivateDataSource, FileReadableByTheUserAloneSelectedWhileItLivesAndGoneAfter)
{
    qputenv("ODBCINI", "/previous/odbc.ini");
    QString path;
    {
        db::TPrivateDataSource source(QStringLiteral("Tarnwick-test"),
                                      {{"Driver", "/x/libtdsodbc.so"}, {"Server", "127.0.0.1,1433"}});
        path = source.FileName();
        EXPECT_EQ(qgetenv("ODBCINI"), QFile::encodeName(path));
        EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                                   | QFileDevice::WriteOther),
                  QFileDevice::Permissions());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("[Tarnwick-test]\nDriver = /x/libtdsodbc.so\nServer = 127.0.0.1,1433\n"));
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(qgetenv("ODBCINI"), QByteArray("/previous/odbc.ini"));
    qunsetenv("ODBCINI");
    { db::TPrivateDataSource source(QStringLiteral("x"), {}); }
    EXPECT_FALSE(qEnvironmentVariableIsSet("ODBCINI"));
    EXPECT_NE(db::TPrivateDataSource::NewName(), db::TPrivateDataSource::NewName());
}

} // namespace
