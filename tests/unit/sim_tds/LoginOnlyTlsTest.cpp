// What arrives after the handshake when only the login is encrypted, read without a socket: the
// server's channel and a client's OpenSSL over memory, the records handed across by hand.

#include "TlsClientEnd.h"

#include "tests/support/TestCertificates.h"

#include "sim/net/LoginOnlyTls.h"
#include "sim/net/TlsChannel.h"
#include "sim/tds/Packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using Bytes = std::vector<uint8_t>;

namespace {

// The records between a client's end and the server's channel, handed across in this thread.
bool handshake(simtest::TlsClientEnd &client, sim::net::TlsChannel &server)
{
    for (int round = 0; round < 10; ++round) {
        const int r = SSL_do_handshake(client.ssl());
        Bytes reply;
        const Bytes flight = client.drain();
        const bool done = server.handshake(flight.data(), flight.size(), reply);
        client.feed(reply);
        if (done)
            return r == 1 || SSL_do_handshake(client.ssl()) == 1;
    }
    return false;
}

Bytes seal(simtest::TlsClientEnd &client, const Bytes &plain)
{
    SSL_write(client.ssl(), plain.data(), int(plain.size()));
    return client.drain();
}

} // namespace

TEST(LoginOnlyTls, AnUnfinishedLoginIsHeldOnlyByThePacketReaderHoweverLong)
{
    const auto &certificates = testsupport::TestCertificates::get();
    ASSERT_TRUE(certificates.ok());
    sim::net::TlsContext context(certificates.file("server.pem"), certificates.file("server.key"));
    sim::net::TlsChannel channel(context);
    simtest::TlsClientEnd client;
    ASSERT_TRUE(handshake(client, channel));

    // Four megabytes of LOGIN7 packets, none with END OF MESSAGE, sealed packet by packet.
    Bytes packet(4096, 'x');
    const uint8_t header[] = {0x10, 0x00, 0x10, 0x00, 0, 0, 1, 0}; // LOGIN7, not the last, 4,096 bytes
    std::copy(std::begin(header), std::end(header), packet.begin());
    sim::net::LoginOnlyTls login(channel);
    Bytes clear;
    size_t mostHeld = 0;
    for (int i = 0; i < 1024; ++i) {
        const Bytes records = seal(client, packet);
        // In the pieces a socket may deliver them in: a record cut in two.
        const size_t cut = records.size() / 3;
        login.feed(records.data(), cut, clear);
        login.feed(records.data() + cut, records.size() - cut, clear);
        mostHeld = std::max(mostHeld, login.heldBytes());
    }
    EXPECT_FALSE(login.done());
    EXPECT_EQ(clear.size(), 1024 * packet.size());
    EXPECT_TRUE(std::equal(packet.begin(), packet.end(), clear.end() - long(packet.size())));
    // What it keeps of its own: a record and a packet, not the login.
    EXPECT_LT(mostHeld, 64u * 1024) << mostHeld;

    // The packet with END OF MESSAGE ends it; what follows comes in clear.
    packet[1] = 0x01;
    const Bytes last = seal(client, packet);
    login.feed(last.data(), last.size(), clear);
    EXPECT_TRUE(login.done());
}
