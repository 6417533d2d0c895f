#include "FormStyle.h"

#include <QFile>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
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
QIcon pngIcon(const char *const *files)
{
    QIcon icon;
    for (int i = 0; i < 3; ++i) {
        QImageReader reader(QLatin1String(files[i]), "png");
        reader.setAutoDetectImageFormat(false);
        QImage image;
        if (!reader.read(&image))
            return QIcon();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// An extension button's picture, read from its files when it is first drawn or measured: the button
// shows only while a bar is too short for its buttons, and the image reader's own start (its list of
// plugins, the PNG decoder) cost each run a millisecond or two for a picture it seldom draws.
class TExtensionIconEngine : public QIconEngine
{
public:
    explicit TExtensionIconEngine(const char *const *files) : m_files(files) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Into rect as it is: the icon that asks has placed it already.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, Icon().pixmap(rect.size(), scale, mode, state));
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // size arrives in device pixels: the logical size times scale.
        return Icon().pixmap((QSizeF(size) / scale).toSize(), scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }
    QIconEngine *clone() const override { return new TExtensionIconEngine(*this); }
    QString key() const override { return QStringLiteral("FormStyleExtensionIconEngine"); }
    // Without reading: the files are there (TFormStyle asks before it makes the engine).
    bool isNull() override { return false; }

private:
    TExtensionIconEngine(const TExtensionIconEngine &other) = default;

    const QIcon &Icon()
    {
        if (!m_read) {
            m_read = true;
            m_icon = pngIcon(m_files);
        }
        return m_icon;
    }

    const char *const *m_files;
    bool m_read = false;
    QIcon m_icon;
};

QIcon extensionIcon(const char *const *files)
{
    for (int i = 0; i < 3; ++i) {
        if (!QFile::exists(QLatin1String(files[i])))
            return QIcon();
    }
    return QIcon(new TExtensionIconEngine(files));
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
        icon = extensionIcon(rtl ? kHorizontalRtl : kHorizontal);
    } else if (common && standardIcon == SP_ToolBarVerticalExtensionButton) {
        icon = extensionIcon(kVertical);
    }
    // A Qt whose resources hold other pictures gets its style's own.
    if (icon.isNull())
        icon = QProxyStyle::standardIcon(standardIcon, option, widget);
    return icon;
}

} // namespace widgets
