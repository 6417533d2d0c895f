#pragma once

// Turns a batch's text into statements. A batch with a syntax error runs no statement at all,
// as on the real server: the parser throws SqlError with the server's message for it.

#include "sim/sql/SqlAst.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace sim {

// generation: the server's major version, whose types the batch may name (9 brings the (max)
// types and xml, 10 date, time, datetime2 and datetimeoffset).
std::vector<Statement> parseBatch(std::u16string_view sql, bool quotedIdentifiers = true, uint8_t generation = 15);

// A type name's arguments as written: (n), (max), (p, s); none, one or two.
struct TypeArguments
{
    std::vector<int> values; // ColumnType::Max for max
};

// The column type a type name stands for in the given generation; throws SqlError: 243 for a
// name the generation does not know, 102 for max where it has none, 2750, 2751 and 1002 for a
// precision or scale out of range.
ColumnType typeFromName(const std::u16string &name, const TypeArguments &args, uint8_t generation);

} // namespace sim
