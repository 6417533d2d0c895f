#pragma once

#include <QString>

namespace grid {

enum TSortMarkerEh { smNoneEh, smDownEh, smUpEh };

enum TGridDrawStateFlag { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = int;

struct TColumnTitleEh
{
    QString Caption;                      // empty: the title shows the field name
    bool TitleButton = true;              // a click on the title steps its sort marker
    TSortMarkerEh SortMarker = smNoneEh;
    int SortIndex = 0;                    // 1..n in marking order among the marked columns, 0 when unmarked
};

// One column of the grid. The grid reads these settings when it lays its columns out
// (TDBGridEh::LayoutChanged) and writes back what the user changes by dragging.
class TColumnEh
{
public:
    QString FieldName;
    int Width = -1;                       // -1: the grid's default width for its field
    bool Visible = true;
    TColumnTitleEh Title;

    QString DisplayCaption() const;
};

} // namespace grid
