#pragma once

#include <QIconEngine>
#include <QSharedPointer>

class QSvgRenderer;

namespace widgets {

// Draws an icon from SVG at whatever size and pixel density it is asked for, so that 16x16 pictures
// stay crisp on a high-density screen. A second picture, when given, is the icon's disabled form;
// without one the disabled form is a greyed copy of the normal picture.
class SvgIconEngine : public QIconEngine
{
public:
    explicit SvgIconEngine(const QString &normalFile, const QString &disabledFile = QString());
    // From pictures already read: icons of the same file share one parsed picture.
    SvgIconEngine(QSharedPointer<QSvgRenderer> normal, QSharedPointer<QSvgRenderer> disabled);

    // The parsed picture of an SVG file; null for no file or one that is not a valid picture.
    static QSharedPointer<QSvgRenderer> load(const QString &file);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QIconEngine *clone() const override;
    QString key() const override;
    bool isNull() override;

    // Both pictures of a tool button in one icon: normal for every mode but Disabled.
    static QIcon pair(const QString &normalFile, const QString &disabledFile);
    static QIcon fromFile(const QString &file);

private:
    SvgIconEngine(const SvgIconEngine &other) = default;
    QImage render(const QSize &pixelSize, QIcon::Mode mode) const;

    QSharedPointer<QSvgRenderer> m_normal;
    QSharedPointer<QSvgRenderer> m_disabled;
};

} // namespace widgets
