#include "BlockingTree.h"

#include "platform/db/DataSet.h"

#include <QEvent>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

namespace {

// The indentation of all shown levels together stays within this, each level down to the least step.
constexpr int kIndentationBudget = 240;
constexpr int kLeastIndentation = 6;
// Rows measured for the fitted widths, at most (see SampleForWidths).
constexpr int kMeasuredRows = 400;

// Every row as tall as the style makes an item of the view's font with a small picture, whether or
// not the row has one: the pictures mark only the heads, and the rows must not jump.
class TRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void SetRowHeight(int height) { m_rowHeight = height; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), m_rowHeight));
        return size;
    }

private:
    int m_rowHeight = 0;
};

} // namespace

TBlockingTree::TBlockingTree(QWidget *parent) : QTreeView(parent)
{
    setUniformRowHeights(true); // the view then lays out only what it paints
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(true);
    setItemDelegate(new TRowDelegate(this));
    m_styleIndentation = indentation();
    UpdateRowHeight();
    connect(this, &QTreeView::expanded, this, [this] { ScheduleFit(); });
    connect(this, &QTreeView::collapsed, this, [this] { ScheduleFit(); });
}

void TBlockingTree::SetDataSource(db::TDataSource *source)
{
    for (auto &link : m_links)
        disconnect(link);
    m_source = source;
    if (!source)
        return;
    m_links[0] = connect(source, &db::TDataSource::DataReset, this, [this] { emit ReadingChanged(); });
    m_links[1] = connect(source, &db::TDataSource::ActiveChanged, this, [this](bool) { emit ReadingChanged(); });
}

QObject *TBlockingTree::DataSourceObject() const
{
    return m_source.data();
}

void TBlockingTree::changeEvent(QEvent *event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        UpdateRowHeight();
}

void TBlockingTree::UpdateRowHeight()
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    option.text = QStringLiteral("0");
    const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    option.decorationSize = QSize(icon, icon);
    const int height = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
    static_cast<TRowDelegate *>(itemDelegate())->SetRowHeight(height);
    scheduleDelayedItemsLayout();
}

void TBlockingTree::ScheduleFit()
{
    if (m_fitPending)
        return;
    m_fitPending = true;
    QTimer::singleShot(0, this, [this] {
        m_fitPending = false;
        FitColumns();
    });
}

// Measuring a row costs a text layout per column: a forest of thousands of heads is measured by
// its first rows (the chains that cause the most wait) and its deepest ones, which the tree column's
// width depends on most.
void TBlockingTree::SampleForWidths(std::vector<std::pair<QModelIndex, int>> &shown)
{
    if (shown.size() <= size_t(kMeasuredRows))
        return;
    const auto half = static_cast<std::ptrdiff_t>(kMeasuredRows / 2);
    std::partial_sort(shown.begin() + half, shown.begin() + 2 * half, shown.end(),
                      [](const auto &a, const auto &b) { return a.second > b.second; });
    shown.resize(size_t(2 * half));
}

void TBlockingTree::FitColumns()
{
    QAbstractItemModel *m = model();
    if (!m)
        return;
    // The shown nodes with their depths in the view's order, without recursion however deep a chain goes.
    std::vector<std::pair<QModelIndex, int>> shown;
    std::vector<std::pair<QModelIndex, int>> pending;
    for (int row = m->rowCount() - 1; row >= 0; --row)
        pending.emplace_back(m->index(row, 0), 0);
    int deepest = 0;
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        shown.emplace_back(node, depth);
        deepest = std::max(deepest, depth);
        if (!isExpanded(node))
            continue;
        for (int row = m->rowCount(node) - 1; row >= 0; --row)
            pending.emplace_back(m->index(row, 0, node), depth + 1);
    }
    m_deepestShown = deepest;
    const int step = deepest == 0 ? m_styleIndentation
                                  : std::clamp(kIndentationBudget / deepest, kLeastIndentation, m_styleIndentation);
    if (step != indentation())
        setIndentation(step);

    SampleForWidths(shown);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int levels = rootIsDecorated() ? 1 : 0;
    int treeWidth = header()->sectionSizeHint(0);
    std::vector<int> widths;
    for (const auto &[column, widest] : m_fitted)
        widths.push_back(header()->sectionSizeHint(column));
    for (const auto &[index, depth] : shown) {
        treeWidth = std::max(treeWidth, (depth + levels) * step + itemDelegateForIndex(index)->sizeHint(option, index).width());
        for (qsizetype i = 0; i < m_fitted.size(); ++i) {
            const QModelIndex cell = index.siblingAtColumn(m_fitted[i].first);
            widths[size_t(i)] = std::max(widths[size_t(i)], itemDelegateForIndex(cell)->sizeHint(option, cell).width());
        }
    }
    header()->resizeSection(0, treeWidth);
    for (qsizetype i = 0; i < m_fitted.size(); ++i) {
        const int widest = m_fitted[i].second;
        header()->resizeSection(m_fitted[i].first, widest > 0 ? std::min(widths[size_t(i)], widest) : widths[size_t(i)]);
    }
}
