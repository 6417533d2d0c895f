#pragma once

// The parameter list of a parameterized statement, as sp_executesql takes it:
// "@a int, @b nvarchar(50) output".

#include "sim/values/Value.h"

#include <cstdint>

#include <string>
#include <vector>

namespace sim {

struct DeclaredParameter
{
    std::u16string name; // without "@"
    ColumnType type;
    bool output = false;
};

// Throws SqlError: 102 for a list that does not parse, 243 for a type the generation (the server's
// major version) does not know.
std::vector<DeclaredParameter> parseParameterList(const std::u16string &text, uint8_t generation);

} // namespace sim
