#include "FormStyle.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QStyleOption>

namespace widgets {

namespace {

// The pictures of the extension buttons in the resources of Qt's common style, at each size it has.
const char *const kHorizontal[] = {":/qt-project.org/styles/commonstyle/images/toolbar-ext-h-8.png",
                                   ":/qt-project.org/styles/commonstyle/images/toolbar-ext-h-16.png",
                                   ":/qt-project.org/styles/commonstyle/images/toolbar-ext-h-32.png"};
const char *const kHorizontalRtl[] = {":/qt-project.org/styles/commonstyle/images/toolbar-ext-h-rtl-8.png",
                                      ":/qt-project.org/styles/commonstyle/images/toolbar-ext-h-rtl-16.png",
                                      ":/qt-project.org/styles/commonstyle/images/toolbar-ext-h-rtl-32.png"};
const char *const kVertical[] = {":/qt-project.org/styles/commonstyle/images/toolbar-ext-v-5.png",
                                 ":/qt-project.org/styles/commonstyle/images/toolbar-ext-v-10.png",
                                 ":/qt-project.org/styles/commonstyle/images/toolbar-ext-v-20.png"};

// The PNG reader alone: no plugin is asked whether it knows the file.
QIcon pngIcon(const char *const (&files)[3])
{
    QIcon icon;
    for (const char *file : files) {
        QImageReader reader(QLatin1String(file), "png");
        reader.setAutoDetectImageFormat(false);
        QImage image;
        if (!reader.read(&image))
            return QIcon();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace

TFormStyle::TFormStyle(QStyle *base)
    : QProxyStyle(base)
{
}

QIcon TFormStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    QIcon icon;
    // Only the styles that draw these buttons with the common style's pictures.
    const QString base = baseStyle()->name();
    const bool common = base.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0
        || base.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
    if (common && standardIcon == SP_ToolBarHorizontalExtensionButton) {
        const bool rtl = option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
        icon = pngIcon(rtl ? kHorizontalRtl : kHorizontal);
    } else if (common && standardIcon == SP_ToolBarVerticalExtensionButton) {
        icon = pngIcon(kVertical);
    }
    // A Qt whose resources hold other pictures gets its style's own.
    if (icon.isNull())
        icon = QProxyStyle::standardIcon(standardIcon, option, widget);
    return icon;
}

} // namespace widgets
