#include "sim/tds/SqlBatch.h"

#include "sim/tds/Bytes.h"
#include "sim/tds/TdsVersion.h"

namespace sim::tds {

size_t allHeadersLength(const std::vector<uint8_t> &payload)
{
    ByteReader r(payload);
    const uint32_t total = r.u32le("ALL_HEADERS");
    if (total < 4 || total > payload.size())
        throw ProtocolError("ALL_HEADERS length beyond the message");
    // Each header: its length (including itself, at least 6), its type, its data.
    while (r.position() < total) {
        const uint32_t length = r.u32le("ALL_HEADERS header");
        if (length < 6 || length > total - (r.position() - 4))
            throw ProtocolError("ALL_HEADERS header length beyond ALL_HEADERS");
        r.skip(length - 4, "ALL_HEADERS header");
    }
    return total;
}

// A client that asked for 7.2 or later but was answered 7.1 may keep sending ALL_HEADERS. Its
// first four bytes (a small little-endian length) cannot begin SQL text: the second character
// would be U+0000.
bool startsWithAllHeaders(const std::vector<uint8_t> &payload)
{
    if (payload.size() < 22 || payload[2] != 0 || payload[3] != 0)
        return false;
    try {
        allHeadersLength(payload);
        return true;
    } catch (const ProtocolError &) {
        return false;
    }
}

std::u16string parseSqlBatch(const std::vector<uint8_t> &payload, uint32_t tdsVersion)
{
    size_t start = 0;
    if (hasAllHeaders(tdsVersion) || startsWithAllHeaders(payload))
        start = allHeadersLength(payload);
    const size_t bytes = payload.size() - start;
    if (bytes % 2 != 0)
        throw ProtocolError("SQL batch text with an odd number of bytes");
    ByteReader r(payload.data() + start, bytes);
    return r.utf16(bytes / 2, "SQL batch");
}

} // namespace sim::tds
