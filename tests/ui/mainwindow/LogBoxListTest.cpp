// The log box's dropped-down list in the running program: it shows eight lines at a time and scrolls,
// and the window's shortcuts work while it has the keyboard.
#include "ProgramRun.h"

#include "data/DModule.h"
#include "platform/widgets/ImageComboBox.h"
#include "ui/MainForm.h"
#include "ui/about.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QScrollBar>
#include <QTest>

using namespace mainwindow_test;

namespace {

struct LogBoxList : ::testing::Test
{
    SimFolder folder;
    ErrorRecorder errors;

    // Writes entries until the log box holds count lines.
    static void fillLog(ProgramRun &run, int count)
    {
        for (int i = MainFRM->RzImageComboBox1->count(); i < count; ++i)
            DM->AddHistory(hmProgramEvent, QStringLiteral("entry %1").arg(i), QString(), QString(), QString());
        ASSERT_TRUE(run.waitForLog());
    }

    // Drops the list down and returns the widget that then has the keyboard.
    static QWidget *dropDown()
    {
        MainFRM->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(MainFRM, 2000));
        widgets::TRzImageComboBox *box = MainFRM->RzImageComboBox1;
        box->setFocus();
        box->showPopup();
        QWidget *popup = box->view()->window();
        EXPECT_TRUE(waitUntil([&] { return popup->isVisible(); }, 2000));
        return box->view();
    }

    static bool listIsDown() { return MainFRM->RzImageComboBox1->view()->window()->isVisible(); }
};

} // namespace

TEST_F(LogBoxList, TwentyFourLinesShowEightAtATimeAndScroll)
{
    ProgramRun run(folder.path(), folder.sim->serverName());
    fillLog(run, 24);
    dropDown();
    QAbstractItemView *list = MainFRM->RzImageComboBox1->view();
    const int lineHeight = MainFRM->RzImageComboBox1->ItemHeight();
    // Eight whole lines, never the window's height over the grid.
    EXPECT_GE(list->viewport()->height(), 8 * lineHeight);
    EXPECT_LT(list->viewport()->height(), 9 * lineHeight);
    EXPECT_LT(list->window()->height(), MainFRM->height() / 2);
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    // Scrolled to the end, the last line is in view.
    list->scrollToBottom();
    const QRect last = list->visualRect(list->model()->index(23, 0));
    EXPECT_TRUE(list->viewport()->rect().contains(last)) << last.y();
    MainFRM->RzImageComboBox1->hidePopup();
}

TEST_F(LogBoxList, F1AndF5WorkWhileTheListIsDroppedDown)
{
    ProgramRun run(folder.path(), folder.sim->serverName());
    fillLog(run, 3);

    // F1: the list closes and the About box comes up.
    {
        QWidget *keyboard = dropDown();
        bool aboutBox = false;
        ModalDriver driver([&](QWidget *modal) {
            aboutBox = qobject_cast<TAboutBox *>(modal) != nullptr;
            ModalDriver::pressEnter(modal);
        });
        QTest::keyClick(keyboard, Qt::Key_F1);
        EXPECT_TRUE(waitUntil([&] { return driver.handled() == 1; }, 3000));
        EXPECT_TRUE(aboutBox);
        EXPECT_FALSE(listIsDown());
    }

    // F5 while disconnected: the refresh asks for a login, as from anywhere else in the window.
    {
        QWidget *keyboard = dropDown();
        ModalDriver login(&ModalDriver::pressEnter);
        QTest::keyClick(keyboard, Qt::Key_F5);
        EXPECT_TRUE(waitUntil([&] { return login.handled() == 1 && DM->Connected; }, 5000));
        EXPECT_EQ(login.titles, QStringList{QStringLiteral("Соединение")});
        EXPECT_FALSE(listIsDown());
    }

    // F5 while connected reads the list once more.
    ASSERT_TRUE(run.waitForLog());
    const qsizetype before = folder.processQueries().size();
    QWidget *keyboard = dropDown();
    QTest::keyClick(keyboard, Qt::Key_F5);
    EXPECT_TRUE(waitUntil([&] { return folder.processQueries().size() == before + 1; }, 3000));
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}
