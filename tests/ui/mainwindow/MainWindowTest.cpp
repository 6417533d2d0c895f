// The main window and the process view against tarnwick-sim over loopback, through the program's
// own classes, as the user drives them.
#include "GridProbe.h"
#include "ProgramRun.h"

#include "data/DModule.h"
#include "platform/db/MSQuery.h"
#include "platform/db/VirtualTable.h"
#include "platform/grid/DBGridEh.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/ImageComboBox.h"
#include "platform/widgets/PageControl.h"
#include "platform/widgets/StatusBar.h"
#include "platform/widgets/Toolbar.h"
#include "platform/widgets/ToolButton.h"
#include "app/DataUnit.h"
#include "ui/MainForm.h"
#include "ui/about.h"
#include "ui/ProcessViewFrame.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace mainwindow_test;

namespace {

// The title section of the column of field, in the title header's coordinates.
QPoint titlePoint(const QString &field)
{
    grid::TDBGridEh *grid = processGrid();
    QHeaderView *header = grid->horizontalHeader();
    const int logical = grid->Columns().IndexOf(grid->Columns().FindByField(field));
    EXPECT_GE(logical, 0) << qPrintable(field);
    grid->scrollTo(grid->model()->index(0, logical));
    return QPoint(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, header->height() / 2);
}

void clickTitle(const QString &field, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QHeaderView *header = processGrid()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, titlePoint(field));
}

// Window shortcuts work in the active window; a closed dialog gives activation back to it.
void pressInWindow(QWidget *focus, Qt::Key key)
{
    MainFRM->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(MainFRM, 2000));
    focus->setFocus();
    QTest::keyClick(focus, key);
}

QString currentValue(const QString &field)
{
    return DM->ProcessQuery->FieldByName(field).AsString();
}

struct Fixture : ::testing::Test
{
    SimFolder folder;
    ErrorRecorder errors;
};

} // namespace

TEST_F(Fixture, ConnectFillsTheGridShowsTheVersionAndThenTheLogLine)
{
    ProgramRun run(folder.path(), folder.sim->serverName());
    // What the window shows at the moment the log line arrives.
    int rowsWhenLogged = -1;
    QString paneWhenLogged;
    QObject::connect(MainFRM->RzImageComboBox1->model(), &QAbstractItemModel::rowsInserted, MainFRM, [&] {
        rowsWhenLogged = DM->ProcessQuery->RecordCount();
        paneWhenLogged = MainFRM->RzStatusPane1->text();
    });

    ASSERT_TRUE(run.connect()) << qPrintable(errors.messages.join('\n'));
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));

    ASSERT_EQ(run.logLines().size(), 1);
    EXPECT_TRUE(run.logLines().at(0).endsWith(
        QStringLiteral(", Connected to %1. User tester.").arg(folder.sim->serverName())))
        << qPrintable(run.logLines().at(0));
    EXPECT_EQ(run.logIcons().at(0), 0);
    EXPECT_EQ(MainFRM->RzImageComboBox1->currentIndex(), 0);
    // The process list was read and the version shown before the line reached the log box.
    EXPECT_GT(rowsWhenLogged, 6);
    EXPECT_FALSE(paneWhenLogged.isEmpty());
    EXPECT_EQ(folder.processQueries().size(), 1);
    EXPECT_EQ(folder.sim->statements().count(QStringLiteral("select @@version")), 1) << "Connect asks once";
    EXPECT_GE(rowOfSpid(51), 0);
    EXPECT_EQ(processGrid()->model()->rowCount(), DM->ProcessQuery->RecordCount());
}

