#include "ConnectionFixture.h"

#include "platform/db/VirtualTable.h"
#include "platform/vcl/Application.h"
#include <QPushButton>

#include "platform/login/ConnectForm.h"
#include "platform/db/MSConnection.h"
#include "platform/vcl/Application.h"

#include "platform/db/OdbcEnvironment.h"
#include "platform/db/OdbcText.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <sqlext.h>
#include <sqlucode.h>

namespace {

const QString kProbe = QStringLiteral(TARNWICK_PROBE_DRIVER);

class HostileInputTest : public ConnectionTest
{
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        ASSERT_TRUE(QFile::exists(kProbe));
        marker = markerDir.filePath("probe-loaded");
        qputenv("TARNWICK_PROBE_MARKER", QFile::encodeName(marker));
    }
    void TearDown() override
    {
        qunsetenv("TARNWICK_PROBE_MARKER");
        ConnectionTest::TearDown();
    }
    // Nothing that the texts name was loaded or reached.
    void expectNothingElseLoaded(const std::string &label)
    {
        EXPECT_FALSE(QFile::exists(marker)) << label << ": the probe library was loaded";
        EXPECT_FALSE(libraryMapped(kProbe)) << label;
        EXPECT_FALSE(libraryMapped(QStringLiteral("/nonexistent/evil.so"))) << label;
        for (const QString &shown : errors->shown)
            EXPECT_FALSE(shown.contains(QStringLiteral("Can't open lib"))) << label << ": " << shown.toStdString();
    }
    QStringList tempDataSourceFiles() const
    {
        return QDir::temp().entryList({QStringLiteral("tarnwick-odbc-*.ini")}, QDir::Files);
    }

    QTemporaryDir markerDir;
    QString marker;
};

TEST_F(HostileInputTest, TheProbeShowsWhenAConnectionStringMadeTheDriverManagerLoadIt)
{
    // The check of the tests below is not empty: a connection string that ends in the probe's
    // Driver= (unixODBC takes the last one) does load it.
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, db::OdbcEnvironment(), &dbc)));
    db::TWideText text("DRIVER={" + QStringLiteral(TARNWICK_TDSODBC_DRIVER) + "};PWD=x;Driver=" + kProbe + ";");
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, text.data(), SQLSMALLINT(text.length()), nullptr, 0, nullptr,
                                           SQL_DRIVER_NOPROMPT);
    EXPECT_FALSE(SQL_SUCCEEDED(rc));
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    EXPECT_TRUE(QFile::exists(marker));
}

TEST_F(HostileInputTest, APasswordWithBracesSemicolonsAndEqualsLogsIn)
{
    const QStringList filesBefore = tempDataSourceFiles();
    start({"--login", "odd:pa{s}s;w=rd"}, "odd");
    loginWith("pa{s}s;w=rd");
    ASSERT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
    QVariant login;
    dm->ExecScalar("select loginame from master..sysprocesses where spid = @@spid", login);
    EXPECT_EQ(login.toString(), QStringLiteral("odd"));
    EXPECT_EQ(dm->UserName, QStringLiteral("odd"));
    // The private data source is gone and ODBCINI is as it was.
    EXPECT_EQ(tempDataSourceFiles(), filesBefore);
    EXPECT_FALSE(qEnvironmentVariableIsSet("ODBCINI"));
}

TEST_F(HostileInputTest, UserNamesAndPasswordsThatTryToNameAnotherDriverOrServerReachThisServerUnchanged)
{
    testsupport::SimServer decoy({"--login", "sa:x", "--login", "x:pw"});
    ASSERT_TRUE(decoy.isRunning());
    const QString toDecoy = QStringLiteral(";Server=127.0.0.1,%1;y={").arg(decoy.port());
    struct Case
    {
        QString user, password;
    };
    const Case cases[] = {
        {"sa", "x};Driver=" + kProbe + toDecoy},
        {"sb", "x}Driver=" + kProbe},
        {"sc", "x};Driver=/nonexistent/evil.so;y={"},
        {"sd", "x}Driver=/nonexistent/evil.so"},
        {"x};Driver=" + kProbe + toDecoy, "pw"},
        {"x}Driver=" + kProbe, "pw"},
        {"x};Driver=/nonexistent/evil.so;y={", "pw"},
        {"x}Driver=/nonexistent/evil.so", "pw"},
        // Without a closing brace these go braced into the connection string.
        {"se", ";Driver=" + kProbe + toDecoy},
        {"sf", "{x;Driver=" + kProbe + ";"},
        {";Driver=" + kProbe + ";Server=127.0.0.1," + QString::number(decoy.port()) + ";", "pw"},
    };
    QStringList simArgs;
    for (const Case &c : cases)
        simArgs << "--login" << c.user + ":" + c.password;
    start(simArgs);
    for (const Case &c : cases) {
        const std::string label = c.user.toStdString() + " / " + c.password.toStdString();
        loginWith(c.password, 1, c.user);
        EXPECT_TRUE(connectAsButton()) << label << ": " << errors->shown.join("\n").toStdString();
        EXPECT_EQ(dm->ServerName, sim->serverName()) << label;
        QVariant login;
        dm->ExecScalar("select loginame from master..sysprocesses where spid = @@spid", login);
        EXPECT_EQ(login.toString(), c.user) << label;
        dm->Disconnect();
        expectNothingElseLoaded(label);
    }
    EXPECT_TRUE(decoy.statements().isEmpty()) << decoy.statements().join("\n").toStdString();
    EXPECT_TRUE(errors->shown.isEmpty()) << errors->shown.join("\n").toStdString();
}

TEST_F(HostileInputTest, ServerNamesThatTryToNameAnotherDriverAreRefusedBeforeAnyConnection)
{
    start({"--login", "sa:secret"}, "sa", "secret");
    const QString names[] = {
        "x};Driver=" + kProbe + ";y={",
        "x}Driver=" + kProbe,
        QStringLiteral("x};Driver=/nonexistent/evil.so;y={"),
        QStringLiteral("x}Driver=/nonexistent/evil.so"),
        sim->serverName() + ";Driver=" + kProbe,
    };
    int attempt = 0;
    for (const QString &name : names) {
        dm->MainConnection->SetServer(name);
        vcl::Application()->guard([&] { dm->MainConnection->DoConnect(); });
        ++attempt;
        ASSERT_EQ(errors->shown.size(), attempt) << name.toStdString();
        EXPECT_TRUE(errors->shown.last().contains(QStringLiteral("characters that a server name cannot hold")))
            << errors->shown.last().toStdString();
        expectNothingElseLoaded(name.toStdString());
    }
    const auto entries = history();
    ASSERT_EQ(entries.size(), std::size(names));
    for (const HistoryEntry &e : entries)
        EXPECT_EQ(e.type, 3);
    EXPECT_FALSE(dm->MainConnection->Connected());
    EXPECT_TRUE(sim->statements().isEmpty());
}

TEST_F(HostileInputTest, NamesInCyrillicAndBeyondComeThroughIntact)
{
    start({"--login", QStringLiteral("оператор:пароль😀中文")}, QStringLiteral("оператор"));
    loginWith(QStringLiteral("пароль😀中文"));
    ASSERT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
    QVariant login;
    dm->ExecScalar("select loginame from master..sysprocesses where spid = @@spid", login);
    EXPECT_EQ(login.toString(), QStringLiteral("оператор"));
}

} // namespace
