#include "SvgIconEngine.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <utility>

namespace widgets {

namespace {

// The greyed form of a picture that has no disabled picture of its own.
void greyOut(QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int alpha = qAlpha(p);
            if (!alpha)
                continue;
            // Premultiplied: lighten towards the alpha, keeping the shape readable.
            const int grey = (qRed(p) * 11 + qGreen(p) * 16 + qBlue(p) * 5) / 32;
            const int light = grey + (alpha - grey) / 2;
            line[x] = qRgba(light, light, light, alpha);
        }
    }
}

} // namespace

QSharedPointer<QSvgRenderer> SvgIconEngine::load(const QString &file)
{
    if (file.isEmpty())
        return {};
    auto renderer = QSharedPointer<QSvgRenderer>::create(file);
    return renderer->isValid() ? renderer : QSharedPointer<QSvgRenderer>();
}

SvgIconEngine::SvgIconEngine(const QString &normalFile, const QString &disabledFile)
    : m_normal(load(normalFile))
    , m_disabled(load(disabledFile))
{
}

SvgIconEngine::SvgIconEngine(QSharedPointer<QSvgRenderer> normal, QSharedPointer<QSvgRenderer> disabled)
    : m_normal(std::move(normal))
    , m_disabled(std::move(disabled))
{
}

QIcon SvgIconEngine::pair(const QString &normalFile, const QString &disabledFile)
{
    return QIcon(new SvgIconEngine(normalFile, disabledFile));
}

QIcon SvgIconEngine::fromFile(const QString &file)
{
    return QIcon(new SvgIconEngine(file));
}

QImage SvgIconEngine::render(const QSize &pixelSize, QIcon::Mode mode) const
{
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const bool ownDisabled = mode == QIcon::Disabled && m_disabled;
    QSvgRenderer *renderer = ownDisabled ? m_disabled.data() : m_normal.data();
    if (!renderer)
        return image;
    QPainter painter(&image);
    renderer->render(&painter, QRectF(QPointF(0, 0), pixelSize));
    painter.end();
    if (mode == QIcon::Disabled && !ownDisabled)
        greyOut(image);
    return image;
}

void SvgIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State)
{
    // Rendered at the painter's own resolution, so that a scaled painter gets a crisp picture.
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QImage image = render(rect.size() * scale, mode);
    QImage scaled = image;
    scaled.setDevicePixelRatio(scale);
    painter->drawImage(rect, scaled);
}

QSize SvgIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    return size;
}

QPixmap SvgIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State)
{
    return QPixmap::fromImage(render(size, mode));
}

QPixmap SvgIconEngine::scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale)
{
    // size arrives in device pixels already (the logical size times scale).
    QPixmap result = QPixmap::fromImage(render(size, mode));
    result.setDevicePixelRatio(scale);
    return result;
}

QIconEngine *SvgIconEngine::clone() const
{
    return new SvgIconEngine(*this);
}

QString SvgIconEngine::key() const
{
    return QStringLiteral("PlatformSvgIconEngine");
}

bool SvgIconEngine::isNull()
{
    return !m_normal;
}

} // namespace widgets