TEST_F(Fixture, ControlsFollowTheConnectionState)
{
    ProgramRun run(folder.path(), folder.sim->serverName());
    struct Expect
    {
        bool refresh, checkBox, connect, disconnect, exit, kill, killAll;
    };
    auto check = [](const Expect &e, const char *state) {
        EXPECT_EQ(MainFRM->BtnRefresh->isEnabled(), e.refresh) << state;
        EXPECT_EQ(MainFRM->RzCheckBox2->isEnabled(), e.checkBox) << state;
        EXPECT_EQ(MainFRM->BtnConnect->isEnabled(), e.connect) << state;
        EXPECT_EQ(MainFRM->BtnDisconect->isEnabled(), e.disconnect) << state;
        EXPECT_EQ(MainFRM->BtnExit->isEnabled(), e.exit) << state;
        EXPECT_EQ(MainFRM->ProcessViewFRA1->BtnDelete->isEnabled(), e.kill) << state;
        EXPECT_EQ(MainFRM->ProcessViewFRA1->BtnLock->isEnabled(), e.killAll) << state;
        EXPECT_TRUE(MainFRM->RefreshAll->isEnabled()) << state;
    };
    check({false, true, true, false, true, false, false}, "at start");
    // The check box sets the authentication that the next Connect applies.
    MainFRM->RzCheckBox2->click();
    EXPECT_TRUE(DM->WindowsAuth);
    MainFRM->RzCheckBox2->click();
    EXPECT_FALSE(DM->WindowsAuth);
    ASSERT_TRUE(run.connect());
    check({true, false, false, true, true, true, true}, "connected");
    MainFRM->BtnDisconect->click();
    check({false, true, true, false, true, false, false}, "disconnected");
    EXPECT_EQ(processGrid()->model()->rowCount(), 0);
}

TEST_F(Fixture, RowsAreColouredByBlockingState)
{
    ProgramRun run(folder.path(), folder.sim->serverName());
    MainFRM->resize(1200, 700);
    ASSERT_TRUE(run.connect());
    grid::TDBGridEh *grid = processGrid();
    // A row that is no test case is current, so that the highlight of the current row hides none.
    DM->ProcessQuery->First();
    // A desktop theme with light text: the rows are light, so their text stays black.
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Text, Qt::white);
    grid->setPalette(palette);
    QCoreApplication::processEvents();

    const QImage image = grid->viewport()->grab().toImage();
    const int kpid = grid->Columns().IndexOf(grid->Columns().FindByField(QStringLiteral("kpid")));
    const int spid = grid->Columns().IndexOf(grid->Columns().FindByField(QStringLiteral("spid")));
    struct Case
    {
        int spid;
        QColor colour;
        const char *why;
    };
    const Case cases[] = {
        {51, QColor(220, 220, 226), "blocked by another process"},
        {56, QColor(220, 220, 226), "blocked holds a negative value"},
        {52, QColor(255, 231, 230), "blocks another process through its lock"},
        {55, QColor(255, 231, 230), "holds a lock, blocks nobody"},
        {53, QColor(203, 221, 254), "neither"},
    };
    for (const Case &c : cases) {
        const int row = rowOfSpid(c.spid);
        ASSERT_GE(row, 0) << c.spid;
        ASSERT_NE(row, DM->ProcessQuery->RecNo());
        const QRect cell = grid->visualRect(grid->model()->index(row, kpid));
        ASSERT_TRUE(image.rect().contains(cell.center() * image.devicePixelRatio())) << c.spid;
        const QRect pixels(cell.topLeft() * image.devicePixelRatio(), cell.size() * image.devicePixelRatio());
        EXPECT_EQ(cellBackground(image, pixels), c.colour) << c.spid << ": " << c.why;
        const QRect spidCell = grid->visualRect(grid->model()->index(row, spid));
        const QRect spidPixels(spidCell.topLeft() * image.devicePixelRatio(), spidCell.size() * image.devicePixelRatio());
        EXPECT_LT(qGray(darkestPixel(image, spidPixels)), 80) << c.spid << ": the text is black";
    }
}

