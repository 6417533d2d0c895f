#pragma once

#include <QToolBar>

namespace widgets {

// A fixed tool bar with a flat one-pixel border: 'thickness' pixels high when horizontal, wide when
// vertical. It shows pictures only, never captions.
class TRzToolbar : public QToolBar
{
    Q_OBJECT
public:
    TRzToolbar(Qt::Orientation orientation, int thickness, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace widgets
