#pragma once

#include <QCheckBox>
#include <QColor>

namespace widgets {

// A check box drawn flat: its box has a frame of FrameColor, a tick of HighlightColor, and while the
// mouse is over it (hot tracking) an inner band of HotTrackColor.
class TRzCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit TRzCheckBox(const QString &caption, QWidget *parent = nullptr);

    void SetFrameColor(const QColor &color) { m_frameColor = color; update(); }
    void SetHighlightColor(const QColor &color) { m_highlightColor = color; update(); }
    void SetHotTrackColor(const QColor &color) { m_hotTrackColor = color; update(); }
    void SetHotTrack(bool on) { m_hotTrack = on; update(); }
    QColor FrameColor() const { return m_frameColor; }
    QColor HighlightColor() const { return m_highlightColor; }
    QColor HotTrackColor() const { return m_hotTrackColor; }
    bool HotTrack() const { return m_hotTrack; }
    void SetHint(const QString &hint) { setToolTip(hint); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QRect BoxRect() const;

    QColor m_frameColor = Qt::darkGray;
    QColor m_highlightColor = Qt::darkGreen;
    QColor m_hotTrackColor = QColor(255, 199, 60);
    bool m_hotTrack = true;
};

} // namespace widgets
