#pragma once

// The client side of TDS over TLS, for the tests: OpenSSL over memory, the handshake wrapped in
// PRELOGIN packets as a TDS 7.x client sends it, then records on the bare socket.

#include "RawClient.h"
#include "TlsClientEnd.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

class TlsClient
{
public:
    // With a CA file the server's certificate must chain to it and name "localhost".
    explicit TlsClient(RawClient &raw, const std::string &caFile = {}) : m_raw(raw), m_end(caFile), m_ssl(m_end.ssl()) {}

    // The handshake, flight by flight, each inside one PRELOGIN message; false when it fails.
    bool handshake()
    {
        for (int round = 0; round < 10; ++round) {
            const int r = SSL_do_handshake(m_ssl);
            const auto flight = drain();
            if (!flight.empty())
                m_raw.send(sim::tds::PacketType::Prelogin, flight);
            if (r == 1)
                return true;
            if (SSL_get_error(m_ssl, r) != SSL_ERROR_WANT_READ)
                return false;
            const auto answer = m_raw.receive();
            if (!answer || answer->type != sim::tds::PacketType::Prelogin)
                return false;
            m_end.feed(answer->payload);
        }
        return false;
    }
    // The first ClientHello only, for a client that stops half way.
    std::vector<uint8_t> clientHello()
    {
        SSL_do_handshake(m_ssl);
        return drain();
    }

    // A TDS message inside TLS records; what went on the wire is kept in wire.
    void send(sim::tds::PacketType type, const std::vector<uint8_t> &payload)
    {
        sendBytes(sim::tds::framePackets(payload, type));
    }
    // Any bytes inside TLS records.
    void sendBytes(const std::vector<uint8_t> &packets)
    {
        SSL_write(m_ssl, packets.data(), int(packets.size()));
        const auto records = drain();
        wire.insert(wire.end(), records.begin(), records.end());
        m_raw.sendRaw(records);
    }
    // The next whole TDS message out of the records the server sends.
    std::optional<sim::tds::Message> receive()
    {
        for (int round = 0; round < 1000; ++round) {
            if (auto m = takeMessage())
                return m;
            const auto bytes = m_raw.receiveRaw();
            if (bytes.empty())
                return std::nullopt;
            m_end.feed(bytes);
            uint8_t buffer[16384];
            int n;
            while ((n = SSL_read(m_ssl, buffer, int(sizeof buffer))) > 0)
                m_plain.insert(m_plain.end(), buffer, buffer + n);
        }
        return std::nullopt;
    }

    // Asks for a new handshake on the established session, as a client that renegotiates does,
    // and reads the server's answer: empty when none came within the timeout, else OpenSSL's
    // reason for the end of the attempt (the handshake is not expected to succeed here).
    std::string renegotiate(std::chrono::milliseconds timeout)
    {
        SSL_renegotiate(m_ssl);
        SSL_do_handshake(m_ssl);
        m_raw.sendRaw(drain());
        const auto answer = m_raw.receiveRaw(timeout);
        if (answer.empty())
            return {};
        firstAnswerByte = answer[0];
        m_end.feed(answer);
        ERR_clear_error();
        if (SSL_do_handshake(m_ssl) == 1)
            return "renegotiated";
        // The client's own alert goes back, as a client that gives up sends it.
        m_raw.sendRaw(drain());
        char reason[256];
        ERR_error_string_n(ERR_peek_error(), reason, sizeof reason);
        return reason;
    }

    std::vector<uint8_t> wire;
    uint8_t firstAnswerByte = 0;

private:
    std::vector<uint8_t> drain() { return m_end.drain(); }
    std::optional<sim::tds::Message> takeMessage()
    {
        sim::tds::Message m;
        size_t at = 0;
        while (at + 8 <= m_plain.size()) {
            const size_t length = size_t(m_plain[at + 2]) << 8 | m_plain[at + 3];
            if (length < 8 || at + length > m_plain.size())
                return std::nullopt;
            if (at == 0)
                m.type = sim::tds::PacketType(m_plain[0]);
            m.payload.insert(m.payload.end(), m_plain.begin() + long(at + 8), m_plain.begin() + long(at + length));
            const bool last = m_plain[at + 1] & 0x01;
            at += length;
            if (last) {
                m_plain.erase(m_plain.begin(), m_plain.begin() + long(at));
                return m;
            }
        }
        return std::nullopt;
    }

    RawClient &m_raw;
    TlsClientEnd m_end;
    SSL *m_ssl;
    std::vector<uint8_t> m_plain;
};

} // namespace simtest
