// Framing: messages out of packets whatever the pieces the bytes come in, and packets out of messages.

#include "sim/tds/Packet.h"
#include "sim/tds/ProtocolError.h"

#include <gtest/gtest.h>

using namespace sim::tds;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes packet(uint8_t type, uint8_t status, const Bytes &body)
{
    const size_t length = body.size() + 8;
    Bytes b = {type, status, uint8_t(length >> 8), uint8_t(length), 0, 0, 1, 0};
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

std::vector<Message> readAll(PacketReader &reader)
{
    std::vector<Message> out;
    Message m;
    while (reader.next(m))
        out.push_back(m);
    return out;
}

} // namespace

TEST(PacketReader, JoinsPacketsOfAMessageFedByteByByte)
{
    Bytes stream = packet(0x01, 0x00, {1, 2, 3});
    const Bytes last = packet(0x01, 0x01, {4, 5});
    const Bytes other = packet(0x06, 0x01, {});
    stream.insert(stream.end(), last.begin(), last.end());
    stream.insert(stream.end(), other.begin(), other.end());

    PacketReader reader;
    std::vector<Message> got;
    for (uint8_t b : stream) {
        reader.feed(&b, 1);
        for (auto &m : readAll(reader))
            got.push_back(m);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, PacketType::SqlBatch);
    EXPECT_EQ(got[0].payload, (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(got[1].type, PacketType::Attention);
    EXPECT_TRUE(got[1].payload.empty());
    EXPECT_FALSE(reader.hasPartialMessage());
}

TEST(PacketReader, HalfAPacketWaitsForTheRest)
{
    const Bytes p = packet(0x12, 0x01, {9, 9, 9, 9});
    PacketReader reader;
    reader.feed(p.data(), 5);
    EXPECT_TRUE(readAll(reader).empty());
    EXPECT_TRUE(reader.hasPartialMessage());
    reader.feed(p.data() + 5, p.size() - 5);
    EXPECT_EQ(readAll(reader).size(), 1u);
}

TEST(PacketReader, MessageMarkedIgnoreIsDropped)
{
    Bytes s = packet(0x01, 0x00, {1});
    const Bytes end = packet(0x01, 0x03, {2}); // END OF MESSAGE | IGNORE
    s.insert(s.end(), end.begin(), end.end());
    PacketReader reader;
    reader.feed(s.data(), s.size());
    EXPECT_TRUE(readAll(reader).empty());
}

TEST(PacketReader, AttentionCutsAPartialRequestShort)
{
    Bytes s = packet(0x01, 0x00, {1, 2});
    const Bytes attn = packet(0x06, 0x01, {});
    s.insert(s.end(), attn.begin(), attn.end());
    PacketReader reader;
    reader.feed(s.data(), s.size());
    const auto got = readAll(reader);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, PacketType::Attention);
}

TEST(PacketReader, MalformedInputIsAProtocolError)
{
    struct Case
    {
        const char *what;
        Bytes bytes;
    };
    Bytes big(40000, 0);
    big[0] = 0x01;
    big[2] = 0x9C; // length 40000: beyond 32767
    big[3] = 0x40;
    Bytes mixed = packet(0x01, 0x00, {1});
    const Bytes rpc = packet(0x03, 0x01, {1});
    mixed.insert(mixed.end(), rpc.begin(), rpc.end());
    const Case cases[] = {
        {"unknown type", packet(0x77, 0x01, {})},
        {"a server's own response type", packet(0x04, 0x01, {})},
        {"TLS record instead of a packet", Bytes{0x16, 0x03, 0x01, 0x00, 0xA5, 0x01, 0x00, 0x00}},
        {"length shorter than the header", Bytes{0x01, 0x01, 0x00, 0x04, 0, 0, 0, 0}},
        {"length beyond the packet size", big},
        {"type changes within a message", mixed},
    };
    for (const Case &c : cases) {
        PacketReader reader;
        EXPECT_THROW(reader.feed(c.bytes.data(), c.bytes.size()), ProtocolError) << c.what;
    }
}

TEST(PacketReader, RequestLongerThanTheCapIsRefused)
{
    PacketReader reader(MaxPacketSize, 1000);
    const Bytes p = packet(0x01, 0x00, Bytes(600, 'x'));
    reader.feed(p.data(), p.size());
    EXPECT_THROW(reader.feed(p.data(), p.size()), ProtocolError);
}

TEST(PacketWriter, SplitsAtThePacketSizeAndMarksOnlyTheLast)
{
    PacketWriter writer(512);
    Bytes payload(1200);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i);
    Bytes out;
    // In uneven pieces, as a response is made.
    writer.append(payload.data(), 100, out);
    writer.append(payload.data() + 100, 1000, out);
    writer.append(payload.data() + 1100, 100, out);
    writer.finish(out);

    // 1200 bytes in 504-byte bodies: 504 + 504 + 192.
    ASSERT_EQ(out.size(), 1200u + 3 * 8);
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(out[512 + 1], 0x00);
    EXPECT_EQ(out[1024 + 1], 0x01);
    EXPECT_EQ(out[2] << 8 | out[3], 512);
    EXPECT_EQ(out[1024 + 2] << 8 | out[1024 + 3], 200);
    // The reader takes the packets back whole (as a client's stream would be, with a client type).
    for (size_t at = 0; at < out.size(); at += size_t(out[at + 2] << 8 | out[at + 3]))
        out[at] = 0x01;
    PacketReader back;
    back.feed(out.data(), out.size());
    Message m;
    ASSERT_TRUE(back.next(m));
    EXPECT_EQ(m.payload, payload);
}

