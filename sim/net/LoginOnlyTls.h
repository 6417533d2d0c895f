#pragma once

#include "sim/net/TlsChannel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::net {

// What arrives after the handshake when only the login is to be encrypted. Clients do not agree on
// how much of a LOGIN7 that spans several packets goes inside TLS: FreeTDS encrypts the first
// packet and sends the rest in clear, others encrypt the whole message. Both are read: a TLS
// record and a TDS packet cannot be mistaken for each other at a boundary (record types 20 to 23,
// packet types up to 18), so each record is decrypted as it comes, until the login message is
// whole or the client goes on in clear. From then on every byte is clear.
class LoginOnlyTls
{
public:
    explicit LoginOnlyTls(TlsChannel &tls) : m_tls(tls) {}

    // Bytes from the socket; the TDS bytes they stand for are appended to out. Throws TlsError
    // on a record that does not decrypt, and on a login that does not begin inside TLS.
    void feed(const uint8_t *data, size_t size, std::vector<uint8_t> &out);
    bool done() const { return m_done; }

private:
    void notePackets();

    TlsChannel &m_tls;
    bool m_done = false;
    std::vector<uint8_t> m_pending; // a record not yet whole
    std::vector<uint8_t> m_plain;   // what the records held, scanned for the end of the login
    size_t m_scan = 0;
};

} // namespace sim::net
