#pragma once

#include <QHeaderView>

namespace grid {

// The row indicator: a narrow fixed column at the left with an arrow on the current row. Rows all
// have one height, so the header never measures its rows.
class TIndicatorHeaderEh : public QHeaderView
{
    Q_OBJECT
public:
    explicit TIndicatorHeaderEh(QWidget *parent = nullptr);

    void SetCurrentRow(int row);
    int CurrentRow() const { return m_current; }
    void SetFlat(bool on);

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    int m_current = -1;
    bool m_flat = true;
};

} // namespace grid