TEST_F(Fixture, TitleClicksSortOnTheServerAndTheFirstRowBecomesCurrent)
{
    ProgramRun run(folder.path(), folder.sim->serverName());
    ASSERT_TRUE(run.connect());
    struct Step
    {
        const char *field;
        const char *orderBy;
    };
    const Step steps[] = {
        {"cpu", "ORDER BY cpu DESC"},
        {"cpu", "ORDER BY cpu ASC"},
        {"cpu", "ORDER BY cpu DESC"},
        {"loginame", "ORDER BY loginame DESC"},
        {"DBName", "ORDER BY DBName DESC"},
    };
    for (const Step &step : steps) {
        ASSERT_TRUE(DM->ProcessQuery->Locate(QStringLiteral("spid"), 53));
        ASSERT_NE(DM->ProcessQuery->RecNo(), 0);
        const int before = folder.processQueries().size();
        clickTitle(QLatin1String(step.field));
        const QStringList queries = folder.processQueries();
        ASSERT_EQ(queries.size(), before + 1) << step.field;
        EXPECT_TRUE(queries.last().trimmed().endsWith(QLatin1String(step.orderBy)))
            << step.orderBy << " in: " << qPrintable(queries.last().right(60));
        EXPECT_EQ(DM->ProcessQuery->RecNo(), 0);
        EXPECT_EQ(processGrid()->currentIndex().row(), 0);
    }
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

TEST_F(Fixture, CtrlClicksOnTwoTitlesReadTheListOnceWhenCtrlIsReleased)
{
    ProgramRun run(folder.path(), folder.sim->serverName());
    ASSERT_TRUE(run.connect());
    processGrid()->setFocus();
    const int before = folder.processQueries().size();
    clickTitle(QStringLiteral("cpu"), Qt::ControlModifier);
    clickTitle(QStringLiteral("spid"), Qt::ControlModifier);
    clickTitle(QStringLiteral("spid"), Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(folder.processQueries().size(), before) << "nothing is read while Ctrl is held";
    QTest::keyRelease(processGrid(), Qt::Key_Control);
    const QStringList queries = folder.processQueries();
    ASSERT_EQ(queries.size(), before + 1);
    EXPECT_TRUE(queries.last().trimmed().endsWith(QLatin1String("ORDER BY cpu DESC,spid ASC")))
        << qPrintable(queries.last().right(60));
    EXPECT_EQ(DM->ProcessQuery->RecNo(), 0);
}

TEST_F(Fixture, TypingInTheLoginNameColumnFindsTheFirstRowThatBeginsSo)
{
    ProgramRun run(folder.path(), folder.sim->serverName());
    ASSERT_TRUE(run.connect());
    grid::TDBGridEh *grid = processGrid();
    grid->SetCurrentColumn(grid->Columns().FindByField(QStringLiteral("loginame")));
    grid->setFocus();

    const char *typed[] = {"sa", "SA", "sam", "sal", "webu"};
    for (const char *text : typed) {
        ASSERT_TRUE(DM->ProcessQuery->Locate(QStringLiteral("spid"), 56)); // "orphan": matches none of them
        QTest::keyClicks(grid, QLatin1String(text));
        int expected = -1;
        const int field = DM->ProcessQuery->FindFieldIndex(QStringLiteral("loginame"));
        for (int row = 0; row < DM->ProcessQuery->RecordCount() && expected < 0; ++row)
            if (DM->ProcessQuery->ValueAt(row, field).toString().startsWith(QLatin1String(text), Qt::CaseInsensitive))
                expected = row;
        ASSERT_GE(expected, 0) << text;
        EXPECT_EQ(DM->ProcessQuery->RecNo(), expected) << text;
        EXPECT_TRUE(currentValue(QStringLiteral("loginame")).startsWith(QLatin1String(text), Qt::CaseInsensitive)) << text;
        QTest::keyClick(grid, Qt::Key_Escape);
    }
    // "sam" can only be SAmuel's row: the case of the typed letters does not matter.
    QTest::keyClicks(grid, QStringLiteral("sam"));
    EXPECT_EQ(currentValue(QStringLiteral("spid")), QStringLiteral("52"));
    QTest::keyClick(grid, Qt::Key_Escape);
}

TEST_F(Fixture, TheKillQuestionAndItsNoKillNothing)
{
    ProgramRun run(folder.path(), folder.sim->serverName());
    ASSERT_TRUE(run.connect());
    struct Answer
    {
        const char *how;
        std::function<void(QMessageBox *)> answer;
    };
    const Answer answers[] = {
        {"Escape", [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); }},
        {"No", [](QMessageBox *box) { box->button(QMessageBox::No)->click(); }},
    };
    for (const Answer &a : answers) {
        ASSERT_TRUE(DM->ProcessQuery->Locate(QStringLiteral("spid"), 53));
        const int entries = DM->HistoryTable->RecordCount();
        const int batches = folder.sim->statements().size();
        QString text, caption;
        bool yesIsDefault = false, noOnEscape = false, centred = false;
        ModalDriver driver([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_NE(box, nullptr);
            text = box->text();
            caption = box->windowTitle();
            yesIsDefault = static_cast<QAbstractButton *>(box->defaultButton()) == box->button(QMessageBox::Yes);
            noOnEscape = box->escapeButton() == box->button(QMessageBox::No);
            const QRect screen = box->screen()->availableGeometry();
            centred = qAbs(box->frameGeometry().center().x() - screen.center().x()) <= 2
                && qAbs(box->frameGeometry().center().y() - screen.center().y()) <= 2;
            a.answer(box);
        });
        MainFRM->ProcessViewFRA1->BtnDelete->click();
        EXPECT_EQ(driver.handled(), 1) << a.how;
        EXPECT_EQ(text, QStringLiteral("Kill process \u211653?")) << a.how;
        EXPECT_EQ(caption, QStringLiteral("Confirm"));
        EXPECT_TRUE(yesIsDefault);
        EXPECT_TRUE(noOnEscape);
        EXPECT_TRUE(centred);
        EXPECT_EQ(DM->HistoryTable->RecordCount(), entries) << a.how;
        EXPECT_EQ(folder.sim->statements().size(), batches) << a.how;
        EXPECT_GE(rowOfSpid(53), 0);
    }
}

TEST_F(Fixture, KillAndKillAllWriteTheirLinesInOrderWithTheirIcons)
{
    ProgramRun run(folder.path(), folder.sim->serverName());
    ASSERT_TRUE(run.connect());

    ASSERT_TRUE(DM->ProcessQuery->Locate(QStringLiteral("spid"), 53));
    {
        ModalDriver yes(&ModalDriver::pressEnter);
        MainFRM->ProcessViewFRA1->BtnDelete->click();
        EXPECT_EQ(yes.handled(), 1);
    }
    ASSERT_TRUE(run.waitForLog());
    EXPECT_TRUE(folder.sim->statements().contains(QStringLiteral("Kill 53")));
    EXPECT_LT(rowOfSpid(53), 0);
    QStringList lines = run.logLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral(", Kill process \u211653 (DB - master, User - sales, Program - Orders)")))
        << qPrintable(lines.at(1));
    EXPECT_EQ(run.logIcons().at(1), 3);

    MainFRM->ProcessViewFRA1->BtnLock->click();
    ASSERT_TRUE(run.waitForLog());
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
    lines = run.logLines().mid(2);
    const QList<int> icons = run.logIcons().mid(2);
    ASSERT_EQ(lines.size(), 4) << qPrintable(lines.join('\n'));
    EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral(", Start unblocking...")));
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral(", Kill process \u211652 (DB - master, User - SAmuel, Program - Loader)")))
        << qPrintable(lines.at(1));
    EXPECT_TRUE(lines.at(2).endsWith(QStringLiteral(", End unblocking.")));
    EXPECT_TRUE(lines.at(3).endsWith(QStringLiteral(", The chain of process \u211652 is cleared: 1 process went on")))
        << qPrintable(lines.at(3));
    EXPECT_EQ(icons, (QList<int>{0, 3, 0, 0}));
    EXPECT_TRUE(folder.sim->statements().contains(QStringLiteral("Kill 52")));
    // The last line is the one that the closed box shows.
    EXPECT_EQ(MainFRM->RzImageComboBox1->currentIndex(), 5);
}

