// The real main window on an X11 display, logged in with the user's Kerberos ticket: kinit as the
// test user, tick "Windows authentication", Connect. The grid shows the program's own session under
// the Windows login, a blocker is killed, and the history names the account.
#include "GridProbe.h"
#include "ProgramRun.h"

#include "data/DModule.h"
#include "data/HistoryEntry.h"
#include "platform/db/LoginAccount.h"
#include "platform/db/VirtualTable.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/ToolButton.h"
#include "tests/support/KerberosRealm.h"
#include "ui/MainForm.h"
#include "ui/ProcessViewFrame.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QTest>

using namespace mainwindow_test;

namespace {

QString cellText(int row, const QString &field)
{
    grid::TDBGridEh *grid = processGrid();
    const int column = grid->Columns().IndexOf(grid->Columns().FindByField(field));
    return grid->model()->index(row, column).data(Qt::DisplayRole).toString().trimmed();
}

// The row whose loginame is login, -1 when none.
int rowOfLogin(const QString &login)
{
    db::TDataSet *list = DM->ProcessQuery;
    const int field = list->FindFieldIndex(QStringLiteral("loginame"));
    for (int row = 0; row < list->RecordCount(); ++row) {
        if (list->ValueAt(row, field).toString().trimmed() == login)
            return row;
    }
    return -1;
}

} // namespace

TEST(WindowsAuthWindow, KinitTickConnectTheGridShowsTheWindowsLoginAndAKillNamesTheAccount)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    testsupport::KerberosRealm realm;
    ASSERT_TRUE(realm.start()) << qPrintable(realm.error());
    ASSERT_TRUE(realm.addUser(QStringLiteral("alice"), QStringLiteral("alice-pw"))) << qPrintable(realm.error());
    // The user's own ticket cache, which KRB5CCNAME names.
    QTemporaryDir home;
    const QString cache = QStringLiteral("FILE:") + home.filePath(QStringLiteral("krb5cc_alice"));
    realm.applyToThisProcess(cache);
    ASSERT_TRUE(realm.kinit(QStringLiteral("alice"), QStringLiteral("alice-pw"), cache)) << qPrintable(realm.error());

    SimFolder folder({QStringLiteral("--keytab"), realm.keytabPath(), QStringLiteral("--windows-login"),
                      QStringLiteral("TARNWICK\\alice")});
    ASSERT_TRUE(realm.addService(QStringLiteral("MSSQLSvc/127.0.0.1:%1").arg(folder.sim->port())))
        << qPrintable(realm.error());

    ErrorRecorder errors;
    // No SQL Server login is set: only the ticket can log in.
    ProgramRun run(folder.path(), folder.sim->serverName(), QStringLiteral("sa"), QString());
    MainFRM->resize(1200, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainFRM, 5000));

    QTest::mouseClick(MainFRM->RzCheckBox2, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    ASSERT_TRUE(MainFRM->RzCheckBox2->isChecked());
    ASSERT_TRUE(DM->WindowsAuth);
    {
        ModalDriver anyDialog(&ModalDriver::pressEscape, 10000);
        QTest::mouseClick(MainFRM->BtnConnect, Qt::LeftButton);
        EXPECT_EQ(anyDialog.handled(), 0) << "no dialog: " << qPrintable(anyDialog.titles.join(", "));
    }
    ASSERT_TRUE(DM->Connected) << qPrintable(errors.messages.join("\n"));
    ASSERT_TRUE(run.waitForLog());

    // The program's own session, shown in the grid under the Windows login.
    const int own = rowOfLogin(QStringLiteral("TARNWICK\\alice"));
    ASSERT_GE(own, 0);
    EXPECT_EQ(cellText(own, QStringLiteral("loginame")), QStringLiteral("TARNWICK\\alice"));
    EXPECT_EQ(cellText(own, QStringLiteral("nt_domain")), QStringLiteral("TARNWICK"));
    EXPECT_EQ(cellText(own, QStringLiteral("nt_username")), QStringLiteral("alice"));
    EXPECT_EQ(cellText(own, QStringLiteral("program_name")), QStringLiteral("Tarnwick"));

    // The history names the account that logged in, as the server sees it, beside the ticket's
    // principal.
    const QString account = QStringLiteral("TARNWICK\\alice (alice@TARNWICK.TEST)");
    EXPECT_EQ(DM->UserName, account);
    const QStringList lines = run.logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(QStringLiteral("Connected to %1. User %2.").arg(folder.sim->serverName(), account)))
        << qPrintable(lines.join('\n'));
    // As the user sees it: the log box's line.
    QDir().mkpath(QStringLiteral(TARNWICK_LOOK_DIR));
    EXPECT_TRUE(MainFRM->grab().save(QDir(QStringLiteral(TARNWICK_LOOK_DIR)).filePath(QStringLiteral("kerberos-connected.png"))));

    // The blocker, killed after the confirmation, as with a SQL Server login.
    ASSERT_GE(rowOfSpid(52), 0);
    ASSERT_TRUE(DM->ProcessQuery->Locate(QStringLiteral("spid"), 52));
    {
        ModalDriver yes(&ModalDriver::pressEnter);
        QTest::mouseClick(MainFRM->ProcessViewFRA1->BtnDelete, Qt::LeftButton);
        EXPECT_EQ(yes.handled(), 1);
    }
    EXPECT_TRUE(folder.sim->statements().contains(QStringLiteral("Kill 52")));
    EXPECT_LT(rowOfSpid(52), 0);
    ASSERT_TRUE(run.waitForLog());
    // The kill's entry, then the line on the chain it cleared; both name the account.
    db::TVirtualTable *history = DM->HistoryTable;
    const int last = history->RecordCount() - 1;
    ASSERT_GE(last, 1);
    EXPECT_TRUE(history->ValueAt(last - 1, history->FindFieldIndex(HistoryField::Msg))
                    .toString()
                    .startsWith(QStringLiteral("Kill process №52 ")));
    EXPECT_TRUE(history->ValueAt(last, history->FindFieldIndex(HistoryField::Msg))
                    .toString()
                    .startsWith(QStringLiteral("The chain of process №52 ")));
    EXPECT_EQ(history->ValueAt(last - 1, history->FindFieldIndex(HistoryField::UserName)).toString(), account);
    EXPECT_EQ(history->ValueAt(last, history->FindFieldIndex(HistoryField::UserName)).toString(), account);
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));

    run.close();
}
