#include "CheckBox.h"

#include <QPainter>
#include <QPainterPath>

namespace widgets {

namespace {
constexpr int kBox = 13;
constexpr int kGap = 4;
} // namespace

TRzCheckBox::TRzCheckBox(const QString &caption, QWidget *parent)
    : QCheckBox(caption, parent)
{
    setAttribute(Qt::WA_Hover);
}

QRect TRzCheckBox::BoxRect() const
{
    return QRect(1, (height() - kBox) / 2, kBox, kBox);
}

bool TRzCheckBox::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void TRzCheckBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool enabled = isEnabled();
    const QRect box = BoxRect();

    painter.fillRect(box, enabled ? palette().color(QPalette::Base) : palette().color(QPalette::Window));
    if (enabled && m_hotTrack && underMouse()) {
        painter.setPen(QPen(m_hotTrackColor, 2));
        painter.drawRect(QRectF(box).adjusted(1.5, 1.5, -1.5, -1.5));
    }
    painter.setPen(enabled ? m_frameColor : palette().color(QPalette::Disabled, QPalette::WindowText));
    painter.drawRect(box.adjusted(0, 0, -1, -1));

    if (checkState() != Qt::Unchecked) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor tick = enabled ? m_highlightColor : palette().color(QPalette::Disabled, QPalette::WindowText);
        QPainterPath path;
        const QRectF r = QRectF(box).adjusted(3, 3, -3, -3);
        path.moveTo(r.left(), r.center().y());
        path.lineTo(r.left() + r.width() * 0.4, r.bottom());
        path.lineTo(r.right(), r.top());
        painter.setPen(QPen(tick, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    const QRect textRect(box.right() + 1 + kGap, 0, width() - box.right() - 1 - kGap, height());
    painter.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    if (hasFocus()) {
        const QRect focus = painter.boundingRect(textRect, Qt::AlignVCenter | Qt::AlignLeft, text())
                                .adjusted(-1, 0, 1, 0)
                                .intersected(textRect);
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        painter.drawRect(focus.adjusted(0, 0, -1, -1));
    }
}

} // namespace widgets
