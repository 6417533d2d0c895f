#include "GridFixture.h"

#include "platform/grid/CellDelegate.h"
#include "platform/vcl/Exceptions.h"

#include <QCoreApplication>
#include <QTest>

#include <algorithm>

namespace {

const QColor kBlocked(220, 220, 226);
const QColor kLocking(255, 231, 230);
const QColor kPlain(203, 221, 254);

class CellParamsTest : public GridFixture
{
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        Open({{"spid", db::TVirtualTable::ftInteger}, {"blocked", db::TVirtualTable::ftInteger},
              {"block_count", db::TVirtualTable::ftInteger}, {"loginame", db::TVirtualTable::ftString}},
             {{51, 0, 0, "sa"}, {52, 51, 0, "web"}, {53, 0, 4, "app"}, {54, -1, 2, "neg"}, {55, 0, 0, "x"}});
    }

    // Colours the rows the way the process view does, reading the drawn row through the dataset.
    void ColourByBlocking()
    {
        grid->OnGetCellParams = [this](QObject *sender, grid::TColumnEh *column, QFont &, QColor &, QColor &background,
                                       grid::TGridDrawState) {
            EXPECT_EQ(sender, grid);
            EXPECT_NE(column, nullptr);
            if (table->FieldByName(QStringLiteral("blocked")).AsInteger() != 0)
                background = kBlocked;
            else if (table->FieldByName(QStringLiteral("block_count")).AsInteger() != 0)
                background = kLocking;
            else
                background = kPlain;
            ++calls;
        };
    }

    int calls = 0;
};

// The pixels of a cell's inside, without the lines at its right and bottom edges.
QList<QColor> CellPixels(const QImage &image, const QRect &cell)
{
    QList<QColor> pixels;
    for (int y = cell.top() + 1; y < cell.bottom() - 1; ++y)
        for (int x = cell.left() + 1; x < cell.right() - 1; ++x)
            pixels.append(image.pixelColor(x, y));
    return pixels;
}

// Whether some pixel of the cell is drawn in, or close to, the colour.
bool HasPixelNear(const QList<QColor> &pixels, const QColor &colour)
{
    return std::any_of(pixels.begin(), pixels.end(), [&](const QColor &p) {
        return qAbs(p.red() - colour.red()) < 60 && qAbs(p.green() - colour.green()) < 60 && qAbs(p.blue() - colour.blue()) < 60;
    });
}

TEST_F(CellParamsTest, TheEventSeesTheDrawnRow)
{
    ColourByBlocking();
    Show();
    table->SetRecNo(4);
    const QImage image = Render();
    EXPECT_GT(calls, 0);
    EXPECT_EQ(table->RecNo(), 4);   // drawing leaves the cursor where it was
    const QColor expected[] = {kPlain, kBlocked, kLocking, kBlocked};
    for (int row = 0; row < 4; ++row) {
        // Numbers stand at the right of their cells, text at the left.
        EXPECT_EQ(image.pixelColor(CellPoint(row, QStringLiteral("spid"), 3)), expected[row]) << "row " << row;
        EXPECT_EQ(image.pixelColor(CellPoint(row, QStringLiteral("loginame"), -4)), expected[row]) << "row " << row;
    }
    // The selected row keeps its colour, blended towards the highlight, so it stays readable.
    const QColor selected = grid::TCellDelegateEh::SelectedBackground(kPlain, grid->palette().color(QPalette::Highlight));
    EXPECT_EQ(image.pixelColor(CellPoint(4, QStringLiteral("loginame"))), selected);
    EXPECT_NE(selected, kPlain);
}

// The event chooses the colour of the text, which otherwise is the grid's own text colour.
TEST_F(CellParamsTest, TheEventSetsTheTextColour)
{
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Text, QColor(0, 0, 255));
    grid->setPalette(palette);
    Show();
    table->SetRecNo(4);
    auto cellOf = [this](int row) {
        const QRect cell = grid->visualRect(grid->model()->index(row, Logical(QStringLiteral("loginame"))));
        return QRect(grid->viewport()->mapTo(grid, cell.topLeft()), cell.size());
    };
    const QColor white(255, 255, 255);
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);

    grid->OnGetCellParams = [&](QObject *, grid::TColumnEh *, QFont &, QColor &fontColor, QColor &background,
                                grid::TGridDrawState) {
        EXPECT_EQ(fontColor, blue);   // the grid's own text colour comes in
        background = white;
        if (table->FieldByName(QStringLiteral("spid")).AsInteger() == 52)
            fontColor = red;
    };
    const QImage image = Render();
    const QList<QColor> chosen = CellPixels(image, cellOf(1));
    EXPECT_TRUE(HasPixelNear(chosen, red));
    EXPECT_FALSE(HasPixelNear(chosen, blue));
    const QList<QColor> unchanged = CellPixels(image, cellOf(0));
    EXPECT_TRUE(HasPixelNear(unchanged, blue));
    EXPECT_FALSE(HasPixelNear(unchanged, red));
}

TEST_F(CellParamsTest, AnErrorInTheEventIsShownOnce)
{
    grid->OnGetCellParams = [](QObject *, grid::TColumnEh *, QFont &, QColor &, QColor &, grid::TGridDrawState) {
        throw vcl::Exception(QStringLiteral("bad colour"));
    };
    Show();
    Render();
    Render();
    // The error is shown once the paint has ended (a queued call); every other paint comes after it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !errors.isEmpty(); }, 2000));
    Render();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(errors, QStringList{QStringLiteral("bad colour")});
    // Cells are still drawn, with the plain background.
    EXPECT_EQ(Render().pixelColor(CellPoint(1, QStringLiteral("loginame"))), grid->palette().color(QPalette::Base));
}

TEST_F(CellParamsTest, AColumnWhoseFieldTheDataSetLacksDrawsEmpty)
{
    ColourByBlocking();
    grid->AddColumn(QStringLiteral("ghost"))->Width = 60;
    Show();
    const QImage image = Render();
    EXPECT_EQ(grid->model()->index(1, Logical(QStringLiteral("ghost"))).data().toString(), QString());
    EXPECT_EQ(image.pixelColor(CellPoint(1, QStringLiteral("ghost"), -30)), kBlocked);
}

} // namespace
