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
// nor above what the server speaks. 0 when the client asks for less than 7.1.
uint32_t negotiateTdsVersion(uint32_t clientVersion, uint32_t serverMax);

inline bool hasAllHeaders(uint32_t v) { return v >= TdsVersion::V7_2; }
inline bool hasLongCounts(uint32_t v) { return v >= TdsVersion::V7_2; }
inline bool hasNbcRow(uint32_t v) { return v >= TdsVersion::V7_3A; }

} // namespace sim::tds
