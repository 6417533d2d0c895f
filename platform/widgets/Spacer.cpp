#include "Spacer.h"

#include <QPainter>

namespace widgets {

TRzSpacer::TRzSpacer(Qt::Orientation orientation, QWidget *parent, int gap)
    : QWidget(parent)
    , m_orientation(orientation)
    , m_gap(gap)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    if (orientation == Qt::Horizontal)
        setFixedWidth(gap);
    else
        setFixedHeight(gap);
}

QSize TRzSpacer::sizeHint() const
{
    return m_orientation == Qt::Horizontal ? QSize(m_gap, 16) : QSize(16, m_gap);
}

void TRzSpacer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor dark = palette().color(QPalette::Mid);
    const QColor light = palette().color(QPalette::Light);
    if (m_orientation == Qt::Horizontal) {
        const int x = width() / 2 - 1;
        painter.setPen(dark);
        painter.drawLine(x, 2, x, height() - 3);
        painter.setPen(light);
        painter.drawLine(x + 1, 2, x + 1, height() - 3);
    } else {
        const int y = height() / 2 - 1;
        painter.setPen(dark);
        painter.drawLine(2, y, width() - 3, y);
        painter.setPen(light);
        painter.drawLine(2, y + 1, width() - 3, y + 1);
    }
}

} // namespace widgets
