#pragma once

#include <QFont>
#include <QHeaderView>

namespace grid {

class TGridModelEh;

// The title row: every title a button (drawn pressed while the mouse holds it), titles that wrap onto
// more lines when they do not fit, and the sort markers drawn as arrows.
class TTitleHeaderEh : public QHeaderView
{
    Q_OBJECT
public:
    explicit TTitleHeaderEh(TGridModelEh *model, QWidget *parent = nullptr);

    void SetTitleFont(const QFont &font);
    void SetMultiTitle(bool on);
    void SetFlat(bool on);
    void InvalidateHeight() { m_height = -1; }

    QSize sizeHint() const override;

signals:
    void TitlePressed();
    void TitleClicked(int logicalIndex, Qt::KeyboardModifiers modifiers);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int Margin() const { return 3; }
    int MarkerWidth(int logicalIndex) const;
    int MarkedCount() const;
    int TitleFlags() const;
    int TitleHeight() const;

    TGridModelEh *m_model;
    QFont m_font;
    bool m_multiTitle = true;
    bool m_flat = true;
    Qt::KeyboardModifiers m_releaseModifiers;
    mutable int m_height = -1;
};

} // namespace grid
