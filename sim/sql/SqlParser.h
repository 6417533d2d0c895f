#pragma once

// Turns a batch's text into statements. A batch with a syntax error runs no statement at all,
// as on the real server: the parser throws SqlError with the server's message for it.

#include "sim/sql/SqlAst.h"

#include <string_view>
#include <vector>

namespace sim {

std::vector<Statement> parseBatch(std::u16string_view sql, bool quotedIdentifiers = true);

// The column type a type name in CAST / CONVERT stands for; throws SqlError for an unknown one.
ColumnType typeFromName(const std::u16string &name, int length, bool hasLength);

} // namespace sim
