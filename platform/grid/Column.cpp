#include "Column.h"

namespace grid {

QString TColumnEh::DisplayCaption() const
{
    return Title.Caption.isEmpty() ? FieldName : Title.Caption;
}

} // namespace grid
