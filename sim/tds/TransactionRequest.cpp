#include "sim/tds/TransactionRequest.h"

#include "sim/tds/Bytes.h"
#include "sim/tds/SqlBatch.h"
#include "sim/tds/TdsVersion.h"

namespace sim::tds {

namespace {

// B_VARBYTE names: a byte count, then UTF-16 (an empty name is one byte, 0).
std::u16string name(ByteReader &r, const char *what)
{
    const uint8_t bytes = r.u8(what);
    if (bytes % 2)
        throw ProtocolError(std::string(what) + " with an odd number of bytes");
    return r.utf16(bytes / 2u, what);
}

} // namespace

TransactionRequest parseTransactionRequest(const std::vector<uint8_t> &payload, uint32_t tdsVersion)
{
    const size_t start = hasAllHeaders(tdsVersion) || startsWithAllHeaders(payload) ? allHeadersLength(payload) : 0;
    ByteReader r(payload.data() + start, payload.size() - start);
    TransactionRequest t;
    t.kind = r.u16le("transaction request type");
    switch (t.kind) {
    case TransactionRequest::Begin:
        t.isolation = r.u8("isolation level");
        t.name = name(r, "transaction name");
        break;
    case TransactionRequest::Commit:
    case TransactionRequest::Rollback:
        t.name = name(r, "transaction name");
        t.beginAfter = r.u8("transaction flags") & 0x01; // fBeginXact
        if (t.beginAfter) {
            t.newIsolation = r.u8("isolation level");
            t.newName = name(r, "transaction name");
        }
        break;
    case TransactionRequest::Save:
        t.name = name(r, "savepoint name");
        break;
    default:
        // TM_GET_DTC_ADDRESS and TM_PROPAGATE_XACT carry a US_VARBYTE, TM_PROMOTE_XACT nothing:
        // the engine refuses them without reading it.
        break;
    }
    return t;
}

} // namespace sim::tds
