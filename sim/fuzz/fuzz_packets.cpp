// The packet reader and everything a session reads out of its messages, fed arbitrary bytes in
// arbitrary pieces: only ProtocolError may come out.

#include "sim/tds/Login7.h"
#include "sim/tds/Packet.h"
#include "sim/tds/Prelogin.h"
#include "sim/tds/ProtocolError.h"
#include "sim/tds/RpcRequest.h"
#include "sim/tds/SqlBatch.h"
#include "sim/tds/TdsVersion.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the piece size, so that partial reads are covered too.
    const size_t piece = size_t(data[0] % 64) + 1;
    ++data;
    --size;
    sim::tds::PacketReader reader(sim::tds::MaxPacketSize, 1 << 16);
    try {
        for (size_t at = 0; at < size; at += piece) {
            reader.feed(data + at, std::min(piece, size - at));
            sim::tds::Message m;
            while (reader.next(m)) {
                try {
                    switch (m.type) {
                    case sim::tds::PacketType::Prelogin:
                        sim::tds::parsePrelogin(m.payload);
                        break;
                    case sim::tds::PacketType::Login7:
                        sim::tds::parseLogin7(m.payload);
                        break;
                    case sim::tds::PacketType::Rpc:
                        sim::tds::parseRpcRequest(m.payload, sim::tds::TdsVersion::V7_4);
                        sim::tds::parseRpcRequest(m.payload, sim::tds::TdsVersion::V7_1);
                        break;
                    case sim::tds::PacketType::SqlBatch:
                        sim::tds::parseSqlBatch(m.payload, sim::tds::TdsVersion::V7_4);
                        sim::tds::parseSqlBatch(m.payload, sim::tds::TdsVersion::V7_1);
                        break;
                    default:
                        break;
                    }
                } catch (const sim::tds::ProtocolError &) {
                }
            }
        }
    } catch (const sim::tds::ProtocolError &) {
    }
    return 0;
}
