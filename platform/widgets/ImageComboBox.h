#pragma once

#include <QComboBox>
#include <QImage>
#include <QList>
#include <QIcon>

namespace widgets {

// The log box: a drop-down list, not editable, whose items each carry a caption, an image from an
// image list and an indent level.
class TRzImageComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TRzImageComboBox(QWidget *parent = nullptr);

    void SetImages(const QList<QIcon> &images);
    int ItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int height);
    int ItemIndent() const { return m_itemIndent; }
    void SetItemIndent(int indent) { m_itemIndent = indent; }

    // Appends an item at the end of the list.
    void AddItem(const QString &caption, int imageIndex, int indentLevel);
    // Selects the first item, from the top, whose caption equals text without regard to case.
    void SelectByText(const QString &text);

    int ItemImageIndex(int index) const;
    int ItemIndentLevel(int index) const;

private:
    QList<QIcon> m_images;
    int m_itemHeight = 17;
    int m_itemIndent = 12;
};

} // namespace widgets
