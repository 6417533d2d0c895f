// The program's style gives the tool bars' extension buttons the very pictures that its base style
// gives them, and leaves every other picture and every other style to the base.
#include "platform/widgets/FormStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCommonStyle>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>

#include <memory>

namespace {

// Every picture of the icon, at each size that it has and at 16 pixels, in every mode and state.
void expectSamePictures(const QIcon &actual, const QIcon &expected, const char *what)
{
    SCOPED_TRACE(what);
    ASSERT_FALSE(expected.isNull());
    ASSERT_FALSE(actual.isNull());
    EXPECT_EQ(actual.availableSizes(), expected.availableSizes());
    QList<QSize> sizes = expected.availableSizes();
    sizes.append(QSize(16, 16));
    for (const QSize &size : sizes) {
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
            for (QIcon::State state : {QIcon::Off, QIcon::On}) {
                const QImage a = actual.pixmap(size, mode, state).toImage();
                const QImage e = expected.pixmap(size, mode, state).toImage();
                EXPECT_EQ(a, e) << size.width() << "x" << size.height() << " mode " << int(mode) << " state "
                                << int(state);
                // For a screen of twice the density.
                const QPixmap a2 = actual.pixmap(size, 2.0, mode, state), e2 = expected.pixmap(size, 2.0, mode, state);
                EXPECT_EQ(a2.devicePixelRatio(), e2.devicePixelRatio());
                EXPECT_EQ(a2.toImage(), e2.toImage()) << size.width() << "x" << size.height() << " at 2x";
                // Drawn into a larger square, as a button draws it.
                QImage drawnA(size + QSize(6, 6), QImage::Format_ARGB32_Premultiplied);
                QImage drawnE(drawnA.size(), drawnA.format());
                drawnA.fill(Qt::transparent);
                drawnE.fill(Qt::transparent);
                {
                    QPainter pa(&drawnA), pe(&drawnE);
                    actual.paint(&pa, drawnA.rect(), Qt::AlignCenter, mode, state);
                    expected.paint(&pe, drawnE.rect(), Qt::AlignCenter, mode, state);
                }
                EXPECT_EQ(drawnA, drawnE) << size.width() << "x" << size.height() << " drawn";
            }
        }
    }
}

// A style of the program's own that is neither Fusion nor Windows, with pictures of its own.
class OwnPicturesStyle : public QCommonStyle
{
public:
    QIcon standardIcon(StandardPixmap, const QStyleOption *, const QWidget *) const override
    {
        QPixmap red(7, 7);
        red.fill(Qt::red);
        return QIcon(red);
    }
};

} // namespace

TEST(FormStyle, ExtensionButtonsGetTheBaseStylesPicturesInBothDirections)
{
    for (const char *name : {"fusion", "windows"}) {
        SCOPED_TRACE(name);
        widgets::TFormStyle style(QStyleFactory::create(QLatin1String(name)));
        std::unique_ptr<QStyle> plain(QStyleFactory::create(QLatin1String(name)));
        ASSERT_TRUE(plain);
        QStyleOption leftToRight, rightToLeft;
        leftToRight.direction = Qt::LeftToRight;
        rightToLeft.direction = Qt::RightToLeft;
        expectSamePictures(style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton),
                           plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton), "horizontal");
        expectSamePictures(style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &leftToRight),
                           plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &leftToRight),
                           "horizontal, left to right");
        expectSamePictures(style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &rightToLeft),
                           plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &rightToLeft),
                           "horizontal, right to left");
        expectSamePictures(style.standardIcon(QStyle::SP_ToolBarVerticalExtensionButton),
                           plain->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton), "vertical");
        // Any other picture is the base style's.
        expectSamePictures(style.standardIcon(QStyle::SP_ArrowRight), plain->standardIcon(QStyle::SP_ArrowRight),
                           "another picture");
    }
}

TEST(FormStyle, AStyleWithPicturesOfItsOwnKeepsThem)
{
    widgets::TFormStyle style(new OwnPicturesStyle);
    const QIcon icon = style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    ASSERT_EQ(icon.availableSizes(), QList<QSize>{QSize(7, 7)});
    EXPECT_EQ(icon.pixmap(7, 7).toImage().pixel(3, 3), QColor(Qt::red).rgb());
}
