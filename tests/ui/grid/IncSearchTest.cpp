#include "GridFixture.h"
#include "tests/support/CaseName.h"

#include <QLabel>
#include <QTest>

namespace {

class IncSearchTest : public GridFixture
{
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        //          0        1      2      3     4         5        6
        Open({{"spid", db::TVirtualTable::ftInteger}, {"loginame", db::TVirtualTable::ftString}},
             {{1, "alice"}, {2, "Bob"}, {3, "sam"}, {4, "SA"}, {5, "sandra"}, {6, "bobby"}, {7, "Sally"}});
        Show();
        SetCurrent(0, QStringLiteral("loginame"));
    }

    // The grid's row and the dataset's cursor agree.
    int Row() const
    {
        EXPECT_EQ(table->RecNo(), CurrentRow());
        return CurrentRow();
    }

    void Type(const char *text) { QTest::keyClicks(grid, QString::fromUtf8(text)); }
};

struct TypingCase
{
    int start;
    const char *typed;
    int row;
    const char *text;
};

class IncSearchTyping : public IncSearchTest, public ::testing::WithParamInterface<TypingCase>
{
};

TEST_P(IncSearchTyping, MovesToTheFirstRowThatBeginsWithTheText)
{
    const TypingCase &c = GetParam();
    SetCurrent(c.start, QStringLiteral("loginame"));
    Type(c.typed);
    EXPECT_TRUE(grid->IncSearchActive());
    EXPECT_EQ(Row(), c.row);
    EXPECT_EQ(grid->IncSearchText().toStdString(), c.text);
}

const TypingCase kTyping[] = {
    {0, "s", 2, "s"},
    {0, "sa", 2, "sa"},        // the current row already matches: it stays
    {0, "SA", 2, "SA"},        // without regard to case
    {0, "san", 4, "san"},
    {3, "s", 3, "s"},
    {3, "sa", 3, "sa"},
    {3, "san", 4, "san"},
    {6, "sa", 6, "sa"},
    {0, "b", 1, "b"},
    {0, "bobb", 5, "bobb"},
    {0, "x", 0, ""},           // no row begins with x: the character is not taken
    {0, "sq", 2, "s"},
    {0, "sxa", 2, "sa"},
    {0, "samx", 2, "sam"},
};

// "from_3_typed_san": the row it starts from and what is typed tell each case.
INSTANTIATE_TEST_SUITE_P(Typing, IncSearchTyping, ::testing::ValuesIn(kTyping), [](const auto &info) {
    return testsupport::CaseName("from " + std::to_string(info.param.start) + " typed " + info.param.typed);
});

TEST_F(IncSearchTest, BackspaceTakesTheLastCharacterBack)
{
    Type("san");
    ASSERT_EQ(Row(), 4);
    QTest::keyClick(grid, Qt::Key_Backspace);
    EXPECT_EQ(grid->IncSearchText(), QStringLiteral("sa"));
    EXPECT_EQ(Row(), 4);
    QTest::keyClick(grid, Qt::Key_Backspace);
    QTest::keyClick(grid, Qt::Key_Backspace);
    QTest::keyClick(grid, Qt::Key_Backspace);
    EXPECT_TRUE(grid->IncSearchActive());
    EXPECT_EQ(grid->IncSearchText(), QString());
    Type("b");
    EXPECT_EQ(Row(), 1);
}

TEST_F(IncSearchTest, EndsByItselfAfterTheInterval)
{
    grid->SetIncSearchInterval(40);
    Type("sa");
    ASSERT_TRUE(grid->IncSearchActive());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !grid->IncSearchActive(); }, 3000));
    // A new search starts from the beginning.
    Type("b");
    EXPECT_EQ(grid->IncSearchText(), QStringLiteral("b"));
    EXPECT_EQ(Row(), 1);
}

TEST_F(IncSearchTest, EachKeyRestartsTheInterval)
{
    grid->SetIncSearchInterval(400);
    Type("s");
    for (int i = 0; i < 4; ++i) {
        QTest::qWait(150);
        QTest::keyClick(grid, Qt::Key_Backspace);
        Type("s");
    }
    EXPECT_TRUE(grid->IncSearchActive());
}

TEST_F(IncSearchTest, EnterEscapeAndF2EndTheSearch)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_F2}) {
        SetCurrent(0, QStringLiteral("loginame"));
        Type("san");
        ASSERT_TRUE(grid->IncSearchActive());
        QTest::keyClick(grid, key);
        EXPECT_FALSE(grid->IncSearchActive()) << key;
        EXPECT_EQ(grid->IncSearchText(), QString());
        EXPECT_EQ(Row(), 4);
    }
}

TEST_F(IncSearchTest, CtrlFStartsASearchWithoutTimeLimit)
{
    grid->SetIncSearchInterval(30);
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(grid->IncSearchActive());
    Type("bo");
    QTest::qWait(150);
    EXPECT_TRUE(grid->IncSearchActive());
    EXPECT_EQ(grid->IncSearchText(), QStringLiteral("bo"));
    EXPECT_EQ(Row(), 1);
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_FALSE(grid->IncSearchActive());
}

TEST_F(IncSearchTest, CtrlEnterGoesToTheNextMatchBelowAndCtrlShiftEnterAbove)
{
    Type("s");
    ASSERT_EQ(Row(), 2);
    const auto step = [this](Qt::KeyboardModifiers modifiers) { QTest::keyClick(grid, Qt::Key_Return, modifiers); };
    step(Qt::ControlModifier);
    EXPECT_EQ(Row(), 3);
    step(Qt::ControlModifier);
    step(Qt::ControlModifier);
    EXPECT_EQ(Row(), 6);
    step(Qt::ControlModifier);   // no match below the last one
    EXPECT_EQ(Row(), 6);
    step(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Row(), 4);
    QTest::keyClick(grid, Qt::Key_Enter, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_EQ(Row(), 3);
    EXPECT_TRUE(grid->IncSearchActive());
    EXPECT_EQ(grid->IncSearchText(), QStringLiteral("s"));
}

TEST_F(IncSearchTest, ShowsTheSearchTextAndSearchesTheCurrentColumn)
{
    Type("sa");
    auto *label = grid->findChild<QLabel *>(QStringLiteral("IncSearchLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("sa"));
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_FALSE(label->isVisible());

    SetCurrent(0, QStringLiteral("spid"));
    Type("6");
    EXPECT_EQ(Row(), 5);
}

TEST_F(IncSearchTest, AnotherKeyEndsTheSearchAndStillActs)
{
    Type("sa");
    ASSERT_EQ(Row(), 2);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_FALSE(grid->IncSearchActive());
    EXPECT_EQ(Row(), 3);
}

} // namespace
