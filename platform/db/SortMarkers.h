#pragma once

#include <QString>

#include <vector>

namespace db {

// One item of a sort order: a field name and its direction.
struct TOrderItem
{
    QString FieldName;
    bool Descending = false;
};

// The sort order a data-aware control's user has marked, as the data layer reads it: the fields in the
// order in which they were marked, each with its direction. The control implements it, so that whoever
// builds a statement from the markers needs no widget to do so.
class ISortMarkers
{
public:
    virtual std::vector<TOrderItem> SortMarkedFields() const = 0;

protected:
    ~ISortMarkers() = default;
};

} // namespace db
