#pragma once

// A column's TYPE_INFO and its values in ROW tokens (MS-TDS 2.2.5.4 to 2.2.5.6), for every type the
// simulator sends and in the form each TDS version takes: what a version lacks goes in the form
// the server gives older clients (date and time types as text before 7.3, the (max) types and
// xml as ntext and image before 7.2, bigint as decimal(19,0) and sql_variant as nvarchar(4000)
// for 7.0, without collations in 7.0).

#include "sim/tds/Bytes.h"
#include "sim/tds/Tokens.h"

#include <cstdint>
#include <vector>

namespace sim::tds {

// The column in the form the version takes (see above); its sourceKind keeps what it was.
void downlevel(WireColumn &column, uint32_t version);

// TYPE_INFO: the type byte and what follows it (lengths, precision and scale, collation).
void writeTypeInfo(ByteWriter &out, const WireColumn &column, uint32_t version);
// ntext, text and image carry their table's name in COLMETADATA after TYPE_INFO: none here, as
// for a computed column.
void writeTableName(ByteWriter &out, const WireColumn &column, uint32_t version);
// A value of the column in a ROW (in an NBCROW never null); nullAllowed: a null is sent as null.
void writeColumnValue(ByteWriter &out, const WireColumn &column, const Value &v, bool nullAllowed);
// A sql_variant's value: its length, base type and properties, then the data (2.2.5.5.4).
void writeVariant(ByteWriter &out, const Value &v);
// A (max) value as PLP (2.2.5.2.3): its whole length, the bytes in one chunk, the terminator.
void writePlp(ByteWriter &out, const std::vector<uint8_t> &bytes);

// The bytes of decimal(precision, …) values: 5, 9, 13 or 17 with the sign byte.
uint8_t decimalBytes(uint8_t precision);
// The bytes of a time of that scale: 3, 4 or 5.
uint8_t timeBytes(uint8_t scale);

} // namespace sim::tds
