#pragma once

#include <cstdint>
#include <vector>

namespace sim::tds {

namespace Token {
constexpr uint8_t Sspi = 0xED;
}

// SSPI token (MS-TDS 2.2.7.22): the server's answer in an integrated login's handshake.
// Throws ProtocolError for a token longer than its 16-bit length can say.
std::vector<uint8_t> buildSspiToken(const std::vector<uint8_t> &token);

} // namespace sim::tds
