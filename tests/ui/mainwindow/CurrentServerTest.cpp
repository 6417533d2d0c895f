// The program on a current server (the simulator's SQL Server 2019 profile, which has no syslocks):
// everything the user does on the old generation works the same, through the real window.
#include "GridProbe.h"
#include "ProgramRun.h"

#include "data/DModule.h"
#include "platform/db/MSQuery.h"
#include "platform/grid/DBGridEh.h"
#include "ui/MainForm.h"
#include "ui/ProcessViewFrame.h"
#include "platform/widgets/StatusBar.h"
#include "platform/widgets/ToolButton.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>


using namespace mainwindow_test;

namespace {

QColor rowColour(int spid)
{
    grid::TDBGridEh *grid = processGrid();
    const QImage image = grid->viewport()->grab().toImage();
    const int kpid = grid->Columns().IndexOf(grid->Columns().FindByField(QStringLiteral("kpid")));
    const QRect cell = grid->visualRect(grid->model()->index(rowOfSpid(spid), kpid));
    return cellBackground(image, QRect(cell.topLeft() * image.devicePixelRatio(), cell.size() * image.devicePixelRatio()));
}

TEST(CurrentServer, ConnectColoursSortKillAndUnblockWorkAsOnTheOldGeneration)
{
    SimFolder folder({QStringLiteral("--profile"), QStringLiteral("sql2019")});
    ErrorRecorder errors;
    ProgramRun run(folder.path(), folder.sim->serverName());
    MainFRM->resize(1200, 700);
    ASSERT_TRUE(run.connect());

    // The version line: the first line and the fourth without its tab.
    const QString pane = MainFRM->RzStatusPane1->text();
    EXPECT_TRUE(pane.startsWith(QStringLiteral("Microsoft SQL Server 2019"))) << qPrintable(pane);
    EXPECT_TRUE(pane.endsWith(QStringLiteral("Developer Edition (64-bit) on Linux (Ubuntu 20.04.6 LTS) <X64>")))
        << qPrintable(pane);

    // The list came from the lock view, and it is coloured by blocking state.
    ASSERT_FALSE(folder.processQueries().isEmpty());
    EXPECT_TRUE(folder.processQueries().last().contains(QStringLiteral("sys.dm_tran_locks")));
    EXPECT_FALSE(folder.processQueries().last().contains(QStringLiteral("syslocks")));
    DM->ProcessQuery->Last();
    QCoreApplication::processEvents();
    EXPECT_EQ(rowColour(51), QColor(220, 220, 226));
    EXPECT_EQ(rowColour(55), QColor(255, 231, 230));
    EXPECT_EQ(rowColour(53), QColor(203, 221, 254));

    // A title click sorts on the server.
    QHeaderView *header = processGrid()->horizontalHeader();
    const int cpu = processGrid()->Columns().IndexOf(processGrid()->Columns().FindByField(QStringLiteral("cpu")));
    processGrid()->scrollTo(processGrid()->model()->index(0, cpu));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(cpu) + header->sectionSize(cpu) / 2, header->height() / 2));
    EXPECT_TRUE(folder.processQueries().last().trimmed().endsWith(QStringLiteral("ORDER BY cpu DESC")));
    EXPECT_TRUE(folder.processQueries().last().contains(QStringLiteral("sys.dm_tran_locks")));

    // Kill after the confirmation, then kill every blocker.
    ASSERT_TRUE(DM->ProcessQuery->Locate(QStringLiteral("spid"), 53));
    {
        ModalDriver yes(&ModalDriver::pressEnter);
        MainFRM->ProcessViewFRA1->BtnDelete->click();
        EXPECT_EQ(yes.handled(), 1);
    }
    EXPECT_TRUE(folder.sim->statements().contains(QStringLiteral("Kill 53")));
    EXPECT_LT(rowOfSpid(53), 0);
    MainFRM->ProcessViewFRA1->BtnLock->click();
    EXPECT_TRUE(folder.sim->statements().contains(QStringLiteral("Kill 52")));
    ASSERT_TRUE(run.waitForLog());
    const QStringList lines = run.logLines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines.at(lines.size() - 2).endsWith(QStringLiteral(", End unblocking."))) << qPrintable(lines.join('\n'));
    EXPECT_TRUE(lines.last().contains(QStringLiteral(", The chain of process \u211652 "))) << qPrintable(lines.join('\n'));
    EXPECT_TRUE(errors.messages.isEmpty()) << qPrintable(errors.messages.join('\n'));
}

} // namespace
