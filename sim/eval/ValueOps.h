#pragma once

// Comparison, hashing and conversion of values as the server's types and collation define them.

#include "sim/values/Value.h"

#include <optional>
#include <string>

namespace sim {

inline bool isNull(const Value &v)
{
    return std::holds_alternative<std::monostate>(v);
}

// The int and nvarchar types of computed results (predicates, built-in functions, concatenation).
inline ColumnType intType(bool nullable = false)
{
    return ColumnType{ColumnType::Int, 0, nullable};
}
inline ColumnType textType(int length, bool nullable)
{
    return ColumnType{ColumnType::NVarChar, length < 1 ? 1 : length, nullable};
}
inline ColumnType decimalType(int precision, int scale, bool nullable = false)
{
    return ColumnType{ColumnType::Decimal, 0, nullable, static_cast<uint8_t>(precision), static_cast<uint8_t>(scale)};
}

bool isNumeric(ColumnType::Kind k);
bool isInteger(ColumnType::Kind k); // bit, tinyint, smallint, int, bigint
bool isExactDecimal(ColumnType::Kind k); // decimal, numeric, money, smallmoney
bool isText(ColumnType::Kind k);
bool isBinary(ColumnType::Kind k);
bool isTemporal(ColumnType::Kind k);

// The type's name as messages spell it: "int", "nvarchar", "numeric", "datetime2".
std::u16string typeName(const ColumnType &t);

// Orders two values that are not null; text case-blind with trailing blanks ignored, numbers by
// value, text against a number or a datetime converted where it can be.
int compareValues(const Value &a, const Value &b);
// Nulls sort first.
int compareForSort(const Value &a, const Value &b);
size_t hashValue(const Value &v); // agrees with compareValues == 0 for values of one kind

std::optional<int64_t> toInteger(const Value &v);
std::optional<double> toDouble(const Value &v);
// The value as text; with its type where known (a date reads as a date, money with two decimals).
std::u16string toText(const Value &v);
std::u16string toText(const Value &v, const ColumnType &type);

// The type of an expression that combines values of both types (the higher precedence wins).
ColumnType commonType(const ColumnType &a, const ColumnType &b);

// Converts to the target type; throws SqlError (245, 241, 220, 8115, 8114 and their kin) where the
// server refuses the conversion. `from`, where known, is the value's own type.
Value convertValue(const Value &v, const ColumnType &to, bool modernMessages, const ColumnType *from = nullptr);

} // namespace sim
