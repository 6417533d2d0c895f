#include "sim/tds/Sspi.h"

#include "sim/tds/ProtocolError.h"

namespace sim::tds {

std::vector<uint8_t> buildSspiToken(const std::vector<uint8_t> &token)
{
    if (token.size() > 0xFFFF)
        throw ProtocolError("SSPI token longer than 65535 bytes");
    std::vector<uint8_t> out;
    out.reserve(3 + token.size());
    out.push_back(Token::Sspi);
    out.push_back(uint8_t(token.size()));      // length, little-endian
    out.push_back(uint8_t(token.size() >> 8));
    out.insert(out.end(), token.begin(), token.end());
    return out;
}

} // namespace sim::tds
