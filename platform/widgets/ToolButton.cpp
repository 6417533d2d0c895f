#include "ToolButton.h"

#include "ImageList.h"

namespace widgets {

TRzToolButton::TRzToolButton(QWidget *parent)
    : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    // Tool buttons act without taking the focus from the control the user works in.
    setFocusPolicy(Qt::NoFocus);
}

void TRzToolButton::SetImages(const TImageList *images)
{
    m_images = images;
    if (images)
        setIconSize(images->Size());
    UpdateIcon();
}

void TRzToolButton::SetImageIndex(int index)
{
    m_imageIndex = index;
    UpdateIcon();
}

void TRzToolButton::SetDisabledIndex(int index)
{
    m_disabledIndex = index;
    UpdateIcon();
}

void TRzToolButton::UpdateIcon()
{
    setIcon(m_images ? m_images->Pair(m_imageIndex, m_disabledIndex) : QIcon());
}

} // namespace widgets
