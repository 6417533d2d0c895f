#include "ConnectionFixture.h"

#include "platform/db/VirtualTable.h"
#include "platform/vcl/Application.h"
#include <QPushButton>

#include "platform/login/ConnectDialog.h"
#include "platform/login/ConnectForm.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSQuery.h"
#include "platform/vcl/Exceptions.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString scalar(const QString &statement)
{
    QVariant value;
    DM->ExecScalar(statement, value);
    return value.toString();
}

TEST_F(ConnectionTest, SqlServerLoginThroughTheDialogConnectsAndDisconnectsInTheOrderOfTheNotifications)
{
    start({"--login", "sa:secret"});
    const QString server = sim->serverName();
    loginWith("secret");
    ASSERT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
    EXPECT_TRUE(errors->shown.isEmpty()) << errors->shown.join("\n").toStdString();
    EXPECT_TRUE(dm->Connected);
    EXPECT_EQ(dm->UserName, QStringLiteral("sa"));
    EXPECT_EQ(dm->ServerName, server);

    // The refresh (with its requery) comes first, then the entry.
    ASSERT_EQ(window->events.size(), 2) << window->events.join("\n").toStdString();
    EXPECT_EQ(window->events[0], QStringLiteral("refresh connected=1"));
    EXPECT_EQ(window->events[1], QStringLiteral("history 1 Connected to %1. User sa.").arg(server));
    EXPECT_TRUE(dm->ProcessQuery->Active());
    const auto entries = history();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].user, QStringLiteral("sa"));
    EXPECT_EQ(entries[0].server, server);
    EXPECT_TRUE(entries[0].database.isEmpty());

    // What the server knows of the connection: the program's name and the login; the version from the login.
    EXPECT_EQ(scalar("select program_name from master..sysprocesses where spid = @@spid"), QStringLiteral("Tarnwick"));
    EXPECT_EQ(scalar("select loginame from master..sysprocesses where spid = @@spid"), QStringLiteral("sa"));
    EXPECT_TRUE(scalar("select @@version").startsWith(QStringLiteral("Microsoft SQL Server")));
    EXPECT_FALSE(dm->MainConnection->DbmsVersion().isEmpty());
    EXPECT_EQ(dm->MainConnection->ServerMajorVersion(), 8);
    EXPECT_FALSE(dm->ExecQurey->Active());

    // Remembered for the next showing: user and server, never the password.
    const auto remembered = db::TMSConnectDialog::Remembered();
    EXPECT_EQ(remembered.Username.value_or(QString()), QStringLiteral("sa"));
    EXPECT_EQ(remembered.Server.value_or(QString()), server);

    window->events.clear();
    dm->Disconnect();
    ASSERT_EQ(window->events.size(), 2) << window->events.join("\n").toStdString();
    EXPECT_EQ(window->events[0], QStringLiteral("history 1 Disconnect from %1. User sa.").arg(server));
    EXPECT_EQ(window->events[1], QStringLiteral("refresh connected=0"));
    EXPECT_FALSE(dm->Connected);
    EXPECT_TRUE(dm->UserName.isEmpty());
    EXPECT_TRUE(dm->ServerName.isEmpty());
    EXPECT_FALSE(dm->MainConnection->Connected());
    EXPECT_FALSE(dm->ProcessQuery->Active()); // reopened by the refresh for a moment, then closed
    const auto after = history();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].user, QStringLiteral("sa"));
    EXPECT_EQ(after[1].server, server);

    // Disconnect while closed: nothing at all.
    window->events.clear();
    dm->Disconnect();
    EXPECT_TRUE(window->events.isEmpty());
    EXPECT_EQ(history().size(), 2u);
}

TEST_F(ConnectionTest, TheDialogIsShownAtEveryConnectEvenWithThePasswordFilledIn)
{
    start({"--login", "sa:secret"}, "sa", "secret");
    int shown = 0;
    inDialog([&](db::TMSConnectForm *form) {
        ++shown;
        EXPECT_EQ(form->PasswordEdit()->text(), QStringLiteral("secret"));
        QTest::mouseClick(form->ConnectButton(), Qt::LeftButton);
    });
    ASSERT_TRUE(connectAsButton());
    dm->Disconnect();
    loginWith("secret");
    ASSERT_TRUE(connectAsButton());
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(dm->Connected);
}

