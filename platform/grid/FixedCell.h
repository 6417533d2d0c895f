#pragma once

#include <QPalette>
#include <QRect>

class QPainter;

namespace grid {

// A title or indicator cell in the flat look: button face with a one-pixel light and dark edge,
// the edges swapped while the cell is pressed.
void DrawFixedCell(QPainter *painter, const QRect &rect, const QPalette &palette, bool pressed);

} // namespace grid
