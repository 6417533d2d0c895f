#pragma once

#include <QComboBox>
#include <QHash>
#include <QIcon>
#include <QList>

class QStandardItemModel;

namespace widgets {

class TImageList;


// The log box: a drop-down list, not editable, whose items each carry a caption, an image from an
// image list and an indent level. Items are drawn by the box itself at one fixed height: the icon
// centred vertically, then the caption. In the dropped-down list each indent level moves icon and
// caption ItemIndent pixels to the right; the closed box draws its item without indent. The list
// drops down exactly as wide as the box.
class TRzImageComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TRzImageComboBox(QWidget *parent = nullptr);

    void SetImages(const QList<QIcon> &images);
    void SetImages(const TImageList *images);
    QIcon Image(int imageIndex) const;
    int ItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int height);
    int ItemIndent() const { return m_itemIndent; }
    void SetItemIndent(int indent);

    // Appends an item at the end of the list.
    void AddItem(const QString &caption, int imageIndex, int indentLevel);
    // Selects the first item, from the top, whose caption equals text without regard to case.
    // Nothing changes when no item has that caption.
    void SelectByText(const QString &text);

    int ItemImageIndex(int index) const;
    int ItemIndentLevel(int index) const;

    // Draws one item: icon centred vertically at the left of rect, moved right by indent, then caption.
    void DrawItem(QPainter *painter, const QRect &rect, int index, int indent, bool selected, bool enabled) const;

    void showPopup() override;

    // Lines the dropped-down list shows at a time before it scrolls, as the platform's default.
    static constexpr int kDropDownCount = 8;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void InvalidateIndex();

    QList<QIcon> m_images;
    int m_itemHeight = 17;
    int m_itemIndent = 12;
    // First row of each case-folded caption, so that selecting by text stays quick in a long list.
    QHash<QString, int> m_firstRowOfCaption;
    bool m_indexValid = true;
    bool m_adding = false;
    QStandardItemModel *m_items = nullptr;
};

} // namespace widgets
