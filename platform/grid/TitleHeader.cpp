#include "TitleHeader.h"
#include "FixedCell.h"
#include "GridModel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionHeader>

namespace grid {

TTitleHeaderEh::TTitleHeaderEh(TGridModelEh *model, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
    , m_model(model)
    , m_font(font())
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMinimumSectionSize(8);
    connect(this, &QHeaderView::sectionClicked, this, [this](int logicalIndex) {
        emit TitleClicked(logicalIndex, m_releaseModifiers);
    });
}

void TTitleHeaderEh::SetTitleFont(const QFont &font)
{
    m_font = font;
    m_height = -1;
    viewport()->update();
}

void TTitleHeaderEh::SetMultiTitle(bool on)
{
    m_multiTitle = on;
    m_height = -1;
    viewport()->update();
}

void TTitleHeaderEh::SetFlat(bool on)
{
    m_flat = on;
    viewport()->update();
}

int TTitleHeaderEh::MarkedCount() const
{
    int count = 0;
    for (const TColumnEh *column : m_model->LogicalColumns()) {
        if (column->Title.SortMarker != smNoneEh)
            ++count;
    }
    return count;
}

// Room at the right of a title for its arrow and, when several columns are marked, its number.
int TTitleHeaderEh::MarkerWidth(int logicalIndex) const
{
    const TColumnEh *column = m_model->ColumnAt(logicalIndex);
    if (!column || column->Title.SortMarker == smNoneEh)
        return 0;
    int width = 9;
    if (MarkedCount() > 1)
        width += QFontMetrics(m_font).horizontalAdvance(QString::number(column->Title.SortIndex)) + 1;
    return width;
}

int TTitleHeaderEh::TitleFlags() const
{
    return Qt::AlignLeft | Qt::AlignVCenter | (m_multiTitle ? Qt::TextWordWrap : 0);
}

// The tallest title decides the height of the row; it is worked out again only after a change.
int TTitleHeaderEh::TitleHeight() const
{
    if (m_height >= 0)
        return m_height;
    const QFontMetrics metrics(m_font);
    int text = metrics.height();
    if (m_multiTitle) {
        for (int i = 0; i < count(); ++i) {
            if (isSectionHidden(i))
                continue;
            const TColumnEh *column = m_model->ColumnAt(i);
            if (!column)
                continue;
            const int width = qMax(1, sectionSize(i) - 2 * Margin() - MarkerWidth(i));
            const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 100000), TitleFlags(), column->DisplayCaption());
            text = qMax(text, bounds.height());
        }
    }
    m_height = text + 2 * Margin();
    return m_height;
}

QSize TTitleHeaderEh::sizeHint() const
{
    return QSize(length(), TitleHeight());
}

void TTitleHeaderEh::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeader option;
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    const bool pressed = option.state & QStyle::State_Sunken;

    painter->save();
    if (m_flat) {
        DrawFixedCell(painter, rect, palette(), pressed);
    } else {
        option.text.clear();
        option.sortIndicator = QStyleOptionHeader::None;
        style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
    }

    const TColumnEh *column = m_model->ColumnAt(logicalIndex);
    if (!column) {
        painter->restore();
        return;
    }
    QRect area = rect.adjusted(Margin(), Margin(), -Margin(), -Margin());
    if (pressed)
        area.translate(1, 1);
    const int marker = MarkerWidth(logicalIndex);
    QRect textArea = area.adjusted(0, 0, -marker, 0);

    painter->setFont(m_font);
    painter->setPen(palette().color(QPalette::ButtonText));
    const QString caption = column->DisplayCaption();
    if (m_multiTitle) {
        painter->drawText(textArea, TitleFlags(), caption);
    } else {
        const QString elided = QFontMetrics(m_font).elidedText(caption, Qt::ElideRight, textArea.width());
        painter->drawText(textArea, TitleFlags(), elided);
    }

    if (marker > 0) {
        // A small filled triangle: pointing down for a descending marker, up for an ascending one.
        const int size = 7;
        const int x = area.right() - marker + 2;
        const int y = area.center().y() - size / 4;
        QPainterPath arrow;
        if (column->Title.SortMarker == smDownEh) {
            arrow.moveTo(x, y - 1);
            arrow.lineTo(x + size, y - 1);
            arrow.lineTo(x + size / 2.0, y + size / 2.0);
        } else {
            arrow.moveTo(x, y + size / 2.0);
            arrow.lineTo(x + size, y + size / 2.0);
            arrow.lineTo(x + size / 2.0, y - 1);
        }
        arrow.closeSubpath();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->fillPath(arrow, palette().color(QPalette::ButtonText));
        painter->setRenderHint(QPainter::Antialiasing, false);
        if (MarkedCount() > 1) {
            QFont small = m_font;
            small.setBold(false);
            painter->setFont(small);
            const QRect number(x + size + 1, area.top(), area.right() - (x + size), area.height());
            painter->drawText(number, Qt::AlignLeft | Qt::AlignVCenter, QString::number(column->Title.SortIndex));
        }
    }
    painter->restore();
}

void TTitleHeaderEh::mousePressEvent(QMouseEvent *event)
{
    emit TitlePressed();
    QHeaderView::mousePressEvent(event);
}

// The click's modifiers are those at the release, when the click is complete.
void TTitleHeaderEh::mouseReleaseEvent(QMouseEvent *event)
{
    m_releaseModifiers = event->modifiers();
    QHeaderView::mouseReleaseEvent(event);
}

} // namespace grid
