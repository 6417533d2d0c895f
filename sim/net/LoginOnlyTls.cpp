#include "sim/net/LoginOnlyTls.h"

namespace sim::net {

namespace {

constexpr size_t RecordHeader = 5;
// RFC 5246: a record's payload is at most 2^14 bytes plus 2048 of expansion.
constexpr size_t MaxRecordPayload = 16384 + 2048;

bool isRecordType(uint8_t b)
{
    return b >= 20 && b <= 23; // change_cipher_spec, alert, handshake, application_data
}

} // namespace

void LoginOnlyTls::feed(const uint8_t *data, size_t size, std::vector<uint8_t> &out)
{
    if (m_done) {
        out.insert(out.end(), data, data + size);
        return;
    }
    m_pending.insert(m_pending.end(), data, data + size);
    size_t at = 0;
    while (!m_done && at < m_pending.size()) {
        if (!isRecordType(m_pending[at])) {
            // The client goes on in clear: the rest of the login, or what follows it; but the
            // login must have begun inside TLS.
            if (!m_seenPlain)
                throw TlsError("the login came in clear after the TLS handshake");
            m_done = true;
            break;
        }
        if (m_pending.size() - at < RecordHeader)
            break;
        const size_t length = size_t(m_pending[at + 3]) << 8 | m_pending[at + 4];
        if (length > MaxRecordPayload)
            throw TlsError("a TLS record longer than TLS allows");
        if (m_pending.size() - at < RecordHeader + length)
            break;
        const size_t before = m_plain.size();
        if (!m_tls.decrypt(m_pending.data() + at, RecordHeader + length, m_plain))
            throw TlsError("the client closed TLS in the middle of the login");
        at += RecordHeader + length;
        out.insert(out.end(), m_plain.begin() + long(before), m_plain.end());
        m_seenPlain = m_seenPlain || m_plain.size() > before;
        notePackets();
    }
    if (m_done) {
        out.insert(out.end(), m_pending.begin() + long(at), m_pending.end());
        m_pending.clear();
    } else {
        m_pending.erase(m_pending.begin(), m_pending.begin() + long(at));
    }
}

void LoginOnlyTls::notePackets()
{
    // Packet by packet through what the records held: the one with END OF MESSAGE ends the login.
    // The packets seen whole are dropped; the reader has their bytes.
    size_t scan = 0;
    while (!m_done && scan + 8 <= m_plain.size()) {
        const size_t length = size_t(m_plain[scan + 2]) << 8 | m_plain[scan + 3];
        if (length < 8 || scan + length > m_plain.size())
            break; // a bad length is the packet reader's to refuse
        m_done = m_plain[scan + 1] & 0x01;
        scan += length;
    }
    m_plain.erase(m_plain.begin(), m_plain.begin() + long(scan));
}

} // namespace sim::net
