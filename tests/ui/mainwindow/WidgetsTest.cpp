// The platform widgets that the main window is built from.
#include "platform/widgets/Colors.h"
#include "platform/widgets/DateTimeText.h"
#include "platform/widgets/ImageComboBox.h"
#include "platform/widgets/Spacer.h"
#include "platform/widgets/StatusBar.h"
#include "platform/widgets/SvgIconEngine.h"
#include "platform/widgets/WindowedControl.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "ProgramRun.h"

using widgets::TRzImageComboBox;

namespace {

const QColor kMarker(255, 0, 0);

// A picture that is a solid square of one colour, so that where it was drawn can be measured.
QIcon solidIcon(const QColor &colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

bool isMarker(QRgb pixel)
{
    return qRed(pixel) > 230 && qGreen(pixel) < 30 && qBlue(pixel) < 30;
}

// The bounding box of the marker colour in image, in the image's logical pixels.
QRect markerBounds(const QImage &image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isMarker(image.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    const qreal dpr = image.devicePixelRatio();
    return QRect(qRound(bounds.x() / dpr), qRound(bounds.y() / dpr), qRound(bounds.width() / dpr),
                 qRound(bounds.height() / dpr));
}

} // namespace

TEST(ImageComboBox, IsAFixedHeightListThatCannotBeTypedInto)
{
    TRzImageComboBox box;
    EXPECT_FALSE(box.isEditable());
    EXPECT_EQ(box.ItemHeight(), 17);
    EXPECT_EQ(box.ItemIndent(), 12);
    box.SetImages({solidIcon(kMarker)});
    box.AddItem(QStringLiteral("first"), 0, 1);
    box.AddItem(QStringLiteral("a rather longer second line of the log"), 3, 0);
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemText(1), QStringLiteral("a rather longer second line of the log"));
    EXPECT_EQ(box.ItemImageIndex(0), 0);
    EXPECT_EQ(box.ItemIndentLevel(0), 1);
    EXPECT_EQ(box.ItemImageIndex(1), 3);
    EXPECT_EQ(box.ItemIndentLevel(1), 0);
    EXPECT_EQ(box.view()->sizeHintForRow(0), 17);
}

TEST(ImageComboBox, SelectByTextTakesTheFirstEqualCaptionWithoutRegardToCase)
{
    struct Case
    {
        const char *text;
        int expected; // -1: the selection stays where it was
    };
    const Case cases[] = {
        {"12.05.2024 10:00:01, Connected to X. User sa.", 1},
        {"12.05.2024 10:00:01, CONNECTED TO X. USER SA.", 1},   // the later equal line is not taken
        {"12.05.2024 10:00:02, Start unblocking...", 3},
        {"Привет, Мир", 4},
        {"ПРИВЕТ, МИР", 4},
        {"no such line", -1},
        {"", -1},
    };
    for (const Case &c : cases) {
        TRzImageComboBox box;
        box.AddItem(QStringLiteral("12.05.2024 10:00:00, first"), 0, 1);
        box.AddItem(QStringLiteral("12.05.2024 10:00:01, Connected to X. User sa."), 0, 1);
        box.AddItem(QStringLiteral("12.05.2024 10:00:01, connected to x. user SA."), 0, 1);
        box.AddItem(QStringLiteral("12.05.2024 10:00:02, Start unblocking..."), 0, 1);
        box.AddItem(QStringLiteral("привет, мир"), 0, 1);
        box.setCurrentIndex(0);
        box.SelectByText(QString::fromUtf8(c.text));
        EXPECT_EQ(box.currentIndex(), c.expected < 0 ? 0 : c.expected) << c.text;
    }
}

TEST(ImageComboBox, SelectByTextStillFindsTheFirstItemAfterItemsWereRemovedOrChanged)
{
    TRzImageComboBox box;
    for (int i = 0; i < 5; ++i)
        box.AddItem(QStringLiteral("line %1").arg(i), 0, 1);
    box.SelectByText(QStringLiteral("LINE 3"));
    EXPECT_EQ(box.currentIndex(), 3);
    box.removeItem(0);                      // through QComboBox's own interface
    box.SelectByText(QStringLiteral("line 3"));
    EXPECT_EQ(box.currentIndex(), 2);
    box.setItemText(0, QStringLiteral("Line 3"));
    box.SelectByText(QStringLiteral("line 3"));
    EXPECT_EQ(box.currentIndex(), 0);
    box.AddItem(QStringLiteral("line 9"), 0, 1);
    box.SelectByText(QStringLiteral("line 9"));
    EXPECT_EQ(box.currentIndex(), 4);
}

TEST(ImageComboBox, TheClosedBoxDrawsWithoutIndentAndTheListWithIt)
{
    TRzImageComboBox box;
    box.resize(300, 23);
    box.SetImages({solidIcon(kMarker)});
    box.AddItem(QStringLiteral("the only line"), 0, 1);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

    QStyleOptionComboBox option;
    option.initFrom(&box);
    const QRect field = box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
    const QRect closed = markerBounds(box.grab().toImage());
    ASSERT_FALSE(closed.isEmpty());
    EXPECT_EQ(closed.left(), field.left() + 2);
    EXPECT_EQ(closed.size(), QSize(16, 16));
    // Centred vertically in the field.
    EXPECT_LE(qAbs((closed.top() - field.top()) - (field.bottom() - closed.bottom())), 1);

    box.showPopup();
    QAbstractItemView *list = box.view();
    ASSERT_TRUE(mainwindow_test::waitUntil([&] { return list->isVisible(); }, 2000));
    const QRect item = list->visualRect(list->model()->index(0, 0));
    EXPECT_EQ(item.height(), 17);
    const QRect dropped = markerBounds(list->viewport()->grab().toImage());
    ASSERT_FALSE(dropped.isEmpty());
    EXPECT_EQ(dropped.left() - item.left(), 2 + box.ItemIndent());
    EXPECT_LE(qAbs((dropped.top() - item.top()) - (item.bottom() - dropped.bottom())), 1);
    box.hidePopup();
}

TEST(ImageComboBox, TheListDropsDownExactlyAsWideAsTheBox)
{
    TRzImageComboBox box;
    box.resize(220, 23);
    box.AddItem(QStringLiteral("short"), 0, 1);
    box.AddItem(QString(400, QLatin1Char('w')), 0, 1);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.showPopup();
    QWidget *popup = box.view()->window();
    ASSERT_TRUE(mainwindow_test::waitUntil([&] { return popup->isVisible(); }, 2000));
    EXPECT_EQ(popup->width(), box.width());
    EXPECT_EQ(popup->x(), box.mapToGlobal(QPoint(0, 0)).x());
    box.hidePopup();
    // A long line widens neither the box nor what holds it.
    EXPECT_LT(box.minimumSizeHint().width(), 220);
}

TEST(StatusPanes, TheClockShowsShortDateAndLongTimeWithoutTimeZone)
{
    const QDateTime stamp(QDate(2024, 3, 7), QTime(14, 5, 9));
    const QString text = widgets::TRzClockStatus::ClockText(stamp);
    const QLocale locale;
    EXPECT_TRUE(text.startsWith(locale.toString(stamp.date(), QLocale::ShortFormat) + QLatin1Char(' '))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QLatin1String("05")) && text.contains(QLatin1String("09"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(stamp.timeZoneAbbreviation())) << qPrintable(text);
    EXPECT_FALSE(widgets::LongTimeFormat().contains(QLatin1Char('t')));
    EXPECT_EQ(text, text.trimmed());
}

TEST(StatusPanes, TheClockRenewsItselfEveryHalfSecond)
{
    widgets::TRzStatusBar bar(nullptr, 19);
    auto *clock = new widgets::TRzClockStatus;
    auto *pane = new widgets::TRzStatusPane;
    bar.AddPane(pane);
    bar.AddPane(clock, 150);
    bar.resize(600, 19);
    bar.show();
    EXPECT_EQ(bar.height(), 19);
    EXPECT_EQ(clock->width(), 150);
    EXPECT_EQ(clock->geometry().right(), bar.width() - 1);
    EXPECT_EQ(pane->geometry().left(), 0);
    const QString first = clock->text();
    EXPECT_FALSE(first.isEmpty());
    // The seconds change within a second and a half at most.
    EXPECT_TRUE(mainwindow_test::waitUntil([&] { return clock->text() != first; }, 1600));
    pane->SetCaption(QString(500, QLatin1Char('x')));
    EXPECT_EQ(bar.width(), 600);
}

TEST(Colors, PlatformValuesAreRedInTheLowestByte)
{
    struct Case
    {
        quint32 value;
        QColor colour;
    };
    const Case cases[] = {
        {14867676, QColor(220, 220, 226)}, {15132671, QColor(255, 231, 230)}, {16702923, QColor(203, 221, 254)},
        {8409372, QColor(28, 81, 128)},    {2203937, QColor(33, 161, 33)},    {3983359, QColor(255, 199, 60)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(widgets::ColorFromValue(c.value), c.colour) << c.value;
        EXPECT_EQ(widgets::ValueFromColor(c.colour), c.value);
    }
}

TEST(WindowedControls, LabelsToolButtonsAndSpacersOnlyPaint)
{
    QWidget window;
    auto *label = new QLabel(&window);
    auto *button = new QToolButton(&window);
    auto *spacer = new widgets::TRzSpacer(Qt::Horizontal, &window);
    auto *panel = new QWidget(&window);
    auto *table = new QTableView(&window);
    auto *dialog = new QWidget(&window, Qt::Dialog);
    QObject plain;
    EXPECT_FALSE(widgets::IsWindowedControl(label));
    EXPECT_FALSE(widgets::IsWindowedControl(button));
    EXPECT_FALSE(widgets::IsWindowedControl(spacer));
    EXPECT_TRUE(widgets::IsWindowedControl(panel));
    EXPECT_TRUE(widgets::IsWindowedControl(table));
    EXPECT_FALSE(widgets::IsWindowedControl(dialog));
    EXPECT_FALSE(widgets::IsWindowedControl(&plain));
    EXPECT_FALSE(widgets::IsWindowedControl(&window));
}
