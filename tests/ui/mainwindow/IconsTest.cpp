// Our own pictures: every one loads, draws something, stays sharp at any density, and the disabled
// forms are greys of the normal ones.
#include "platform/widgets/ImageList.h"
#include "platform/widgets/SvgIconEngine.h"
#include "platform/widgets/ToolButton.h"
#include "ui/ImageLists.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QThread>

#include <memory>
#include <vector>

namespace {

int opaquePixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                ++n;
    return n;
}

// The largest difference between a pixel's colour channels, over the picture: 0 for pure greys.
int colourfulness(const QImage &image)
{
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) < 128)
                continue;
            const int hi = qMax(qRed(p), qMax(qGreen(p), qBlue(p)));
            const int lo = qMin(qRed(p), qMin(qGreen(p), qBlue(p)));
            most = qMax(most, hi - lo);
        }
    return most;
}

QImage picture(const QIcon &icon, qreal dpr, QIcon::Mode mode = QIcon::Normal)
{
    return icon.pixmap(QSize(16, 16), dpr, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(Icons, TheListsHoldTheirPicturesInOrder)
{
    QObject owner;
    EXPECT_EQ(ImageLists::CreateBarList(&owner)->Count(), 8);
    EXPECT_EQ(ImageLists::CreateFrameBarList(&owner)->Count(), 4);
    EXPECT_EQ(ImageLists::CreateLogList(&owner)->Count(), 4);
}

TEST(Icons, EveryPictureDrawsAtSixteenAndOnAHighDensityScreen)
{
    QObject owner;
    for (widgets::TImageList *list :
         {ImageLists::CreateBarList(&owner), ImageLists::CreateFrameBarList(&owner), ImageLists::CreateLogList(&owner)}) {
        EXPECT_EQ(list->Size(), QSize(16, 16));
        for (int i = 0; i < list->Count(); ++i) {
            const QIcon icon = list->Icon(i);
            ASSERT_FALSE(icon.isNull()) << qPrintable(list->objectName()) << " " << i;
            const QImage normal = picture(icon, 1.0);
            const QImage dense = picture(icon, 2.0);
            EXPECT_EQ(normal.size(), QSize(16, 16));
            EXPECT_EQ(dense.size(), QSize(32, 32)) << "drawn anew at twice the pixels, not scaled up";
            EXPECT_DOUBLE_EQ(icon.pixmap(QSize(16, 16), 2.0).devicePixelRatio(), 2.0);
            const int covered = opaquePixels(normal);
            EXPECT_GT(covered, 30) << qPrintable(list->objectName()) << " " << i;
            EXPECT_LT(covered, 256) << "a picture, not a filled square";
            // The same picture at double density covers about four times the pixels.
            EXPECT_NEAR(opaquePixels(dense) / double(covered), 4.0, 1.0);
        }
    }
}

TEST(Icons, DisabledPicturesAreGreysOfTheNormalOnes)
{
    QObject owner;
    struct Pair
    {
        widgets::TImageList *list;
        int normal;
        int disabled;
    };
    widgets::TImageList *bar = ImageLists::CreateBarList(&owner);
    widgets::TImageList *frame = ImageLists::CreateFrameBarList(&owner);
    const Pair pairs[] = {{bar, 0, 1}, {bar, 2, 3}, {bar, 4, 5}, {bar, 6, 7}, {frame, 0, 1}, {frame, 2, 3}};
    for (const Pair &p : pairs) {
        EXPECT_GT(colourfulness(picture(p.list->Icon(p.normal), 1.0)), 80) << p.normal;
        EXPECT_LT(colourfulness(picture(p.list->Icon(p.disabled), 1.0)), 12) << p.disabled;
        // A tool button's icon shows the one picture while enabled and the other while disabled.
        const QIcon pair = p.list->Pair(p.normal, p.disabled);
        EXPECT_EQ(picture(pair, 1.0, QIcon::Normal), picture(p.list->Icon(p.normal), 1.0));
        EXPECT_EQ(picture(pair, 1.0, QIcon::Disabled), picture(p.list->Icon(p.disabled), 1.0));
        EXPECT_EQ(picture(pair, 2.0, QIcon::Disabled), picture(p.list->Icon(p.disabled), 2.0));
    }
    // Without a disabled picture of its own, a button greys its normal picture.
    const QIcon alone = bar->Pair(2, -1);
    EXPECT_LT(colourfulness(picture(alone, 1.0, QIcon::Disabled)), 12);
}

TEST(Icons, ToolButtonsShowTheirPictureOnlyWithTheHintAsTooltip)
{
    QObject owner;
    widgets::TImageList *bar = ImageLists::CreateBarList(&owner);
    widgets::TRzToolButton button;
    button.setText(QStringLiteral("Caption never shown"));
    button.SetHint(QStringLiteral("Connect"));
    button.SetImages(bar);
    button.SetImageIndex(2);
    button.SetDisabledIndex(3);
    EXPECT_EQ(button.toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(button.toolTip(), QStringLiteral("Connect"));
    EXPECT_EQ(button.iconSize(), QSize(16, 16));
    EXPECT_EQ(picture(button.icon(), 1.0, QIcon::Disabled), picture(bar->Icon(3), 1.0));
}

// The list reads each file once and its icons share that picture: they draw, in every mode and at every
// density, exactly what an icon that reads the files anew draws.
TEST(Icons, SharedPicturesDrawAsFreshlyReadOnes)
{
    QObject owner;
    widgets::TImageList *list = ImageLists::CreateBarList(&owner);
    const struct
    {
        int index, disabled;
    } pairs[] = {{0, 1}, {2, 3}, {4, -1}, {6, 7}};
    for (const auto &p : pairs) {
        const QIcon shared = list->Pair(p.index, p.disabled);
        const QIcon fresh(new widgets::SvgIconEngine(list->FileName(p.index),
                                                     p.disabled >= 0 ? list->FileName(p.disabled) : QString()));
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active}) {
            for (const qreal dpr : {1.0, 2.0})
                EXPECT_EQ(picture(shared, dpr, mode), picture(fresh, dpr, mode)) << p.index << " " << mode << " " << dpr;
        }
        EXPECT_EQ(picture(list->Icon(p.index), 1.0), picture(QIcon(new widgets::SvgIconEngine(list->FileName(p.index))), 1.0));
    }
}

// Lists made while the pictures are read ahead take them from that reading: every list has the same
// picture as one that reads its own files, two lists share it, and it belongs to the main thread
// (the reading's thread is gone by then). Lists made afterwards read their own again.
TEST(Icons, ListsMadeWhileThePicturesAreReadAheadTakeThemFromThere)
{
    QObject owner;
    using Make = widgets::TImageList *(*)(QObject *);
    const Make makers[] = {&ImageLists::CreateBarList, &ImageLists::CreateFrameBarList, &ImageLists::CreateLogList};
    std::vector<widgets::TImageList *> own, ahead, again, after;
    for (Make make : makers)
        own.push_back(make(&owner));
    {
        const std::unique_ptr<ImageLists::TReadAhead> reading = ImageLists::ReadPicturesAhead();
        for (Make make : makers) {
            ahead.push_back(make(&owner));
            again.push_back(make(&owner));
        }
    }
    for (Make make : makers)
        after.push_back(make(&owner));

    for (size_t l = 0; l < own.size(); ++l) {
        ASSERT_EQ(ahead[l]->Count(), own[l]->Count());
        for (int i = 0; i < own[l]->Count(); ++i) {
            const QSharedPointer<QSvgRenderer> read = ahead[l]->Picture(i);
            ASSERT_TRUE(read) << own[l]->FileName(i).toStdString();
            EXPECT_EQ(read, again[l]->Picture(i)) << "one reading for both lists";
            EXPECT_NE(read, own[l]->Picture(i));
            EXPECT_NE(read, after[l]->Picture(i)) << "read again once the reading is gone";
            EXPECT_EQ(read->thread(), QThread::currentThread());
            EXPECT_EQ(ahead[l]->FileName(i), own[l]->FileName(i));
            for (qreal dpr : {1.0, 2.0})
                EXPECT_EQ(picture(ahead[l]->Icon(i), dpr), picture(own[l]->Icon(i), dpr)) << own[l]->FileName(i).toStdString();
        }
    }
}
