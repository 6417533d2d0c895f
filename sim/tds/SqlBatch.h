#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::tds {

// The statement text of a SQL batch. From TDS 7.2 on the text follows ALL_HEADERS (transaction
// descriptor and the like), which is checked and skipped. Throws ProtocolError on a bad header
// length or an odd number of text bytes.
std::u16string parseSqlBatch(const std::vector<uint8_t> &payload, uint32_t tdsVersion);

// The text after ALL_HEADERS for a message that starts with it (RPC and batch alike).
size_t allHeadersLength(const std::vector<uint8_t> &payload);

} // namespace sim::tds
