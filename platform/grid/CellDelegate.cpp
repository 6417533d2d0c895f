#include "CellDelegate.h"
#include "DBGridEh.h"

#include <QPainter>

namespace grid {

TCellDelegateEh::TCellDelegateEh(TDBGridEh *grid)
    : QStyledItemDelegate(grid)
    , m_grid(grid)
{
}

void TCellDelegateEh::SetLines(bool colLines, bool rowLines)
{
    m_colLines = colLines;
    m_rowLines = rowLines;
}

QColor TCellDelegateEh::SelectedBackground(const QColor &background, const QColor &highlight)
{
    constexpr int share = 35;   // per cent of the highlight
    auto mix = [](int a, int b) { return (a * (100 - share) + b * share) / 100; };
    return QColor(mix(background.red(), highlight.red()), mix(background.green(), highlight.green()),
                  mix(background.blue(), highlight.blue()));
}

void TCellDelegateEh::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    TGridDrawState state = 0;
    if (option.state & QStyle::State_Selected)
        state |= gdSelected;
    if (option.state & QStyle::State_HasFocus)
        state |= gdFocused;

    const QPalette &palette = m_grid->palette();
    QFont font = m_grid->font();
    QColor fontColor = palette.color(QPalette::Text);
    QColor background = palette.color(QPalette::Base);
    m_grid->GetCellParams(index, font, fontColor, background, state);

    painter->save();
    QRect cell = option.rect;
    const QColor lineColour = palette.color(QPalette::Mid);
    if (m_colLines) {
        painter->setPen(lineColour);
        painter->drawLine(cell.topRight(), cell.bottomRight());
        cell.setRight(cell.right() - 1);
    }
    if (m_rowLines) {
        painter->setPen(lineColour);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        cell.setBottom(cell.bottom() - 1);
    }
    painter->fillRect(cell, (state & gdSelected) ? SelectedBackground(background, palette.color(QPalette::Highlight)) : background);

    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty()) {
        const Qt::Alignment alignment = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
        const QRect textRect = cell.adjusted(2, 0, -2, 0);
        const QFontMetrics metrics(font);
        painter->setFont(font);
        painter->setPen(fontColor);
        painter->drawText(textRect, int(alignment) | Qt::TextSingleLine,
                          metrics.elidedText(text, Qt::ElideRight, textRect.width()));
    }
    if (state & gdFocused) {
        // In the text's colour, which the cell event chose to stand out from the background.
        QPen pen(fontColor);
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        painter->drawRect(cell.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

} // namespace grid
