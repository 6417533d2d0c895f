#pragma once

#include "Column.h"

#include <functional>
#include <memory>
#include <vector>

namespace grid {

// The grid's column collection, in display order. Every change to the collection itself lays the
// grid's columns out again; a change to a column's own settings after the grid is shown takes effect
// at TDBGridEh::LayoutChanged().
class TColumnsEh
{
public:
    using Storage = std::vector<std::unique_ptr<TColumnEh>>;

    int Count() const { return static_cast<int>(m_items.size()); }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    TColumnEh *operator[](int index) const { return Items(index); }
    TColumnEh *Items(int index) const;                 // nullptr when out of range
    Storage::const_iterator begin() const { return m_items.begin(); }
    Storage::const_iterator end() const { return m_items.end(); }

    TColumnEh *Add(const QString &fieldName = QString());
    void Delete(int index);
    void Clear();
    void Move(int from, int to);
    int IndexOf(const TColumnEh *column) const;         // -1 when absent
    TColumnEh *FindByField(const QString &fieldName) const;   // field names compared without regard to case

    // Replaces the whole collection.
    void Assign(Storage items);

private:
    friend class TDBGridEh;
    void Changed();

    Storage m_items;
    std::function<void()> m_changed;
};

} // namespace grid
