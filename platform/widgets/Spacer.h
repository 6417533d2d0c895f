#pragma once

#include <QWidget>

namespace widgets {

// A grooved gap between groups of tool bar controls. It has no window of its own in the sense of
// the original platform: it only paints.
class TRzSpacer : public QWidget
{
    Q_OBJECT
public:
    // orientation is that of the tool bar: a horizontal bar gets a vertical groove.
    explicit TRzSpacer(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr, int gap = 8);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Orientation m_orientation;
    int m_gap;
};

} // namespace widgets
