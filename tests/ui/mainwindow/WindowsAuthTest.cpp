// Windows authentication through the main window (offscreen), with the tests' own Kerberos realm:
// without a ticket one message that says what to do and one log line, and the window stays usable;
// with one, kill-all and the server's refusals work as with a SQL Server login.
#include "GridProbe.h"
#include "ProgramRun.h"

#include "data/DModule.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/ToolButton.h"
#include "tests/support/KerberosRealm.h"
#include "ui/MainForm.h"
#include "ui/ProcessViewFrame.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

using namespace mainwindow_test;

TEST(WindowsAuthMainWindow, WithoutATicketOneMessageThenKinitConnectKillAllAndTheRefusals)
{
    testsupport::KerberosRealm realm;
    ASSERT_TRUE(realm.start()) << qPrintable(realm.error());
    ASSERT_TRUE(realm.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw"))) << qPrintable(realm.error());
    QTemporaryDir home;
    const QString cache = QStringLiteral("FILE:") + home.filePath(QStringLiteral("krb5cc_alice"));
    realm.applyToThisProcess(cache); // the cache does not exist yet: no ticket
    SimFolder folder({QStringLiteral("--keytab"), realm.keytabPath(), QStringLiteral("--windows-login"),
                      QStringLiteral("TARNWICK\\alice")});
    ASSERT_TRUE(realm.addService(QStringLiteral("MSSQLSvc/127.0.0.1:%1").arg(folder.sim->port())));

    ErrorRecorder errors;
    ProgramRun run(folder.path(), folder.sim->serverName());
    MainFRM->RzCheckBox2->click();
    ASSERT_TRUE(DM->WindowsAuth);

    MainFRM->BtnConnect->click();
    EXPECT_FALSE(DM->Connected);
    ASSERT_EQ(errors.messages.size(), 1) << qPrintable(errors.messages.join("\n---\n"));
    EXPECT_TRUE(errors.messages[0].contains(QStringLiteral("sign in with kinit"))) << qPrintable(errors.messages[0]);
    ASSERT_TRUE(run.waitForLog());
    ASSERT_EQ(run.logLines().size(), 1) << qPrintable(run.logLines().join('\n'));
    EXPECT_TRUE(run.logLines()[0].contains(QStringLiteral("Windows authentication needs a Kerberos ticket")));
    EXPECT_EQ(run.logIcons()[0], 3 - 1) << "the icon of a connection error";
    EXPECT_TRUE(MainFRM->BtnConnect->isEnabled());
    EXPECT_FALSE(folder.sim->statements().contains(QStringLiteral("select @@version")));

    // Signed in, the next Connect works.
    ASSERT_TRUE(realm.kinit(QStringLiteral("alice"), QStringLiteral("alice-pw"), cache));
    MainFRM->BtnConnect->click();
    ASSERT_TRUE(DM->Connected) << qPrintable(errors.messages.join("\n"));
    ASSERT_EQ(errors.messages.size(), 1);

    // Kill-all, as with a SQL Server login.
    MainFRM->ProcessViewFRA1->BtnLock->click();
    EXPECT_TRUE(folder.sim->statements().contains(QStringLiteral("Kill 52")));
    ASSERT_TRUE(run.waitForLog());
    // The end of the command, then its one line on the chains it cleared.
    const QStringList lines = run.logLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.at(lines.size() - 2).endsWith(QStringLiteral(", End unblocking."))) << qPrintable(lines.join('\n'));
    EXPECT_TRUE(lines.last().contains(QStringLiteral(", The chain of process \u211652 "))) << qPrintable(lines.join('\n'));

    // The server refuses to kill the program's own session: its message, and the window stays connected.
    const int field = DM->ProcessQuery->FindFieldIndex(QStringLiteral("loginame"));
    int own = -1;
    for (int row = 0; row < DM->ProcessQuery->RecordCount() && own < 0; ++row) {
        if (DM->ProcessQuery->ValueAt(row, field).toString().trimmed() == QStringLiteral("TARNWICK\\alice"))
            own = row;
    }
    ASSERT_GE(own, 0);
    const int spidField = DM->ProcessQuery->FindFieldIndex(QStringLiteral("spid"));
    ASSERT_TRUE(DM->ProcessQuery->Locate(QStringLiteral("spid"), DM->ProcessQuery->ValueAt(own, spidField).toInt()));
    {
        ModalDriver yes(&ModalDriver::pressEnter);
        MainFRM->ProcessViewFRA1->BtnDelete->click();
        EXPECT_EQ(yes.handled(), 1);
    }
    ASSERT_EQ(errors.messages.size(), 2);
    EXPECT_EQ(errors.messages[1], QStringLiteral("Cannot use KILL to kill your own process."));
    EXPECT_TRUE(DM->Connected);
}
