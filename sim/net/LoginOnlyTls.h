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
    // What it holds in memory (the channel aside): at most a record not yet whole and the part of
    // a packet not yet whole, however long the login.
    size_t heldBytes() const { return m_pending.capacity() + m_plain.capacity(); }

private:
    void notePackets();

    TlsChannel &m_tls;
    bool m_done = false;
    std::vector<uint8_t> m_pending; // a record not yet whole
    std::vector<uint8_t> m_plain;   // clear text from the records, from the first packet not yet whole
    bool m_seenPlain = false;       // any clear text came inside TLS
};

} // namespace sim::net