TEST_F(ConnectionTest, ThreeRefusedAttemptsWriteThreeEntriesShowThreeErrorsAndEndSilently)
{
    start({"--login", "sa:secret"});
    loginWith("wrong", 3);
    EXPECT_FALSE(connectAsButton());
    EXPECT_FALSE(dm->Connected);
    ASSERT_EQ(errors->shown.size(), 3) << errors->shown.join("\n---\n").toStdString();
    const auto entries = history();
    ASSERT_EQ(entries.size(), 3u) << historyDump().toStdString();
    for (const HistoryEntry &e : entries) {
        EXPECT_EQ(e.type, 3);
        EXPECT_TRUE(e.user.isEmpty());
        EXPECT_TRUE(e.server.isEmpty());
        EXPECT_TRUE(e.text.startsWith(QStringLiteral("Login failed for user 'sa'."))) << e.text.toStdString();
        EXPECT_FALSE(e.text.contains(QStringLiteral("[FreeTDS]"))) << e.text.toStdString();
    }
    EXPECT_EQ(errors->shown[0], entries[0].text);
    EXPECT_EQ(dm->MainConnection->Password().Reveal().View(), QString()); // as it was before the dialog
    EXPECT_FALSE(db::TMSConnectDialog::Remembered().Username.has_value());

    // A new Connect has three attempts again; the right password opens.
    inDialog([](db::TMSConnectForm *form) {
        for (const char *password : {"wrong", "wrong", "secret"}) {
            form->PasswordEdit()->setText(password);
            QTest::mouseClick(form->ConnectButton(), Qt::LeftButton);
            if (password == QLatin1String("wrong")) {
                EXPECT_EQ(form->focusWidget(), form->PasswordEdit());
            }
        }
    });
    EXPECT_TRUE(connectAsButton());
    EXPECT_TRUE(dm->Connected);
    EXPECT_EQ(history().size(), 6u);
}

TEST_F(ConnectionTest, AServerThatDoesNotAnswerMovesTheFocusToTheServerField)
{
    start({"--login", "sa:secret"});
    const QString server = sim->serverName();
    inDialog([&](db::TMSConnectForm *form) {
        // A port where nothing listens (the simulator's own, once it is gone, would do too).
        form->ServerComboBox()->setEditText("127.0.0.1,1");
        form->PasswordEdit()->setText("secret");
        form->UsernameEdit()->setFocus();
        QTest::keyClick(form->UsernameEdit(), Qt::Key_Return);
        EXPECT_EQ(form->focusWidget(), form->ServerComboBox());
        EXPECT_EQ(errors->shown.size(), 1);
        form->ServerComboBox()->setEditText(server);
        QTest::keyClick(form->ServerComboBox(), Qt::Key_Return);
    });
    EXPECT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
    EXPECT_EQ(dm->ServerName, server);
}

TEST_F(ConnectionTest, CancelWritesNothingShowsNothingAndRestoresTheSettings)
{
    start({"--login", "sa:secret"}, "sa", "preset");
    inDialog([](db::TMSConnectForm *form) {
        form->UsernameEdit()->setText("other");
        form->PasswordEdit()->setText("typed");
        form->ServerComboBox()->setEditText("127.0.0.1,2");
        QTest::mouseClick(form->CancelButton(), Qt::LeftButton);
    });
    EXPECT_THROW(dm->Connect(), vcl::EAbort);
    EXPECT_FALSE(dm->Connected);
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(errors->shown.isEmpty());
    EXPECT_TRUE(window->events.isEmpty());
    EXPECT_EQ(dm->MainConnection->Username(), QStringLiteral("sa"));
    EXPECT_EQ(dm->MainConnection->Password().Reveal().View(), QStringLiteral("preset"));
    EXPECT_EQ(dm->MainConnection->Server(), sim->serverName());
}