TEST_F(Fixture, RefreshWhileDisconnectedAsksForALogin)
{
    ProgramRun run(folder.path(), folder.sim->serverName());
    {
        ModalDriver cancel(&ModalDriver::pressEscape);
        pressInWindow(MainFRM->ProcessViewFRA1->ProcessGrid, Qt::Key_F5);
        EXPECT_EQ(cancel.handled(), 1);
        EXPECT_EQ(cancel.titles, QStringList{QStringLiteral("Соединение")});
    }
    EXPECT_FALSE(DM->Connected);
    EXPECT_TRUE(errors.messages.isEmpty()) << "a cancelled login is silent";
    EXPECT_TRUE(MainFRM->BtnConnect->isEnabled());

    // F5 with the focus on the log box, this time accepted: the list is read, and the status pane shows
    // the version of the server that the login opened, asked once.
    ModalDriver accept(&ModalDriver::pressEnter);
    pressInWindow(MainFRM->RzImageComboBox1, Qt::Key_F5);
    EXPECT_EQ(accept.handled(), 1);
    EXPECT_TRUE(DM->Connected);
    EXPECT_GT(DM->ProcessQuery->RecordCount(), 0);
    EXPECT_FALSE(MainFRM->RzStatusPane1->text().isEmpty());
    EXPECT_EQ(folder.sim->statements().count(QStringLiteral("select @@version")), 1);
    // F5 on the open connection reads the list again, not the version.
    pressInWindow(MainFRM->ProcessViewFRA1->ProcessGrid, Qt::Key_F5);
    EXPECT_EQ(folder.sim->statements().count(QStringLiteral("select @@version")), 1);
}