TEST(PacketWriter, EmptyMessageIsOnePacket)
{
    const Bytes out = framePackets({}, PacketType::TabularResult);
    EXPECT_EQ(out, (Bytes{0x04, 0x01, 0x00, 0x08, 0x00, 0x00, 0x01, 0x00}));
}

// The server sends a long response from two token buffers in turn, a header beside each packet's parts of
// it, in chunks that end anywhere: the bytes on the wire must be those of append, chunk by chunk,
// then finish (or flush for a response cut short).
TEST(PacketWriter, FramingInPlaceGivesTheBytesOfAppend)
{
    struct Case
    {
        std::vector<size_t> chunks; // the response's bytes as they are made
        PacketWriter::Ending last;
    };
    // Every chunk but the last is longer than a packet's payload (504 bytes here), as the server
    // makes them: what a chunk keeps back then lies in that chunk.
    const std::vector<Case> cases = {
        {{0}, PacketWriter::Ending::Finish},              // an empty message: one empty last packet
        {{1}, PacketWriter::Ending::Finish},
        {{504}, PacketWriter::Ending::Finish},            // exactly one packet's payload
        {{505}, PacketWriter::Ending::Finish},
        {{505, 0}, PacketWriter::Ending::Finish},         // the end alone in the last call
        {{1008, 0}, PacketWriter::Ending::Finish},        // a full packet waits for what follows
        {{1008, 504}, PacketWriter::Ending::Finish},
        {{600, 505, 1}, PacketWriter::Ending::Finish},    // packets across two buffers
        {{3000, 700, 1008, 7}, PacketWriter::Ending::Finish},
        {{1008, 0}, PacketWriter::Ending::Flush},         // cut on a packet boundary
        {{1009, 20}, PacketWriter::Ending::Flush},
        {{0}, PacketWriter::Ending::Flush},               // cut before anything: nothing goes
    };
    for (const Case &c : cases) {
        size_t total = 0;
        for (size_t n : c.chunks)
            total += n;
        Bytes payload(total);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = uint8_t(i * 7 + 3);

        PacketWriter copying(512), inPlace(512);
        Bytes expected, wire;
        // Two buffers in turn, as the server keeps them: what a call keeps back stays where it is
        // and comes again as the carried bytes of the next.
        Bytes buffers[2];
        size_t turn = 0, carryAt = 0, at = 0;
        for (size_t k = 0; k < c.chunks.size(); ++k) {
            const bool end = k + 1 == c.chunks.size();
            const size_t n = c.chunks[k];
            copying.append(payload.data() + at, n, expected);
            const Bytes &last = buffers[turn];
            const uint8_t *carried = last.data() + carryAt;
            const size_t carriedSize = last.size() - carryAt;
            turn ^= 1;
            Bytes &fresh = buffers[turn];
            fresh.assign(payload.begin() + std::ptrdiff_t(at), payload.begin() + std::ptrdiff_t(at + n));
            at += n;
            Bytes headers;
            std::vector<PacketWriter::Piece> pieces;
            const auto ending = end ? c.last : PacketWriter::Ending::More;
            const size_t framed = inPlace.frame(carried, carriedSize, fresh.data(), fresh.size(), ending, headers, pieces);
            for (const auto &p : pieces) {
                wire.insert(wire.end(), headers.begin() + std::ptrdiff_t(p.header),
                            headers.begin() + std::ptrdiff_t(p.header + PacketHeaderSize));
                wire.insert(wire.end(), p.carried, p.carried + p.carriedSize);
                wire.insert(wire.end(), p.data, p.data + p.size);
            }
            const size_t keptBack = carriedSize + fresh.size() - framed;
            if (!end)
                ASSERT_LE(keptBack, fresh.size()) << "kept back beyond the new bytes";
            else
                EXPECT_EQ(keptBack, 0u);
            carryAt = fresh.size() - keptBack;
        }
        if (c.last == PacketWriter::Ending::Finish)
            copying.finish(expected);
        else
            copying.flush(expected);
        EXPECT_EQ(wire, expected) << "message of " << total << " bytes in " << c.chunks.size() << " chunks";
    }
}
