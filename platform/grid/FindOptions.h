#pragma once

#include <QString>

namespace grid {

class TColumnEh;

enum TFindMatchEh { fmAnyPartEh, fmWholeFieldEh, fmFromBeginningEh };
enum TFindDirectionEh { fdUpEh, fdDownEh, fdAllEh };

// What the find dialog asks for.
struct TFindOptionsEh
{
    QString Text;
    bool AllColumns = false;              // false: only Column
    TColumnEh *Column = nullptr;          // nullptr: the grid's current column
    TFindMatchEh Match = fmAnyPartEh;
    TFindDirectionEh Direction = fdAllEh; // fdAllEh runs on past the last row from the top
    bool CaseSensitive = false;
    bool DisplayedForm = true;            // compare the text as the cell shows it, not the stored value
};

} // namespace grid