TEST_F(ConnectionTest, ALongPasswordIsRefusedWithOneClearMessageAndTheNextConnectWorks)
{
    start({"--login", "sa:secret"});
    inDialog([&](db::TMSConnectForm *form) {
        form->PasswordEdit()->setText(QString(10000, u'p'));
        QTest::mouseClick(form->ConnectButton(), Qt::LeftButton);
        EXPECT_EQ(errors->shown.size(), 1);
        EXPECT_EQ(form->focusWidget(), form->PasswordEdit());
        form->PasswordEdit()->setText("secret");
        QTest::mouseClick(form->ConnectButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(connectAsButton());
    ASSERT_EQ(errors->shown.size(), 1);
    EXPECT_TRUE(errors->shown[0].contains(QStringLiteral("128"))) << errors->shown[0].toStdString();
    EXPECT_FALSE(errors->shown[0].contains(QStringLiteral("pppppppp")));
    const auto entries = history();
    ASSERT_EQ(entries.size(), 2u) << historyDump().toStdString();
    EXPECT_EQ(entries[0].type, 3);
    EXPECT_EQ(entries[0].text, errors->shown[0]);
    EXPECT_EQ(entries[1].type, 1);
    EXPECT_TRUE(dm->Connected);
}

TEST_F(ConnectionTest, WindowsAuthenticationWithoutAKerberosTicketFailsWithOneEntryAndOneError)
{
    start({"--login", "sa:secret"});
    QTemporaryDir dir;
    qputenv("KRB5CCNAME", ("FILE:" + dir.filePath("no-such-cache")).toLocal8Bit());
    dm->WindowsAuth = true;
    EXPECT_FALSE(connectAsButton());
    qunsetenv("KRB5CCNAME");
    EXPECT_FALSE(dm->Connected);
    EXPECT_FALSE(dm->MainConnection->Connected());
    ASSERT_EQ(errors->shown.size(), 1) << errors->shown.join("\n").toStdString();
    const auto entries = history();
    ASSERT_EQ(entries.size(), 1u) << historyDump().toStdString();
    EXPECT_EQ(entries[0].type, 3);
    EXPECT_EQ(entries[0].text, errors->shown[0]);
    EXPECT_TRUE(entries[0].user.isEmpty());
    EXPECT_EQ(dm->MainConnection->Authentication(), db::auWindows);

    // Back to SQL Server authentication on the same module: the dialog, and the login opens.
    dm->WindowsAuth = false;
    loginWith("secret");
    EXPECT_TRUE(connectAsButton()) << errors->shown.join("\n").toStdString();
}

TEST_F(ConnectionTest, OpeningAQueryWhileClosedShowsTheLoginDialog)
{
    start({"--login", "sa:secret"});
    dm->WindowsAuth = true; // not applied: no Connect has run yet
    loginWith("secret");
    vcl::Application()->guard([&] { dm->RequeryQuery(dm->ProcessQuery); });
    EXPECT_TRUE(errors->shown.isEmpty()) << errors->shown.join("\n").toStdString();
    EXPECT_TRUE(dm->Connected);
    EXPECT_TRUE(dm->ProcessQuery->Active());
    EXPECT_EQ(dm->MainConnection->Authentication(), db::auServer);
}

TEST_F(ConnectionTest, ClosingTheModuleWhileConnectedWritesTheDisconnectEntryWithoutError)
{
    start({"--login", "sa:secret"});
    loginWith("secret");
    ASSERT_TRUE(connectAsButton());
    window.reset(); // the main window goes first, as at shut-down
    db::TVirtualTable *table = dm->HistoryTable;
    int entries = 0;
    QString last;
    const QString server = sim->serverName();
    QObject::connect(table, &db::TDataSet::DataReset, [&] {
        if (table->Active() && table->RecordCount() > 0) {
            entries = table->RecordCount();
            last = table->ValueAt(entries - 1, 3).toString();
        }
    });
    dm.reset();
    DM = nullptr;
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(last, QStringLiteral("Disconnect from %1. User sa.").arg(server));
    EXPECT_TRUE(errors->shown.isEmpty());
}

} // namespace
