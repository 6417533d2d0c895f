#include "GridFixture.h"
#include "tests/support/CaseName.h"

#include "platform/vcl/Exceptions.h"

#include <QTest>

using grid::TColumnEh;

namespace {

struct MarkingCase
{
    const char *steps;    // "a": click on a's title; "^a": Ctrl+click; "R": Ctrl released; "F": focus lost
    const char *marked;   // the marked columns in marking order, with their markers
    int events;
};

const MarkingCase kCases[] = {
    {"a", "a:down", 1},
    {"a a", "a:up", 2},
    {"a a a", "a:down", 3},
    {"a a a a", "a:up", 4},
    {"a b", "b:down", 2},
    {"a a b", "b:down", 3},
    {"^a", "a:down", 0},
    {"^a ^b R", "a:down b:down", 1},
    {"^a ^b F", "a:down b:down", 1},
    {"^b ^a R", "b:down a:down", 1},
    {"^a ^a ^b R", "a:up b:down", 1},
    {"^a ^a ^a R", "", 0},                 // back where it started: nothing changed
    {"^a ^b ^a ^a R", "b:down", 1},         // a leaves the list
    {"^a ^b ^a ^a ^a R", "b:down a:down", 1},   // and comes back at its end
    {"^a ^b ^c ^b ^b R", "a:down c:down", 1},
    {"a ^b R", "a:down b:down", 2},
    {"^a ^b R c", "c:down", 2},
    {"^a ^b c", "c:down", 1},               // a plain click ends the Ctrl clicks with its own event
    {"^a R ^a R", "a:up", 2},
    {"a ^a R", "a:up", 2},
    {"a ^a ^a R", "", 2},
    {"R F", "", 0},
    {"n", "", 0},                           // not a title button
    {"^n R", "", 0},
};

QString MarkerName(grid::TSortMarkerEh marker)
{
    switch (marker) {
    case grid::smDownEh:
        return QStringLiteral("down");
    case grid::smUpEh:
        return QStringLiteral("up");
    default:
        return QStringLiteral("none");
    }
}

class SortMarkingTest : public GridFixture, public ::testing::WithParamInterface<MarkingCase>
{
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        Open({{"a", db::TVirtualTable::ftInteger}, {"b", db::TVirtualTable::ftInteger},
              {"c", db::TVirtualTable::ftInteger}, {"n", db::TVirtualTable::ftInteger}},
             {{1, 2, 3, 4}, {5, 6, 7, 8}});
        Column("n")->Title.TitleButton = false;
        grid->OnSortMarkingChanged = [this](QObject *sender) {
            EXPECT_EQ(sender, grid);
            ++events;
        };
        Show();
    }

    QString Marked() const
    {
        QStringList parts;
        const QList<TColumnEh *> marked = grid->SortMarkedColumns();
        for (int i = 0; i < marked.size(); ++i) {
            parts << marked[i]->FieldName + QLatin1Char(':') + MarkerName(marked[i]->Title.SortMarker);
            EXPECT_EQ(marked[i]->Title.SortIndex, i + 1) << marked[i]->FieldName.toStdString();
        }
        for (const auto &column : grid->Columns()) {
            if (column->Title.SortMarker == grid::smNoneEh) {
                EXPECT_EQ(column->Title.SortIndex, 0) << column->FieldName.toStdString();
            }
        }
        return parts.join(QLatin1Char(' '));
    }

    int events = 0;
};

TEST_P(SortMarkingTest, StepsMarkersAndRaisesTheEvent)
{
    const MarkingCase &c = GetParam();
    for (const QString &step : QString::fromLatin1(c.steps).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("R")) {
            QTest::keyRelease(grid, Qt::Key_Control);
        } else if (step == QLatin1String("F")) {
            other->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([this] { return !grid->hasFocus(); }, 2000));
            grid->setFocus();
        } else if (step.startsWith(QLatin1Char('^'))) {
            ClickTitle(step.mid(1), Qt::ControlModifier);
        } else {
            ClickTitle(step);
        }
    }
    EXPECT_EQ(Marked().toStdString(), c.marked);
    EXPECT_EQ(events, c.events);
}

