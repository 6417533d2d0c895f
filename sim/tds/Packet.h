#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace sim::tds {

enum class PacketType : uint8_t {
    SqlBatch = 0x01,
    PreTds7Login = 0x02,
    Rpc = 0x03,
    TabularResult = 0x04,
    Attention = 0x06,
    BulkLoad = 0x07,
    FederatedAuthToken = 0x08,
    TransactionManager = 0x0E,
    Login7 = 0x10,
    Sspi = 0x11,
    Prelogin = 0x12,
};

namespace PacketStatus {
constexpr uint8_t EndOfMessage = 0x01;
constexpr uint8_t Ignore = 0x02;
constexpr uint8_t ResetConnection = 0x08;
constexpr uint8_t ResetConnectionSkipTran = 0x10;
}

constexpr size_t PacketHeaderSize = 8;
// The largest packet size a server accepts; a client's packets must not be longer.
constexpr size_t MaxPacketSize = 32767;
constexpr size_t DefaultPacketSize = 4096;
// A simulated server never needs longer requests; longer ones are refused rather than buffered.
constexpr size_t MaxMessageSize = 8u << 20;

bool isKnownClientPacketType(uint8_t type);

// One request: the payloads of its packets joined, up to the packet with END OF MESSAGE.
struct Message
{
    PacketType type = PacketType::SqlBatch;
    uint8_t status = 0; // status of the last packet
    std::vector<uint8_t> payload;
};

// Splits the byte stream of a connection into messages, whatever the pieces in which the bytes
// arrive. Throws ProtocolError on a malformed header, an unknown type, a packet longer than
// allowed or a message that grows past MaxMessageSize.
class PacketReader
{
public:
    explicit PacketReader(size_t maxPacketSize = MaxPacketSize, size_t maxMessageSize = MaxMessageSize);

    void feed(const uint8_t *data, size_t size);
    // Takes the next complete message, if any.
    bool next(Message &message);
    bool hasPartialMessage() const { return m_inMessage || m_buffer.size() > m_offset; }
    // The memory the reader holds for what has not been taken yet.
    size_t bufferedBytes() const
    {
        size_t n = m_buffer.capacity() + m_current.payload.capacity();
        for (const Message &m : m_ready)
            n += m.payload.capacity();
        return n;
    }

private:
    void parse();

    size_t m_maxPacketSize;
    size_t m_maxMessageSize;
    std::vector<uint8_t> m_buffer;
    size_t m_offset = 0;
    bool m_inMessage = false;
    Message m_current;
    std::deque<Message> m_ready;
};

// Frames a response (token bytes) into packets of the negotiated size; only the last packet of a
// message carries END OF MESSAGE.
class PacketWriter
{
public:
    explicit PacketWriter(size_t packetSize = DefaultPacketSize, PacketType type = PacketType::TabularResult);

    void setPacketSize(size_t packetSize);
    size_t packetSize() const { return m_packetSize; }
    void setType(PacketType type) { m_type = type; }

    // Adds message bytes; every packet that is full goes to out.
    void append(const uint8_t *data, size_t size, std::vector<uint8_t> &out);
    void append(const std::vector<uint8_t> &data, std::vector<uint8_t> &out) { append(data.data(), data.size(), out); }
    // Ends the message: what is left goes out as its last packet, with END OF MESSAGE.
    void finish(std::vector<uint8_t> &out);
    // Sends what is held as a packet that does not end the message (a response cut short).
    void flush(std::vector<uint8_t> &out);
    // How a call of frame ends the bytes it is given.
    enum class Ending {
        More,   // the message goes on: the last part of a packet's size waits for more bytes
        Finish, // the message ends here: its last packet carries END OF MESSAGE
        Flush,  // the message is cut short: what is left goes as a packet without it
    };
    // Where one packet is: its header in the headers buffer, its bytes in the caller's, in up to
    // two parts (the end of the bytes given before, then the start of the new ones).
    struct Piece
    {
        size_t header;           // offset of its 8 header bytes in headers
        const uint8_t *carried;  // its part of the carried bytes
        size_t carriedSize;
        const uint8_t *data;     // its part of data
        size_t size;
    };
    // The packets of carried then data as append with finish or flush would make them, byte for
    // byte, but without copying a byte: each packet's header is appended to headers and the
    // packet named in pieces. Returns how much of carried and data together the packets take;
    // with More, the rest (at most a packet's payload) is the caller's to give again as the
    // carried bytes of the next call, and data must be longer than a packet's payload, so that
    // the rest lies in data. Nothing may be pending from append.
    size_t frame(const uint8_t *carried, size_t carriedSize, const uint8_t *data, size_t size, Ending ending,
                 std::vector<uint8_t> &headers, std::vector<Piece> &pieces);
    // The bytes held for the next packet (not yet out).
    size_t pending() const { return m_pending.size(); }
    // Drops what is held (a response cut short).
    void discard() { m_pending.clear(); }

private:
    void emit(const uint8_t *data, size_t size, bool last, std::vector<uint8_t> &out);
    void header(size_t size, bool last, std::vector<uint8_t> &out);

    size_t m_packetSize;
    PacketType m_type;
    uint8_t m_packetId = 1;
    std::vector<uint8_t> m_pending;
};

// A whole message in one call, for short responses.
std::vector<uint8_t> framePackets(const std::vector<uint8_t> &payload, PacketType type,
                                  size_t packetSize = DefaultPacketSize);

} // namespace sim::tds
