#pragma once

#include <cstdint>

namespace sim::tds {

// TDS versions as LOGIN7 and LOGINACK carry them.
namespace TdsVersion {
constexpr uint32_t V7_0 = 0x70000000;
constexpr uint32_t V7_1 = 0x71000001;
constexpr uint32_t V7_2 = 0x72090002;
constexpr uint32_t V7_3A = 0x730A0003;
constexpr uint32_t V7_3B = 0x730B0003;
constexpr uint32_t V7_4 = 0x74000004;
}

// The version both sides speak: the highest known one not above what the client asked for,
// nor above what the server speaks. 0 when the client asks for less than 7.0.
uint32_t negotiateTdsVersion(uint32_t clientVersion, uint32_t serverMax);

inline bool hasAllHeaders(uint32_t v) { return v >= TdsVersion::V7_2; }
// TDS 7.1 (SQL Server 2000) brought collations on every character column, bigint and sql_variant;
// 7.2 the (max) types, xml and the transaction ENVCHANGEs; 7.3 date, time, datetime2 and
// datetimeoffset.
inline bool hasCollations(uint32_t v) { return v >= TdsVersion::V7_1; }
inline bool hasBigInt(uint32_t v) { return v >= TdsVersion::V7_1; }
inline bool hasVariant(uint32_t v) { return v >= TdsVersion::V7_1; }
inline bool hasMaxTypes(uint32_t v) { return v >= TdsVersion::V7_2; }
inline bool hasDateTypes(uint32_t v) { return v >= TdsVersion::V7_3A; }
inline bool hasLongCounts(uint32_t v) { return v >= TdsVersion::V7_2; }
inline bool hasNbcRow(uint32_t v) { return v >= TdsVersion::V7_3A; }

} // namespace sim::tds
