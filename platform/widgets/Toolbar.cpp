#include "Toolbar.h"

#include <QLayout>
#include <QPainter>

namespace widgets {

TRzToolbar::TRzToolbar(Qt::Orientation orientation, int thickness, QWidget *parent)
    : QToolBar(parent)
{
    setOrientation(orientation);
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(16, 16));
    setContextMenuPolicy(Qt::PreventContextMenu);
    if (orientation == Qt::Horizontal)
        setFixedHeight(thickness);
    else
        setFixedWidth(thickness);
    if (layout()) {
        layout()->setContentsMargins(2, 2, 2, 2);
        layout()->setSpacing(1);
    }
}

void TRzToolbar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().button());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace widgets
