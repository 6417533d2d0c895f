#include "Columns.h"

namespace grid {

TColumnEh *TColumnsEh::Items(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

TColumnEh *TColumnsEh::Add(const QString &fieldName)
{
    auto column = std::make_unique<TColumnEh>();
    column->FieldName = fieldName;
    TColumnEh *added = column.get();
    m_items.push_back(std::move(column));
    Changed();
    return added;
}

void TColumnsEh::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    m_items.erase(m_items.begin() + index);
    Changed();
}

void TColumnsEh::Clear()
{
    m_items.clear();
    Changed();
}

void TColumnsEh::Move(int from, int to)
{
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to)
        return;
    auto column = std::move(m_items[static_cast<size_t>(from)]);
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + to, std::move(column));
    Changed();
}

int TColumnsEh::IndexOf(const TColumnEh *column) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].get() == column)
            return static_cast<int>(i);
    }
    return -1;
}

TColumnEh *TColumnsEh::FindByField(const QString &fieldName) const
{
    for (const auto &column : m_items) {
        if (column->FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return column.get();
    }
    return nullptr;
}

void TColumnsEh::Assign(Storage items)
{
    m_items = std::move(items);
    Changed();
}

void TColumnsEh::Changed()
{
    if (m_changed)
        m_changed();
}

} // namespace grid
