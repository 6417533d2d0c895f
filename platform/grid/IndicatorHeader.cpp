#include "IndicatorHeader.h"
#include "FixedCell.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionHeader>

namespace grid {

namespace {
constexpr int kIndicatorWidth = 12;
}

TIndicatorHeaderEh::TIndicatorHeaderEh(QWidget *parent)
    : QHeaderView(Qt::Vertical, parent)
{
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(true);
    setHighlightSections(false);
}

void TIndicatorHeaderEh::SetCurrentRow(int row)
{
    if (row == m_current)
        return;
    const int previous = m_current;
    m_current = row;
    if (previous >= 0 && previous < count())
        updateSection(previous);
    if (row >= 0 && row < count())
        updateSection(row);
}

void TIndicatorHeaderEh::SetFlat(bool on)
{
    m_flat = on;
    viewport()->update();
}

QSize TIndicatorHeaderEh::sizeHint() const
{
    return QSize(kIndicatorWidth, length());
}

void TIndicatorHeaderEh::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    painter->save();
    if (m_flat) {
        DrawFixedCell(painter, rect, palette(), false);
    } else {
        QStyleOptionHeader option;
        initStyleOptionForIndex(&option, logicalIndex);
        option.rect = rect;
        option.text.clear();
        option.state &= ~QStyle::State_Sunken;
        style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
    }
    if (logicalIndex == m_current) {
        // A small triangle pointing right at the current row.
        const int height = qMin(8, rect.height() - 2);
        const qreal x = rect.left() + (rect.width() - height / 2.0) / 2.0;
        const qreal y = rect.top() + (rect.height() - height) / 2.0;
        QPainterPath arrow;
        arrow.moveTo(x, y);
        arrow.lineTo(x + height / 2.0, y + height / 2.0);
        arrow.lineTo(x, y + height);
        arrow.closeSubpath();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->fillPath(arrow, palette().color(QPalette::ButtonText));
    }
    painter->restore();
}

} // namespace grid
