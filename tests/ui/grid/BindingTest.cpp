#include "GridFixture.h"

#include "platform/grid/DisplayText.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QTest>

namespace {

class BindingTest : public GridFixture
{
protected:
    void OpenProcesses(int rows)
    {
        std::vector<Row> data;
        for (int i = 0; i < rows; ++i)
            data.push_back({50 + i, QStringLiteral("host%1").arg(i)});
        Open({{"spid", db::TVirtualTable::ftInteger}, {"hostname", db::TVirtualTable::ftString}}, data);
    }
};

TEST_F(BindingTest, TheCurrentRowFollowsTheCursorBothWays)
{
    OpenProcesses(20);
    Show();
    EXPECT_EQ(CurrentRow(), 0);
    table->SetRecNo(7);
    EXPECT_EQ(CurrentRow(), 7);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(table->RecNo(), 8);
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(table->RecNo(), 0);
    const QRect cell = grid->visualRect(grid->model()->index(3, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(table->RecNo(), 3);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(3, QModelIndex()));

    // Reading the data again keeps the grid on the dataset's row.
    table->Close();
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_FALSE(grid->currentIndex().isValid());
    table->Open();
    EXPECT_EQ(grid->model()->rowCount(), 0);
    table->Append();
    table->Fields(0).SetAsInteger(99);
    table->Post();
    EXPECT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(CurrentRow(), 0);
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QStringLiteral("99"));
}

TEST_F(BindingTest, ADataSetDestroyedBeforeTheGridLeavesItEmpty)
{
    OpenProcesses(5);
    Show();
    table.reset();
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_EQ(grid->DataSet(), nullptr);
    Render();
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClicks(grid, "h");
}

TEST_F(BindingTest, HiddenColumnsStayAndDefaultWidthsComeFromTheGrid)
{
    Open({{"spid", db::TVirtualTable::ftInteger}, {"waittype", db::TVirtualTable::ftString},
          {"cpu", db::TVirtualTable::ftInteger}},
         {{1, "x", 2}}, false);
    grid->AddColumn(QStringLiteral("spid"))->Width = 35;
    grid->AddColumn(QStringLiteral("waittype"))->Visible = false;
    grid::TColumnEh *cpu = grid->AddColumn(QStringLiteral("cpu"));
    grid->Columns()[0]->Title.Caption = QStringLiteral("Process");
    Show();
    EXPECT_EQ(grid->Columns().Count(), 3);
    QHeaderView *header = grid->horizontalHeader();
    EXPECT_TRUE(header->isSectionHidden(1));
    EXPECT_EQ(header->sectionSize(0), 35);
    EXPECT_EQ(cpu->Width, -1);
    EXPECT_EQ(header->sectionSize(2), grid->DefaultColumnWidth(cpu));
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Process"));
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("cpu"));
}

TEST_F(BindingTest, DraggedWidthsAndOrderGoBackToTheColumns)
{
    OpenProcesses(3);
    Show();
    QHeaderView *header = grid->horizontalHeader();

    // A drag on the border between the first two titles.
    const int border = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(border, y));
    QTest::mouseMove(header->viewport(), QPoint(border + 40, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(border + 40, y));
    EXPECT_EQ(grid->Columns()[0]->Width, 130);
    EXPECT_EQ(grid->Columns()[0]->Title.SortMarker, grid::smNoneEh);   // a drag is no click

    // A drag of the second title to the front.
    const QPoint from(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, y);
    const QPoint to(header->sectionViewportPosition(0) + 5, y);
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(header->viewport(), from - QPoint(QApplication::startDragDistance() + 2, 0));
    QTest::mouseMove(header->viewport(), to);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(grid->SortMarkedColumns().size(), 0);
    ASSERT_EQ(grid->Columns().Count(), 2);
    EXPECT_EQ(grid->Columns()[0]->FieldName, QStringLiteral("hostname"));
    EXPECT_EQ(grid->Columns()[1]->FieldName, QStringLiteral("spid"));
    // Laying the columns out again keeps the order shown.
    grid->LayoutChanged();
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("hostname"));
    EXPECT_EQ(header->sectionSize(1), 130);
}

TEST_F(BindingTest, LongTitlesWrapAndTheTitleRowGrowsToTheTallest)
{
    OpenProcesses(3);
    grid->Columns()[1]->Title.Caption = QStringLiteral("the name of the client computer");
    Show();
    QHeaderView *header = grid->horizontalHeader();
    grid->Columns()[1]->Width = 400;
    grid->LayoutChanged();
    const int oneLine = header->height();
    grid->Columns()[1]->Width = 60;
    grid->LayoutChanged();
    EXPECT_GT(header->height(), oneLine + QFontMetrics(grid->TitleFont()).height());
    header->resizeSection(1, 400);
    EXPECT_EQ(header->height(), oneLine);
}

TEST(DisplayText, FormatsValuesForTheCell)
{
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(grid::DisplayText(QVariant(), locale), QString());
    EXPECT_EQ(grid::DisplayText(QVariant(QMetaType(QMetaType::QString)), locale), QString());
    EXPECT_EQ(grid::DisplayText(QStringLiteral("RUNNABLE  "), locale), QStringLiteral("RUNNABLE  "));
    EXPECT_EQ(grid::DisplayText(QByteArray::fromHex("0105ab"), locale), QStringLiteral("0x0105AB"));
    EXPECT_EQ(grid::DisplayText(42, locale), QStringLiteral("42"));

    const QString text = grid::DisplayText(QDateTime(QDate(2006, 1, 2), QTime(15, 4, 5)), locale);
    EXPECT_TRUE(text.startsWith(locale.toString(QDate(2006, 1, 2), QLocale::ShortFormat) + QLatin1Char(' '))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("3:04:05"))) << text.toStdString();
    EXPECT_FALSE(grid::LongTimeFormat(locale).contains(QLatin1Char('t')));
    EXPECT_TRUE(locale.timeFormat(QLocale::LongFormat).contains(QLatin1Char('t')));
}

} // namespace
