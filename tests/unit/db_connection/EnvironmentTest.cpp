#include "data/ConnectionEnvironment.h"
#include "platform/db/OdbcDriver.h"
#include "platform/login/ServerList.h"
#include "platform/db/PrivateDataSource.h"
#include "platform/db/ProtocolPin.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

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

// The variables the environment holds: a login that adds one or takes one out moves the array's
// entries, or the whole array, under the threads that read it without a lock.
int environmentSize()
{
    int n = 0;
    for (char **entry = environ; *entry; ++entry)
        ++n;
    return n;
}

void setProtocolVariable(const char *value)
{
    if (value)
        qputenv("TDSVER", value);
    else
        qunsetenv("TDSVER");
}

// The protocol variable during and after logins: once it is in the environment, no login adds or
// takes out a variable, so the environment's array stays where other threads read it.
TEST(ProtocolPin, ALoginChangesTheVariablesValueWhereItStandsAndNeverTheEnvironmentsSize)
{
    struct Case
    {
        const char *name;
        const char *before; // nullptr: not set
        QByteArray after;   // what stays after the last pin
    };
    for (const Case &c : {Case{"not set", nullptr, QByteArray(db::kPinnedTdsVersion)},
                          Case{"the machine's own", "5.0", QByteArray("5.0")},
                          Case{"the pinned one already", db::kPinnedTdsVersion, QByteArray(db::kPinnedTdsVersion)}}) {
        setProtocolVariable(c.before);
        { db::TProtocolPin first; }
        char **const array = environ;
        const int size = environmentSize();
        {
            db::TProtocolPin pin;
            db::TProtocolPin another; // a second login at the same time
            EXPECT_EQ(qgetenv("TDSVER"), QByteArray(db::kPinnedTdsVersion)) << c.name;
            EXPECT_EQ(environmentSize(), size) << c.name << ": a login added a variable";
            EXPECT_EQ(environ, array) << c.name;
        }
        EXPECT_EQ(qgetenv("TDSVER"), c.after) << c.name;
        EXPECT_EQ(environmentSize(), size) << c.name << ": the last login took a variable out";
        EXPECT_EQ(environ, array) << c.name << ": the environment's array was moved";
    }
    qunsetenv("TDSVER");
}

TEST(ProtocolPin, PlacedAtTheStartUnlessTheMachineSetsItsOwn)
{
    qunsetenv("TDSVER");
    db::PlaceProtocolVersion();
    EXPECT_EQ(qgetenv("TDSVER"), QByteArray(db::kPinnedTdsVersion));
    qputenv("TDSVER", "5.0");
    db::PlaceProtocolVersion();
    EXPECT_EQ(qgetenv("TDSVER"), QByteArray("5.0"));
    char **const array = environ;
    const int size = environmentSize();
    { db::TProtocolPin pin; }
    EXPECT_EQ(environ, array);
    EXPECT_EQ(environmentSize(), size);
    EXPECT_EQ(qgetenv("TDSVER"), QByteArray("5.0"));
    qunsetenv("TDSVER");
}

// Logins come and go on several threads while others read the environment as the C library does,
// with no lock (localtime's TZ, Kerberos, the translations): no reader finds the array moved, a
// variable more or fewer, or the protocol variable missing or at a value nobody set.
TEST(ProtocolPin, LoginsOnManyThreadsNeverChangeTheEnvironmentUnderItsReaders)
{
    constexpr int kThreads = 4;
    constexpr int kLoginsEach = 5000;
    for (const char *before : {static_cast<const char *>(nullptr), "5.0"}) {
        const std::string name = before ? std::string("the machine's own ") + before : std::string("not set");
        setProtocolVariable(before);
        { db::TProtocolPin first; } // the process's first login, before any other thread
        char **const array = environ;
        const int size = environmentSize();
        std::atomic<bool> loggingIn{true};
        std::atomic<int> started{0}, moved{0}, resized{0}, wrong{0};
        std::vector<std::thread> readers;
        for (int i = 0; i < kThreads; ++i) {
            readers.emplace_back([&] {
                bool first = true;
                do {
                    moved += environ != array;
                    resized += environmentSize() != size;
                    const char *value = std::getenv("TDSVER");
                    const bool pinned = value && std::strcmp(value, db::kPinnedTdsVersion) == 0;
                    wrong += !pinned && !(value && before && std::strcmp(value, before) == 0);
                    if (std::exchange(first, false))
                        ++started;
                } while (loggingIn);
            });
        }
        // The logins begin once every reader reads.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (started < kThreads && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        std::vector<std::thread> logins;
        for (int i = 0; i < kThreads; ++i) {
            logins.emplace_back([] {
                for (int n = 0; n < kLoginsEach; ++n)
                    db::TProtocolPin pin;
            });
        }
        for (std::thread &t : logins)
            t.join();
        loggingIn = false;
        for (std::thread &t : readers)
            t.join();
        EXPECT_EQ(started, kThreads) << name;
        EXPECT_EQ(moved, 0) << name << ": readers found the environment's array moved";
        EXPECT_EQ(resized, 0) << name << ": readers found a variable more or fewer";
        EXPECT_EQ(wrong, 0) << name << ": readers found TDSVER missing or at a value nobody set";
    }
    qunsetenv("TDSVER");
}

} // namespace
