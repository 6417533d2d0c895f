#pragma once

// The parameter list of a parameterized statement, as sp_executesql takes it:
// "@a int, @b nvarchar(50) output".

#include "sim/engine/Engine.h"

#include <string>
#include <vector>

namespace sim {

struct DeclaredParameter
{
    std::u16string name; // without "@"
    ColumnType type;
    bool output = false;
};

// Throws SqlError: 102 for a list that does not parse, 243 for an unknown type.
std::vector<DeclaredParameter> parseParameterList(const std::u16string &text);

} // namespace sim
