#include "ConnectionFixture.h"

#include "platform/db/NetworkServices.h"

#include <QElapsedTimer>

#include "platform/db/VirtualTable.h"
#include "platform/vcl/Application.h"
#include <QPushButton>

#include "platform/login/ConnectForm.h"
#include "platform/db/MSConnection.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList listOf(db::TServerComboBox *combo)
{
    combo->showPopup();
    combo->hidePopup();
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

class ServerListTest : public ConnectionTest
{
protected:
    void TearDown() override
    {
        ConnectionTest::TearDown();
        qunsetenv("FREETDSCONF");
        qunsetenv("ODBCINI");
    }
    QTemporaryDir dir;
};

TEST_F(ServerListTest, TheInstanceThatAnswersTheBrowserIsListedAndCanBeChosen)
{
    start({"--login", "sa:secret"}, "sa", "secret", true);
    const QString expected = sim->serverName();
    dm->MainConnection->SetServer("nowhere.invalid");
    inDialog([&](db::TMSConnectForm *form) {
        const QStringList items = listOf(form->ServerComboBox());
        EXPECT_TRUE(items.contains(expected)) << items.join(", ").toStdString();
        EXPECT_EQ(form->ServerComboBox()->currentText(), QStringLiteral("nowhere.invalid"));
        form->ServerComboBox()->setCurrentIndex(items.indexOf(expected));
        QTest::mouseClick(form->ConnectButton(), Qt::LeftButton);
    });
    ASSERT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
    EXPECT_EQ(dm->ServerName, expected);
}

TEST_F(ServerListTest, TheBrowserNamesTheTcpPortOfItsOwnInstanceOnly)
{
    start({"--login", "sa:secret", "--instance", "SALES"}, "sa", "secret", true);
    // Asked through the network module, as a login asks it.
    const db::INetworkServices &network = db::NetworkServices();
    const QString loopback = QStringLiteral("127.0.0.1");
    EXPECT_EQ(network.NamedInstancePort(loopback, sim->browserPort(), "sales", 2000), sim->port());
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(network.NamedInstancePort(loopback, sim->browserPort(), "OTHER", 500), 0);
    EXPECT_LT(clock.elapsed(), 500 + 1000);
}

TEST_F(ServerListTest, AFreeTdsAliasIsListedAndConnects)
{
    QFile conf(dir.filePath("freetds.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    start({"--login", "sa:secret"}, "sa", "secret");
    conf.write(QStringLiteral("[global]\n\ttds version = auto\n[TarnwickAlias]\n\thost = 127.0.0.1\n\tport = %1\n")
                   .arg(sim->port())
                   .toUtf8());
    conf.close();
    qputenv("FREETDSCONF", QFile::encodeName(conf.fileName()));
    inDialog([&](db::TMSConnectForm *form) {
        const QStringList items = listOf(form->ServerComboBox());
        EXPECT_TRUE(items.contains("TarnwickAlias")) << items.join(", ").toStdString();
        form->ServerComboBox()->setEditText("TarnwickAlias");
        QTest::mouseClick(form->ConnectButton(), Qt::LeftButton);
    });
    ASSERT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
    EXPECT_EQ(dm->ServerName, QStringLiteral("TarnwickAlias"));
}

TEST_F(ServerListTest, AnOdbcDataSourceIsListedAndConnectsWithAnyPassword)
{
    start({"--login", "sa:secret", "--login", "odd:pa{s}s;w=rd"}, "sa", "secret");
    QFile ini(dir.filePath("odbc.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[TarnwickDsn]\nDriver = %1\nServer = 127.0.0.1,%2\n")
                  .arg(QStringLiteral(TARNWICK_TDSODBC_DRIVER))
                  .arg(sim->port())
                  .toUtf8());
    ini.close();
    qputenv("ODBCINI", QFile::encodeName(ini.fileName()));
    inDialog([&](db::TMSConnectForm *form) {
        const QStringList items = listOf(form->ServerComboBox());
        EXPECT_TRUE(items.contains("TarnwickDsn")) << items.join(", ").toStdString();
        form->ServerComboBox()->setEditText("TarnwickDsn");
        QTest::mouseClick(form->ConnectButton(), Qt::LeftButton);
    });
    ASSERT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
    QVariant value;
    dm->ExecScalar("select db_name()", value);
    EXPECT_EQ(value.toString(), QStringLiteral("master"));
    dm->ExecScalar("select program_name from master..sysprocesses where spid = @@spid", value);
    EXPECT_EQ(value.toString(), QStringLiteral("Tarnwick"));
    dm->Disconnect();

    loginWith("pa{s}s;w=rd", 1, "odd", "TarnwickDsn");
    ASSERT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
    dm->ExecScalar("select loginame from master..sysprocesses where spid = @@spid", value);
    EXPECT_EQ(value.toString(), QStringLiteral("odd"));
    dm->ExecScalar("select db_name()", value);
    EXPECT_EQ(value.toString(), QStringLiteral("master"));
}

} // namespace
