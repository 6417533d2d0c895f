#pragma once

#include <QStyledItemDelegate>

namespace grid {

class TDBGridEh;

// Draws a data cell with the font, text colour and background that the grid's cell event gives it. A selected
// row keeps its colour, only blended a little towards the highlight, so that colour-coded rows
// stay readable.
class TCellDelegateEh : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TCellDelegateEh(TDBGridEh *grid);

    void SetLines(bool colLines, bool rowLines);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override { return nullptr; }

    // The background of a selected cell: the given colour with a share of the highlight.
    static QColor SelectedBackground(const QColor &background, const QColor &highlight);

private:
    TDBGridEh *m_grid;
    bool m_colLines = true;
    bool m_rowLines = true;
};

} // namespace grid