TEST_F(Fixture, DelGoesOnToTheFocusedControlAndKillsNothing)
{
    ProgramRun run(folder.path(), folder.sim->serverName());
    ASSERT_TRUE(run.connect());
    grid::TDBGridEh *grid = processGrid();
    grid->setFocus();
    struct KeySpy : QObject
    {
        int deletes = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete)
                ++deletes;
            return false;
        }
    } spy;
    grid->installEventFilter(&spy);
    const int batches = folder.sim->statements().size();
    ModalDriver none(&ModalDriver::pressEscape, 500);
    QTest::keyClick(grid, Qt::Key_Delete);
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(spy.deletes, 1);
    EXPECT_EQ(none.handled(), 0);
    EXPECT_EQ(folder.sim->statements().size(), batches);
    grid->removeEventFilter(&spy);
}

TEST_F(Fixture, TheVersionStaysInTheStatusPaneAfterDisconnect)
{
    ProgramRun run(folder.path(), folder.sim->serverName());
    ASSERT_TRUE(run.connect());
    const QString version = MainFRM->RzStatusPane1->text();
    EXPECT_FALSE(version.isEmpty());
    MainFRM->BtnDisconect->click();
    EXPECT_FALSE(DM->Connected);
    EXPECT_EQ(MainFRM->RzStatusPane1->text(), version);
    ASSERT_TRUE(run.waitForLog());
    EXPECT_TRUE(run.logLines().last().contains(QStringLiteral(", Disconnect from ")));
}

