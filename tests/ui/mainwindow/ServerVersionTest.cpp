// The status pane shows the version of the server that the program is connected to, however the
// connection was opened: by Connect, or by a login that F5 asked for.
#include "ProgramRun.h"

#include "data/DModule.h"
#include "platform/login/ConnectForm.h"
#include "platform/widgets/ImageComboBox.h"
#include "platform/widgets/StatusBar.h"
#include "platform/widgets/ToolButton.h"
#include "ui/MainForm.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace mainwindow_test;

TEST(ServerVersion, ALoginThatF5AskedForShowsTheNewServersVersionNotTheLastOnes)
{
    ErrorRecorder errors;
    SimFolder first({QStringLiteral("--version-text"),
                     QStringLiteral("First Server 2000\\n\\tCopyright\\n\\tMaker\\n\\tFirst Edition on Windows")});
    SimFolder second({QStringLiteral("--version-text"),
                      QStringLiteral("Second Server 2019\\n\\tCopyright\\n\\tMaker\\n\\tSecond Edition on Linux")});
    ProgramRun run(first.path(), first.sim->serverName());
    ASSERT_TRUE(run.connect());
    EXPECT_EQ(MainFRM->RzStatusPane1->text(), QStringLiteral("First Server 2000 First Edition on Windows"));
    MainFRM->BtnDisconect->click();
    ASSERT_FALSE(DM->Connected);

    // F5 while disconnected: the login dialog, given the second server this time.
    ModalDriver login([&](QWidget *modal) {
        if (auto *form = qobject_cast<db::TMSConnectForm *>(modal))
            form->ServerComboBox()->setEditText(second.sim->serverName());
        ModalDriver::pressEnter(modal);
    });
    MainFRM->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(MainFRM, 2000));
    MainFRM->RzImageComboBox1->setFocus();
    QTest::keyClick(MainFRM->RzImageComboBox1, Qt::Key_F5);
    ASSERT_EQ(login.handled(), 1);
    ASSERT_TRUE(DM->Connected);
    EXPECT_EQ(DM->ServerName, second.sim->serverName());
    EXPECT_EQ(MainFRM->RzStatusPane1->text(), QStringLiteral("Second Server 2019 Second Edition on Linux"));
    // One version query for each connection that opened.
    EXPECT_EQ(first.sim->statements().count(QStringLiteral("select @@version")), 1);
    EXPECT_EQ(second.sim->statements().count(QStringLiteral("select @@version")), 1);
    ASSERT_TRUE(run.waitForLog());
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}
