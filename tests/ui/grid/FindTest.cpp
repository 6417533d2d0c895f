#include "GridFixture.h"

#include "platform/grid/FindDialog.h"
#include "tests/support/CaseName.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using grid::TFindOptionsEh;

namespace {

class FindTest : public GridFixture
{
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        Open({{"spid", db::TVirtualTable::ftInteger}, {"loginame", db::TVirtualTable::ftString},
              {"program_name", db::TVirtualTable::ftString}},
             {{51, "sa", "Query Tool"},          // 0
              {52, "webuser", "Reports"},        // 1
              {53, "SA", "query tool"},          // 2
              {54, "backup", "SQLAgent - sa"},   // 3
              {55, "Sandra", "Reports"}});       // 4
        Show();
        SetCurrent(0, QStringLiteral("loginame"));
    }
};

struct FindCase
{
    int start;
    const char *text;
    bool allColumns;
    grid::TFindMatchEh match;
    grid::TFindDirectionEh direction;
    bool caseSensitive;
    int row;       // where the grid stands afterwards; the start when nothing is found
    bool found;
};

class FindCases : public FindTest, public ::testing::WithParamInterface<FindCase>
{
};

TEST_P(FindCases, MovesToTheNextMatchingRow)
{
    const FindCase &c = GetParam();
    SetCurrent(c.start, QStringLiteral("loginame"));
    TFindOptionsEh options;
    options.Text = QString::fromUtf8(c.text);
    options.AllColumns = c.allColumns;
    options.Match = c.match;
    options.Direction = c.direction;
    options.CaseSensitive = c.caseSensitive;
    EXPECT_EQ(grid->FindNext(options), c.found);
    EXPECT_EQ(CurrentRow(), c.row);
    EXPECT_EQ(table->RecNo(), c.row);
}

using namespace grid;
const FindCase kFind[] = {
    {0, "sa", false, fmWholeFieldEh, fdDownEh, false, 2, true},
    {0, "sa", false, fmWholeFieldEh, fdDownEh, true, 0, false},
    {0, "SA", false, fmWholeFieldEh, fdDownEh, true, 2, true},
    {0, "sa", false, fmFromBeginningEh, fdDownEh, false, 2, true},
    {2, "sa", false, fmFromBeginningEh, fdDownEh, false, 4, true},
    {4, "sa", false, fmFromBeginningEh, fdDownEh, false, 4, false},
    {4, "sa", false, fmFromBeginningEh, fdAllEh, false, 0, true},    // round past the last row
    {4, "sa", false, fmFromBeginningEh, fdUpEh, false, 2, true},
    {0, "sa", false, fmWholeFieldEh, fdUpEh, false, 0, false},
    {0, "user", false, fmAnyPartEh, fdDownEh, false, 1, true},
    {0, "user", false, fmFromBeginningEh, fdDownEh, false, 0, false},
    {0, "agent", false, fmAnyPartEh, fdDownEh, false, 0, false},     // only in another column
    {0, "agent", true, fmAnyPartEh, fdDownEh, false, 3, true},
    {0, "54", true, fmWholeFieldEh, fdAllEh, false, 3, true},
    {1, "query tool", true, fmWholeFieldEh, fdDownEh, true, 2, true},
};

// "from_4_sa_beginning_all_directions": where it starts, what it looks for and the options tell each case.
std::string FindName(const FindCase &c)
{
    const char *match = c.match == fmWholeFieldEh ? "whole" : c.match == fmFromBeginningEh ? "beginning" : "any part";
    const char *direction = c.direction == fdDownEh ? "down" : c.direction == fdUpEh ? "up" : "all directions";
    return testsupport::CaseName("from " + std::to_string(c.start) + " " + c.text + " " + match + " " + direction
                                 + (c.allColumns ? " all columns" : "") + (c.caseSensitive ? " case sensitive" : ""));
}
INSTANTIATE_TEST_SUITE_P(Options, FindCases, ::testing::ValuesIn(kFind),
                         [](const auto &info) { return FindName(info.param); });

// Ctrl+F during an incremental search ends it and opens the dialog set to the current column.
TEST_F(FindTest, CtrlFDuringASearchOpensTheFindDialog)
{
    bool ran = false;
    QTimer::singleShot(0, grid, [&] {
        auto *dialog = qobject_cast<grid::TFindDialogEh *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        ran = true;
        EXPECT_FALSE(grid->IncSearchActive());
        EXPECT_TRUE(dialog->WhereBox()->currentText().contains(QStringLiteral("loginame")));
        dialog->TextEdit()->setText(QStringLiteral("sa"));
        dialog->MatchBox()->setCurrentIndex(1);       // the whole value
        dialog->DirectionBox()->setCurrentIndex(1);   // down
        QTest::mouseClick(dialog->FindButton(), Qt::LeftButton);
        EXPECT_EQ(CurrentRow(), 2);
        QTest::mouseClick(dialog->FindButton(), Qt::LeftButton);
        EXPECT_EQ(CurrentRow(), 2);
        EXPECT_FALSE(dialog->StatusLabel()->text().isEmpty());
        dialog->reject();
    });
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(grid->IncSearchActive());
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(ran);
    EXPECT_EQ(table->RecNo(), 2);
}

} // namespace