TEST(VersionText, TheStatusPaneShowsTheFirstLineAndTheFourthWithoutItsFirstCharacter)
{
    struct Case
    {
        const char *version;
        const char *pane;
    };
    const Case cases[] = {
        {"Microsoft SQL Server  2000 - 8.00.2039 (Intel X86) \n\tMay  3 2005 23:18:38 \n"
         "\tCopyright (c) 1988-2003 Microsoft Corporation\n\tStandard Edition on Windows NT 5.2 (Build 3790: Service Pack 2)\n",
         "Microsoft SQL Server  2000 - 8.00.2039 (Intel X86)  Standard Edition on Windows NT 5.2 (Build 3790: Service Pack 2)"},
        {"A\r\n\tB\r\n\tC\r\n\tD\r\n\tE", "A D"},
        {"A\r\tB\r\tC\r\tD", "A D"},
        {"  \t\nA\n\tB\n\tC\n\tD \n\n ", "A D"},
        {"A\n\n\n\n", "A"},                 // the trailing breaks go with the trim
        {"A\n\nC\n", "A"},
        {"Only one line", "Only one line"},
        {"A\n\tB\n\tC", "A"},
        {"A\n\tB\n\tC\nD", "A "},
        {"", ""},
        {"\r\n", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TMainFRM::VersionPaneText(QString::fromUtf8(c.version)), QString::fromUtf8(c.pane)) << c.version;
}

TEST(VersionText, AServerWithAShortVersionTextShowsItsFirstLineWithoutError)
{
    struct Case
    {
        const char *versionArg;
        const char *pane;
    };
    const Case cases[] = {
        {"Simulated Server 9.1 \\n\\tBuilt today\\n\\tCopyright nobody\\n\\tTest Edition on Loopback\\n",
         "Simulated Server 9.1  Test Edition on Loopback"},
        {"Tiny Server", "Tiny Server"},
        {"Three Line Server\\n\\tBuilt\\n\\tCopyright", "Three Line Server"},
    };
    for (const Case &c : cases) {
        SimFolder folder({QStringLiteral("--version-text"), QString::fromUtf8(c.versionArg)});
        ErrorRecorder errors;
        ProgramRun run(folder.path(), folder.sim->serverName());
        ASSERT_TRUE(run.connect()) << c.versionArg;
        EXPECT_EQ(MainFRM->RzStatusPane1->text(), QString::fromUtf8(c.pane));
        EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
    }
}

TEST_F(Fixture, TheWindowIsLaidOutAsDesigned)
{
    ProgramRun run(folder.path(), folder.sim->serverName());
    // The designed size and place are those of the outer frame (the offscreen platform draws a thin one).
    ASSERT_TRUE(waitUntil([] { return MainFRM->frameGeometry() == QRect(182, 140, 746, 459); }, 5000))
        << MainFRM->frameGeometry().x() << "," << MainFRM->frameGeometry().y() << " "
        << MainFRM->frameGeometry().width() << "x" << MainFRM->frameGeometry().height();
    EXPECT_EQ(MainFRM->windowTitle(),
              QStringLiteral("MS Tarnwick ") + GetFileVersion(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(MainFRM->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(MainFRM->font().pointSize(), 8);
    EXPECT_NE(DM->MainWindow, HWND(0));
    EXPECT_EQ(DM->MainWindow, MainFRM->Handle());

    EXPECT_EQ(MainFRM->RzToolbar1->height(), 29);
    EXPECT_EQ(MainFRM->RzToolbar1->y(), 0);
    EXPECT_EQ(MainFRM->RzCheckBox2->size(), QSize(134, 17));
    EXPECT_FALSE(MainFRM->RzCheckBox2->isChecked());
    EXPECT_EQ(MainFRM->RzCheckBox2->toolTip(), QStringLiteral("Windows authentication"));
    EXPECT_EQ(MainFRM->RzImageComboBox1->height(), 23);
    EXPECT_EQ(MainFRM->RzStatusBar1->height(), 19);
    EXPECT_EQ(MainFRM->RzStatusBar1->geometry().bottom(), MainFRM->height() - 1);
    EXPECT_EQ(MainFRM->RzImageComboBox1->geometry().bottom() + 1, MainFRM->RzStatusBar1->y());
    EXPECT_EQ(MainFRM->RzClockStatus1->width(), 150);
    EXPECT_EQ(MainFRM->RzClockStatus1->geometry().right(), MainFRM->RzStatusBar1->width() - 1);
    EXPECT_TRUE(MainFRM->RzStatusPane1->text().isEmpty());
    // The Blocking page follows the first, the Servers page is the last; the first stays the active
    // one at start.
    EXPECT_GE(MainFRM->RzPageControl1->count(), 3);
    EXPECT_EQ(MainFRM->RzPageControl1->tabText(0), QStringLiteral("Server Process"));
    EXPECT_EQ(MainFRM->RzPageControl1->tabText(1), QStringLiteral("Blocking"));
    EXPECT_EQ(MainFRM->RzPageControl1->tabText(MainFRM->RzPageControl1->count() - 1), QStringLiteral("Servers"));
    EXPECT_EQ(MainFRM->RzPageControl1->tabBar()->height(), 19);
    EXPECT_EQ(MainFRM->RzPageControl1->currentWidget(), MainFRM->TabSheet1);

    // Tool buttons, left to right, with their hints and pictures only.
    const QList<widgets::TRzToolButton *> buttons{MainFRM->BtnRefresh, MainFRM->BtnConnect, MainFRM->BtnDisconect,
                                                  MainFRM->BtnExit};
    const QStringList hints{QStringLiteral("Refresh"), QStringLiteral("Connect"), QStringLiteral("Disconnect"),
                            QStringLiteral("Exit")};
    int x = -1;
    for (int i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->toolTip(), hints[i]);
        EXPECT_EQ(buttons[i]->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_EQ(buttons[i]->ImageIndex(), 2 * i);
        EXPECT_EQ(buttons[i]->DisabledIndex(), 2 * i + 1);
        EXPECT_GT(buttons[i]->x(), x);
        x = buttons[i]->x();
    }
    EXPECT_LT(MainFRM->RzCheckBox2->x(), MainFRM->BtnConnect->x());
    EXPECT_GT(MainFRM->RzCheckBox2->x(), MainFRM->BtnRefresh->x());

    TProcessViewFRA *frame = MainFRM->ProcessViewFRA1;
    EXPECT_EQ(frame->RzToolbar2->width(), 33);
    EXPECT_EQ(frame->RzToolbar2->orientation(), Qt::Vertical);
    EXPECT_EQ(frame->BtnDelete->size(), QSize(25, 25));
    EXPECT_EQ(frame->BtnDelete->toolTip(), QStringLiteral("Delete Process"));
    EXPECT_EQ(frame->BtnLock->toolTip(), QStringLiteral("Kill all blocking process"));
    EXPECT_LT(frame->BtnDelete->y(), frame->BtnLock->y());
    EXPECT_EQ(frame->BtnDelete->DisabledIndex(), 1);
    EXPECT_EQ(frame->BtnLock->DisabledIndex(), 3);
    EXPECT_EQ(frame->ProcessGrid->DataSource(), DM->ProcessSource);
    EXPECT_TRUE(frame->ProcessGrid->TitleFont().bold());

    // Every component can be found by its name.
    for (const char *name : {"RzToolbar1", "BtnRefresh", "RzSpacer1", "RzCheckBox2", "RzSpacer2", "BtnConnect",
                             "BtnDisconect", "RzSpacer7", "BtnExit", "RzImageComboBox1", "RzStatusBar1", "RzClockStatus1",
                             "RzStatusPane1", "RzPageControl1", "TabSheet1", "BarList", "LogList", "ActionList",
                             "RefreshAll", "DeleteProcess", "About", "ProcessViewFRA1", "RzToolbar2", "BtnDelete",
                             "BtnLock", "ProcessGrid"})
        EXPECT_NE(MainFRM->findChild<QObject *>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(MainFRM->RefreshAll->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(MainFRM->DeleteProcess->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(MainFRM->About->shortcut(), QKeySequence(Qt::Key_F1));
}

TEST_F(Fixture, TheActivePageRequeriesTheDatasetsOfItsWindowedControlsOnce)
{
    ProgramRun run(folder.path(), folder.sim->serverName());
    const QList<QWidget *> controls = MainFRM->ActivePageControls();
    ASSERT_GE(controls.size(), 4);
    TProcessViewFRA *frame = MainFRM->ProcessViewFRA1;
    const QList<QWidget *> first{MainFRM->TabSheet1, frame, frame->RzToolbar2, frame->ProcessGrid};
    EXPECT_EQ(controls.mid(0, 4), first);
    for (QWidget *control : controls) {
        EXPECT_EQ(qobject_cast<QToolButton *>(control), nullptr);
        EXPECT_EQ(qobject_cast<QLabel *>(control), nullptr);
    }

    ASSERT_TRUE(run.connect());
    const int before = folder.processQueries().size();
    // A second grid on the page that shows the same dataset: still one reading per refresh.
    auto *second = new grid::TDBGridEh(frame);
    second->SetDataSource(DM->ProcessSource);
    pressInWindow(MainFRM->RzCheckBox2, Qt::Key_F5);
    EXPECT_EQ(folder.processQueries().size(), before + 1);
    delete second;
    MainFRM->RefreshForm();
    EXPECT_EQ(folder.processQueries().size(), before + 2);
}

TEST_F(Fixture, F1ShowsAFreshAboutBoxAndFreesItWhenItCloses)
{
    ProgramRun run(folder.path(), folder.sim->serverName());
    for (QWidget *focus : {static_cast<QWidget *>(MainFRM->ProcessViewFRA1->ProcessGrid),
                           static_cast<QWidget *>(MainFRM->RzImageComboBox1)}) {
        bool aboutBox = false;
        bool ownedByTheWindow = false;
        ModalDriver driver([&](QWidget *modal) {
            aboutBox = qobject_cast<TAboutBox *>(modal) != nullptr;
            ownedByTheWindow = modal->parent() == MainFRM;
            ModalDriver::pressEnter(modal);
        });
        pressInWindow(focus, Qt::Key_F1);
        EXPECT_EQ(driver.handled(), 1);
        EXPECT_TRUE(aboutBox);
        EXPECT_TRUE(ownedByTheWindow);
        EXPECT_TRUE(MainFRM->findChildren<TAboutBox *>().isEmpty()) << "freed when it closed";
    }
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}
