#include "ImageComboBox.h"

#include "ImageList.h"

#include <QAbstractItemView>
#include <QAction>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QListView>
#include <QPainter>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace widgets {

namespace {

constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kIndentRole = Qt::UserRole + 2;
constexpr int kIconGap = 4;

// Draws the items of the dropped-down list through the box, at the box's item height and indent.
class ImageItemDelegate : public QStyledItemDelegate
{
public:
    explicit ImageItemDelegate(TRzImageComboBox *box)
        : QStyledItemDelegate(box)
        , m_box(box)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), m_box->ItemHeight());
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
        if (selected)
            painter->fillRect(option.rect, option.palette.brush(QPalette::Active, QPalette::Highlight));
        else
            painter->fillRect(option.rect, option.palette.brush(QPalette::Base));
        const int indent = m_box->ItemIndentLevel(index.row()) * m_box->ItemIndent();
        m_box->DrawItem(painter, option.rect, index.row(), indent, selected, option.state & QStyle::State_Enabled);
    }

private:
    TRzImageComboBox *m_box;
};

// Styles that drop a non-editable box's list down as a menu over the box make it as long as its
// items, up to the whole screen; this box's list is a scrolling list of a fixed number of lines.
class ScrollingListStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The enabled action of window, or of the windows that own it, whose shortcut is this key.
QAction *WindowActionFor(QWidget *window, const QKeyEvent *key)
{
    const QKeySequence pressed(key->keyCombination());
    for (QWidget *w = window; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        for (QAction *action : w->actions()) {
            if (!action->isEnabled() || action->shortcutContext() == Qt::WidgetShortcut)
                continue;
            for (const QKeySequence &shortcut : action->shortcuts()) {
                if (shortcut.matches(pressed) == QKeySequence::ExactMatch)
                    return action;
            }
        }
    }
    return nullptr;
}

} // namespace

TRzImageComboBox::TRzImageComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(false);
    // Long lines must neither widen the box nor the window that holds it.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    setAttribute(Qt::WA_Hover);
    // Before the list is set: the box decides by its style how the list scrolls.
    auto *listStyle = new ScrollingListStyle;
    listStyle->setParent(this);
    setStyle(listStyle);
    setMaxVisibleItems(kDropDownCount);
    auto *list = new QListView(this);
    list->setUniformItemSizes(true);
    list->setTextElideMode(Qt::ElideRight);
    setView(list);
    setItemDelegate(new ImageItemDelegate(this));
    // While the list is dropped down it has the keyboard; the window's shortcuts must still work.
    list->installEventFilter(this);

    m_items = new QStandardItemModel(0, 1, this);
    setModel(m_items);
    // Items may also be added, removed or changed through QComboBox's own API; the index then starts afresh.
    connect(m_items, &QAbstractItemModel::rowsInserted, this, &TRzImageComboBox::InvalidateIndex);
    connect(m_items, &QAbstractItemModel::rowsRemoved, this, &TRzImageComboBox::InvalidateIndex);
    connect(m_items, &QAbstractItemModel::rowsMoved, this, &TRzImageComboBox::InvalidateIndex);
    connect(m_items, &QAbstractItemModel::modelReset, this, &TRzImageComboBox::InvalidateIndex);
    connect(m_items, &QAbstractItemModel::dataChanged, this, &TRzImageComboBox::InvalidateIndex);
}

void TRzImageComboBox::SetImages(const QList<QIcon> &images)
{
    m_images = images;
    update();
}

void TRzImageComboBox::SetImages(const TImageList *images)
{
    SetImages(images ? images->Icons() : QList<QIcon>());
}

QIcon TRzImageComboBox::Image(int imageIndex) const
{
    return imageIndex >= 0 && imageIndex < m_images.size() ? m_images.at(imageIndex) : QIcon();
}

void TRzImageComboBox::SetItemHeight(int height)
{
    m_itemHeight = height;
    view()->doItemsLayout();
    update();
}

void TRzImageComboBox::SetItemIndent(int indent)
{
    m_itemIndent = indent;
    view()->viewport()->update();
}

void TRzImageComboBox::AddItem(const QString &caption, int imageIndex, int indentLevel)
{
    // The item is complete before the model announces the row, so that nothing sees it half made.
    auto *item = new QStandardItem(caption);
    item->setData(imageIndex, kImageRole);
    item->setData(indentLevel, kIndentRole);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    const int row = count();
    m_adding = true;
    m_items->appendRow(item);
    m_adding = false;
    if (m_indexValid) {
        const QString key = caption.toCaseFolded();
        if (!m_firstRowOfCaption.contains(key))
            m_firstRowOfCaption.insert(key, row);
    }
}

void TRzImageComboBox::InvalidateIndex()
{
    if (m_adding)
        return;
    m_indexValid = false;
    m_firstRowOfCaption.clear();
}

void TRzImageComboBox::SelectByText(const QString &text)
{
    const QString key = text.toCaseFolded();
    if (!m_indexValid) {
        const int n = count();
        for (int row = 0; row < n; ++row) {
            const QString caption = itemText(row).toCaseFolded();
            if (!m_firstRowOfCaption.contains(caption))
                m_firstRowOfCaption.insert(caption, row);
        }
        m_indexValid = true;
    }
    const auto it = m_firstRowOfCaption.constFind(key);
    if (it != m_firstRowOfCaption.constEnd())
        setCurrentIndex(it.value());
}

int TRzImageComboBox::ItemImageIndex(int index) const
{
    return itemData(index, kImageRole).toInt();
}

int TRzImageComboBox::ItemIndentLevel(int index) const
{
    return itemData(index, kIndentRole).toInt();
}

void TRzImageComboBox::DrawItem(QPainter *painter, const QRect &rect, int index, int indent, bool selected,
                                bool enabled) const
{
    if (index < 0 || index >= count())
        return;
    const QSize iconSize(16, 16);
    int x = rect.left() + 2 + indent;
    const QIcon icon = Image(ItemImageIndex(index));
    if (!icon.isNull()) {
        const QRect iconRect(QPoint(x, rect.top() + (rect.height() - iconSize.height()) / 2), iconSize);
        icon.paint(painter, iconRect, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
    }
    x += iconSize.width() + kIconGap;
    const QRect textRect(x, rect.top(), qMax(0, rect.right() - x), rect.height());
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    painter->setPen(palette().color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(font());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      fontMetrics().elidedText(itemText(index), Qt::ElideRight, textRect.width()));
}

void TRzImageComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.setClipRect(field);
    DrawItem(&painter, field, currentIndex(), 0, false, isEnabled());
}

bool TRzImageComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view() && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (QAction *action = WindowActionFor(window(), key)) {
            if (event->type() == QEvent::ShortcutOverride)
                return false;
            // The list closes first: the command may open a dialog of its own.
            hidePopup();
            action->trigger();
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void TRzImageComboBox::showPopup()
{
    QComboBox::showPopup();
    // Qt widens the list to its longest line; this box's list is exactly as wide as the box.
    QWidget *popup = view()->window();
    if (popup && popup != window()) {
        QRect geometry = popup->geometry();
        geometry.setLeft(mapToGlobal(QPoint(0, 0)).x());
        geometry.setWidth(width());
        popup->setGeometry(geometry);
    }
}

} // namespace widgets