// The steps tell each case: "ctrl_a_ctrl_b_released" for "^a ^b R".
std::string StepsName(const char *steps)
{
    std::string words;
    for (const char *s = steps; *s; ++s) {
        if (*s == '^')
            words += "ctrl ";
        else if (*s == 'R')
            words += "released";
        else if (*s == 'F')
            words += "focus lost";
        else
            words += *s;
    }
    return testsupport::CaseName(words);
}
INSTANTIATE_TEST_SUITE_P(Clicks, SortMarkingTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return StepsName(info.param.steps); });

TEST_F(GridFixture, CtrlClicksRaiseOneEventAtCtrlReleaseAndOneAtFocusLoss)
{
    Open({{"cpu", db::TVirtualTable::ftInteger}, {"spid", db::TVirtualTable::ftInteger}}, {{1, 2}});
    std::vector<QStringList> seen;   // the marking as the handler saw it, each time
    grid->OnSortMarkingChanged = [this, &seen](QObject *) {
        QStringList marking;
        for (const TColumnEh *column : grid->SortMarkedColumns())
            marking << column->FieldName;
        seen.push_back(marking);
    };
    Show();

    ClickTitle(QStringLiteral("cpu"), Qt::ControlModifier);
    ClickTitle(QStringLiteral("spid"), Qt::ControlModifier);
    ClickTitle(QStringLiteral("spid"), Qt::ControlModifier);
    EXPECT_TRUE(seen.empty());
    QTest::keyRelease(grid, Qt::Key_Control);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (QStringList{QStringLiteral("cpu"), QStringLiteral("spid")}));
    EXPECT_EQ(Column(QStringLiteral("spid"))->Title.SortMarker, grid::smUpEh);
    QTest::keyRelease(grid, Qt::Key_Control);
    EXPECT_EQ(seen.size(), 1u);

    ClickTitle(QStringLiteral("cpu"), Qt::ControlModifier);   // down -> up
    ClickTitle(QStringLiteral("spid"), Qt::ControlModifier);  // up -> none
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !grid->hasFocus(); }, 2000));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], QStringList{QStringLiteral("cpu")});
    EXPECT_EQ(Column(QStringLiteral("cpu"))->Title.SortMarker, grid::smUpEh);
}

TEST_F(GridFixture, AnErrorInTheSortEventIsShownAndStaysInside)
{
    Open({{"a", db::TVirtualTable::ftInteger}}, {{1}});
    grid->OnSortMarkingChanged = [](QObject *) { throw vcl::Exception(QStringLiteral("requery failed")); };
    Show();
    ClickTitle(QStringLiteral("a"));
    EXPECT_EQ(errors, QStringList{QStringLiteral("requery failed")});
    EXPECT_EQ(Column(QStringLiteral("a"))->Title.SortMarker, grid::smDownEh);
}

// The program's handler reads the data again from inside the click.
TEST_F(GridFixture, TheSortEventMayReadTheDataAgain)
{
    Open({{"a", db::TVirtualTable::ftInteger}, {"b", db::TVirtualTable::ftInteger}}, {{1, 2}, {3, 4}});
    int events = 0;
    grid->OnSortMarkingChanged = [this, &events](QObject *) {
        ++events;
        table->Close();
        table->Open();
        table->Append();
        table->Fields(0).SetAsInteger(7);
        table->Post();
    };
    Show();
    ClickTitle(QStringLiteral("b"));
    ClickTitle(QStringLiteral("a"), Qt::ControlModifier);
    QTest::keyRelease(grid, Qt::Key_Control);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(CurrentRow(), 0);
    EXPECT_EQ(grid->model()->columnCount(), 2);
    Render();
}

} // namespace
