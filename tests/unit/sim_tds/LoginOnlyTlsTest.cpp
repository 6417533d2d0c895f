// What arrives after the handshake when only the login is encrypted, read without a socket: the
// server's channel and a client's OpenSSL over memory, the records handed across by hand.

#include "tests/support/TestCertificates.h"

#include "sim/net/LoginOnlyTls.h"
#include "sim/net/TlsChannel.h"
#include "sim/tds/Packet.h"

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using Bytes = std::vector<uint8_t>;

namespace {

// A client's end of a TLS connection whose other end is a server channel in the same thread.
class MemoryClient
{
public:
    MemoryClient()
    {
        m_ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_NONE, nullptr);
        m_ssl = SSL_new(m_ctx);
        m_in = BIO_new(BIO_s_mem());
        m_out = BIO_new(BIO_s_mem());
        BIO_set_mem_eof_return(m_in, -1);
        SSL_set_bio(m_ssl, m_in, m_out);
        SSL_set_connect_state(m_ssl);
    }
    ~MemoryClient()
    {
        SSL_free(m_ssl);
        SSL_CTX_free(m_ctx);
    }
    MemoryClient(const MemoryClient &) = delete;
    MemoryClient &operator=(const MemoryClient &) = delete;

    bool handshakeWith(sim::net::TlsChannel &server)
    {
        for (int round = 0; round < 10; ++round) {
            const int r = SSL_do_handshake(m_ssl);
            Bytes reply;
            const Bytes flight = drain();
            const bool done = server.handshake(flight.data(), flight.size(), reply);
            BIO_write(m_in, reply.data(), int(reply.size()));
            if (r == 1 && done)
                return true;
            if (done)
                return SSL_do_handshake(m_ssl) == 1;
        }
        return false;
    }
    Bytes seal(const Bytes &plain)
    {
        SSL_write(m_ssl, plain.data(), int(plain.size()));
        return drain();
    }

private:
    Bytes drain()
    {
        Bytes out;
        uint8_t buffer[16384];
        int n;
        while ((n = BIO_read(m_out, buffer, int(sizeof buffer))) > 0)
            out.insert(out.end(), buffer, buffer + n);
        return out;
    }

    SSL_CTX *m_ctx = nullptr;
    SSL *m_ssl = nullptr;
    BIO *m_in = nullptr;
    BIO *m_out = nullptr;
};

} // namespace

TEST(LoginOnlyTls, AnUnfinishedLoginIsHeldOnlyByThePacketReaderHoweverLong)
{
    const auto &certificates = testsupport::TestCertificates::get();
    ASSERT_TRUE(certificates.ok());
    sim::net::TlsContext context(certificates.file("server.pem"), certificates.file("server.key"));
    sim::net::TlsChannel channel(context);
    MemoryClient client;
    ASSERT_TRUE(client.handshakeWith(channel));

    // Four megabytes of LOGIN7 packets, none with END OF MESSAGE, sealed packet by packet.
    Bytes packet(4096, 'x');
    const uint8_t header[] = {0x10, 0x00, 0x10, 0x00, 0, 0, 1, 0}; // LOGIN7, not the last, 4,096 bytes
    std::copy(std::begin(header), std::end(header), packet.begin());
    sim::net::LoginOnlyTls login(channel);
    Bytes clear;
    size_t mostHeld = 0;
    for (int i = 0; i < 1024; ++i) {
        const Bytes records = client.seal(packet);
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
    const Bytes last = client.seal(packet);
    login.feed(last.data(), last.size(), clear);
    EXPECT_TRUE(login.done());
}
