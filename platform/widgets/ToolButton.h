#pragma once

#include <QToolButton>

namespace widgets {

class TImageList;

// A tool button that shows a picture only: one from an image list while enabled and another one of
// the same list while disabled. Its hint is its tooltip; its caption is never shown.
class TRzToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TRzToolButton(QWidget *parent = nullptr);

    void SetImages(const TImageList *images);
    void SetImageIndex(int index);
    void SetDisabledIndex(int index);
    int ImageIndex() const { return m_imageIndex; }
    int DisabledIndex() const { return m_disabledIndex; }

    void SetHint(const QString &hint) { setToolTip(hint); }
    QString Hint() const { return toolTip(); }

private:
    void UpdateIcon();

    const TImageList *m_images = nullptr;
    int m_imageIndex = -1;
    int m_disabledIndex = -1;
};

} // namespace widgets
