// The forms' face in the running program: Tahoma's metric-compatible copy, so that captions laid out
// for Tahoma fit their designed sizes.
#include "ProgramRun.h"

#include "platform/widgets/CheckBox.h"
#include "ui/MainForm.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QTest>

using namespace mainwindow_test;

// The check box at its 134 pixels draws its whole caption: the picture is the same as the left part of
// the same box drawn with room to spare, so nothing was cut or shortened to an ellipsis.
TEST(FormFont, TheWindowsAuthenticationBoxShowsItsWholeCaption)
{
    SimFolder folder;
    ProgramRun run(folder.path(), folder.sim->serverName());
    widgets::TRzCheckBox *box = MainFRM->RzCheckBox2;
    EXPECT_EQ(QFontInfo(box->font()).family(), QStringLiteral("Tahoma"));
    ASSERT_EQ(box->size(), QSize(134, 17));

    widgets::TRzCheckBox wide(box->text());
    wide.setFont(box->font());
    wide.setPalette(box->palette());
    wide.SetFrameColor(box->FrameColor());
    wide.SetHighlightColor(box->HighlightColor());
    wide.SetHotTrackColor(box->HotTrackColor());
    wide.setFixedSize(400, 17);
    // Both without the focus frame.
    box->clearFocus();

    const QImage shown = box->grab().toImage();
    const QImage roomy = wide.grab().toImage();
    ASSERT_EQ(shown.devicePixelRatio(), roomy.devicePixelRatio());
    const QImage left = roomy.copy(0, 0, shown.width(), shown.height()).convertToFormat(shown.format());
    int differ = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differ += shown.pixel(x, y) != left.pixel(x, y);
    EXPECT_EQ(differ, 0);
    // The caption is drawn at all: dark pixels stand right of the box.
    int dark = 0;
    for (int y = 0; y < roomy.height(); ++y)
        for (int x = 20; x < roomy.width(); ++x)
            dark += qGray(roomy.pixel(x, y)) < 100;
    EXPECT_GT(dark, 40);
    // And it ends inside the 134 pixels: nothing dark beyond them in the roomy picture.
    int beyond = 0;
    for (int y = 0; y < roomy.height(); ++y)
        for (int x = shown.width(); x < roomy.width(); ++x)
            beyond += qGray(roomy.pixel(x, y)) < 200;
    EXPECT_EQ(beyond, 0);
}
