#pragma once

// Transaction manager requests (packet type 14, MS-TDS 2.2.6.9): ALL_HEADERS, the request type,
// and its payload.

#include "sim/engine/Engine.h"

#include <cstdint>
#include <vector>

namespace sim::tds {

// Throws ProtocolError on a malformed request. A request type the protocol does not define comes
// back as it is, for the engine to refuse.
TransactionRequest parseTransactionRequest(const std::vector<uint8_t> &payload, uint32_t tdsVersion);

} // namespace sim::tds
