#include "sim/tds/Packet.h"

#include "sim/tds/ProtocolError.h"

#include <algorithm>
#include <string>

namespace sim::tds {

bool isKnownClientPacketType(uint8_t type)
{
    switch (PacketType(type)) {
    case PacketType::SqlBatch:
    case PacketType::PreTds7Login:
    case PacketType::Rpc:
    case PacketType::Attention:
    case PacketType::BulkLoad:
    case PacketType::FederatedAuthToken:
    case PacketType::TransactionManager:
    case PacketType::Login7:
    case PacketType::Sspi:
    case PacketType::Prelogin:
        return true;
    case PacketType::TabularResult:
        break;
    }
    return false;
}

PacketReader::PacketReader(size_t maxPacketSize, size_t maxMessageSize)
    : m_maxPacketSize(maxPacketSize), m_maxMessageSize(maxMessageSize)
{
}

void PacketReader::feed(const uint8_t *data, size_t size)
{
    if (m_offset > 0 && m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    m_buffer.insert(m_buffer.end(), data, data + size);
    parse();
    // Keep the buffer short: drop what has been consumed once it is most of it.
    if (m_offset > 0 && m_offset * 2 >= m_buffer.size()) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(m_offset));
        m_offset = 0;
    }
}

void PacketReader::parse()
{
    while (m_buffer.size() - m_offset >= PacketHeaderSize) {
        const uint8_t *h = m_buffer.data() + m_offset;
        const uint8_t type = h[0];
        const uint8_t status = h[1];
        const size_t length = size_t(h[2]) << 8 | h[3];
        if (!isKnownClientPacketType(type))
            throw ProtocolError("unknown packet type " + std::to_string(type));
        if (length < PacketHeaderSize)
            throw ProtocolError("packet length " + std::to_string(length) + " shorter than its header");
        if (length > m_maxPacketSize)
            throw ProtocolError("packet length " + std::to_string(length) + " beyond the packet size "
                                + std::to_string(m_maxPacketSize));
        if (m_inMessage && PacketType(type) != m_current.type && PacketType(type) != PacketType::Attention)
            throw ProtocolError("packet type changes within a message");
        if (m_buffer.size() - m_offset < length)
            return;

        const uint8_t *body = h + PacketHeaderSize;
        const size_t bodySize = length - PacketHeaderSize;
        m_offset += length;

        if (PacketType(type) == PacketType::Attention && m_inMessage) {
            // An attention may cut a request short: the partial request is dropped.
            m_inMessage = false;
            m_current = Message();
        }
        if (!m_inMessage) {
            m_current = Message();
            m_current.type = PacketType(type);
            m_inMessage = true;
        }
        if (m_current.payload.size() + bodySize > m_maxMessageSize)
            throw ProtocolError("request longer than " + std::to_string(m_maxMessageSize) + " bytes");
        // Grown by doubling, but never past the longest message allowed: an unfinished request holds
        // at most that much.
        const size_t needed = m_current.payload.size() + bodySize;
        if (needed > m_current.payload.capacity())
            m_current.payload.reserve(std::min(std::max(needed, 2 * m_current.payload.capacity()), m_maxMessageSize));
        m_current.payload.insert(m_current.payload.end(), body, body + bodySize);
        m_current.status = status;
        if (status & PacketStatus::EndOfMessage) {
            m_inMessage = false;
            if (!(status & PacketStatus::Ignore))
                m_ready.push_back(std::move(m_current));
            m_current = Message();
        }
    }
}

bool PacketReader::next(Message &message)
{
    if (m_ready.empty())
        return false;
    message = std::move(m_ready.front());
    m_ready.pop_front();
    return true;
}

PacketWriter::PacketWriter(size_t packetSize, PacketType type) : m_type(type)
{
    setPacketSize(packetSize);
}

void PacketWriter::setPacketSize(size_t packetSize)
{
    if (packetSize < 512)
        packetSize = 512;
    if (packetSize > MaxPacketSize)
        packetSize = MaxPacketSize;
    m_packetSize = packetSize;
}

void PacketWriter::append(const uint8_t *data, size_t size, std::vector<uint8_t> &out)
{
    const size_t room = m_packetSize - PacketHeaderSize;
    while (size > 0) {
        // Packets leave straight from the input when nothing is held, without a copy.
        if (m_pending.empty() && size > room) {
            emit(data, room, false, out);
            data += room;
            size -= room;
            continue;
        }
        const size_t take = std::min(size, room - m_pending.size());
        m_pending.insert(m_pending.end(), data, data + take);
        data += take;
        size -= take;
        // A full packet waits until more bytes come: the last packet must carry END OF MESSAGE.
        if (m_pending.size() == room && size > 0) {
            emit(m_pending.data(), m_pending.size(), false, out);
            m_pending.clear();
        }
    }
}

void PacketWriter::finish(std::vector<uint8_t> &out)
{
    emit(m_pending.data(), m_pending.size(), true, out);
    m_pending.clear();
}

void PacketWriter::flush(std::vector<uint8_t> &out)
{
    if (m_pending.empty())
        return;
    emit(m_pending.data(), m_pending.size(), false, out);
    m_pending.clear();
}

size_t PacketWriter::frame(const uint8_t *carried, size_t carriedSize, const uint8_t *data, size_t size,
                           Ending ending, std::vector<uint8_t> &headers, std::vector<Piece> &pieces)
{
    const size_t room = m_packetSize - PacketHeaderSize;
    const size_t total = carriedSize + size;
    // The packet of bytes [from, to) of carried and data together.
    auto piece = [&](size_t from, size_t to, bool last) {
        Piece p{headers.size(), nullptr, 0, nullptr, 0};
        if (from < carriedSize) {
            p.carried = carried + from;
            p.carriedSize = std::min(to, carriedSize) - from;
        }
        if (to > carriedSize) {
            const size_t at = std::max(from, carriedSize) - carriedSize;
            p.data = data + at;
            p.size = to - carriedSize - at;
        }
        pieces.push_back(p);
        header(to - from, last, headers);
    };
    size_t taken = 0;
    // A full packet waits while nothing follows it, as in append: the last one must carry END
    // OF MESSAGE.
    while (total - taken > room) {
        piece(taken, taken + room, false);
        taken += room;
    }
    if (ending == Ending::More || (ending == Ending::Flush && total == taken))
        return taken;
    piece(taken, total, ending == Ending::Finish);
    return total;
}

void PacketWriter::emit(const uint8_t *data, size_t size, bool last, std::vector<uint8_t> &out)
{
    header(size, last, out);
    out.insert(out.end(), data, data + size);
}

void PacketWriter::header(size_t size, bool last, std::vector<uint8_t> &out)
{
    const size_t length = size + PacketHeaderSize;
    out.push_back(uint8_t(m_type));
    out.push_back(last ? PacketStatus::EndOfMessage : 0);
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(length));
    out.push_back(0); // SPID: 0, clients ignore it
    out.push_back(0);
    out.push_back(m_packetId++);
    out.push_back(0); // window, unused
}

std::vector<uint8_t> framePackets(const std::vector<uint8_t> &payload, PacketType type, size_t packetSize)
{
    PacketWriter writer(packetSize, type);
    std::vector<uint8_t> out;
    writer.append(payload, out);
    writer.finish(out);
    return out;
}

} // namespace sim::tds
