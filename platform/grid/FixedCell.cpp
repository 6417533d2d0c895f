#include "FixedCell.h"

#include <QPainter>

namespace grid {

void DrawFixedCell(QPainter *painter, const QRect &rect, const QPalette &palette, bool pressed)
{
    const QColor face = palette.color(QPalette::Button);
    painter->fillRect(rect, pressed ? face.darker(112) : face);
    const QColor light = palette.color(QPalette::Light);
    const QColor dark = palette.color(QPalette::Dark);
    painter->setPen(pressed ? dark : light);
    painter->drawLine(rect.topLeft(), rect.topRight());
    painter->drawLine(rect.topLeft(), rect.bottomLeft());
    painter->setPen(pressed ? light : dark);
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());
}

} // namespace grid
