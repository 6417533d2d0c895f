#include "ImageComboBox.h"

namespace widgets {

namespace {
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kIndentRole = Qt::UserRole + 2;
} // namespace

TRzImageComboBox::TRzImageComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(false);
}

void TRzImageComboBox::SetImages(const QList<QIcon> &images)
{
    m_images = images;
}

void TRzImageComboBox::SetItemHeight(int height)
{
    m_itemHeight = height;
}

void TRzImageComboBox::AddItem(const QString &caption, int imageIndex, int indentLevel)
{
    const QIcon icon = imageIndex >= 0 && imageIndex < m_images.size() ? m_images.at(imageIndex) : QIcon();
    addItem(icon, caption);
    const int index = count() - 1;
    setItemData(index, imageIndex, kImageRole);
    setItemData(index, indentLevel, kIndentRole);
}

void TRzImageComboBox::SelectByText(const QString &text)
{
    const int n = count();
    for (int i = 0; i < n; ++i) {
        if (itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
            setCurrentIndex(i);
            return;
        }
    }
}

int TRzImageComboBox::ItemImageIndex(int index) const
{
    return itemData(index, kImageRole).toInt();
}

int TRzImageComboBox::ItemIndentLevel(int index) const
{
    return itemData(index, kIndentRole).toInt();
}

} // namespace widgets
