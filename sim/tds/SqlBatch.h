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
// Whether a message of a version without ALL_HEADERS begins with them all the same, as a client
// that asked for 7.2 or later but was answered 7.1 sends them: their first four bytes (a small
// little-endian length) cannot begin a batch's text nor an RPC's name.
bool startsWithAllHeaders(const std::vector<uint8_t> &payload);

} // namespace sim::tds
