// Sort marking by clicks on the title buttons.
#include "DBGridEh.h"
#include "GridModel.h"
#include "TitleHeader.h"

#include "platform/vcl/Application.h"

#include <QApplication>

#include <algorithm>
#include <climits>

namespace grid {

QList<TColumnEh *> TDBGridEh::SortMarkedColumns() const
{
    QList<TColumnEh *> marked;
    for (const auto &column : m_columns) {
        if (column->Title.SortMarker != smNoneEh)
            marked.append(column.get());
    }
    // Marking order; a marker without a position (set by hand) counts after the numbered ones.
    auto key = [](const TColumnEh *column) { return column->Title.SortIndex > 0 ? column->Title.SortIndex : INT_MAX; };
    std::stable_sort(marked.begin(), marked.end(), [&](const TColumnEh *a, const TColumnEh *b) { return key(a) < key(b); });
    return marked;
}

std::vector<db::TOrderItem> TDBGridEh::SortMarkedFields() const
{
    std::vector<db::TOrderItem> items;
    for (const TColumnEh *column : SortMarkedColumns())
        items.push_back({column->FieldName, column->Title.SortMarker == smDownEh});
    return items;
}

TDBGridEh::TMarking TDBGridEh::Marking() const
{
    TMarking marking;
    for (const TColumnEh *column : SortMarkedColumns())
        marking.emplace_back(column, column->Title.SortMarker);
    return marking;
}

// Numbers the marked columns 1..n in marking order, with last (if marked) at the end.
void TDBGridEh::RenumberSortMarkers(const TColumnEh *last)
{
    QList<TColumnEh *> marked = SortMarkedColumns();
    if (last) {
        const auto it = std::find(marked.begin(), marked.end(), last);
        if (it != marked.end()) {
            TColumnEh *column = *it;
            marked.erase(it);
            marked.append(column);
        }
    }
    for (const auto &column : m_columns)
        column->Title.SortIndex = 0;
    for (int i = 0; i < marked.size(); ++i)
        marked[i]->Title.SortIndex = i + 1;
}

void TDBGridEh::TitleClicked(int logical, Qt::KeyboardModifiers modifiers)
{
    TColumnEh *column = m_model->ColumnAt(logical);
    if (!column || !column->Title.TitleButton || !m_options.AutoSortMarking)
        return;
    StopIncSearch();

    if ((modifiers & Qt::ControlModifier) && m_options.MultiSortMarking) {
        // The other markers stay; the event waits until Ctrl is released or the focus leaves.
        if (!m_markingPending) {
            m_markingPending = true;
            m_markingBefore = Marking();
            qApp->installEventFilter(this);
        }
        switch (column->Title.SortMarker) {
        case smNoneEh:
            column->Title.SortMarker = smDownEh;
            RenumberSortMarkers(column);
            break;
        case smDownEh:
            column->Title.SortMarker = smUpEh;
            break;
        case smUpEh:
            column->Title.SortMarker = smNoneEh;
            RenumberSortMarkers();
            break;
        }
        UpdateTitleHeight();
        return;
    }

    if (m_markingPending) {
        m_markingPending = false;
        qApp->removeEventFilter(this);
    }
    const TSortMarkerEh next = column->Title.SortMarker == smDownEh ? smUpEh : smDownEh;
    for (const auto &other : m_columns) {
        other->Title.SortMarker = smNoneEh;
        other->Title.SortIndex = 0;
    }
    column->Title.SortMarker = next;
    column->Title.SortIndex = 1;
    UpdateTitleHeight();
    RaiseSortMarkingChanged();
}

void TDBGridEh::FlushSortMarking()
{
    if (!m_markingPending)
        return;
    m_markingPending = false;
    qApp->removeEventFilter(this);
    if (Marking() != m_markingBefore)
        RaiseSortMarkingChanged();
}

void TDBGridEh::RaiseSortMarkingChanged()
{
    if (OnSortMarkingChanged)
        vcl::Application()->guard([this] { OnSortMarkingChanged(this); });
}

} // namespace grid
