#pragma once

#include <cstdint>
#include <optional>

namespace sim::tds {

// What the server is set to do about encryption.
enum class EncryptionSetting {
    NotSupported, // no certificate: the answer of a server without TLS
    Off,          // SQL Server's default: the login is always encrypted, the session when the client asks
    On,           // the whole session whenever the client can encrypt; clients that cannot stay in clear
    Required,     // SQL Server's "Force Encryption": a client that cannot encrypt is refused
};

// What travels inside TLS once the PRELOGIN exchange is over.
enum class Protection {
    None,      // nothing: no handshake follows
    LoginOnly, // the LOGIN7 message, then clear text again
    Session,   // everything, in both directions, to the end of the connection
};

struct EncryptionDecision
{
    uint8_t answer = 0;                     // the ENCRYPTION byte of the server's PRELOGIN answer
    Protection protection = Protection::None;
    bool refuse = false;                    // answer, then close: the two sides cannot agree
    bool unreadable = false;                // no answer: the PRELOGIN is not one the server can take
};

// The ENCRYPTION negotiation of MS-TDS 2.2.6.5 from the server's side. clientValue is the client's
// ENCRYPTION byte, absent when its PRELOGIN had none (taken as ENCRYPT_OFF, as the protocol's
// default). The two low bits name the level. ENCRYPT_EXT (0x20) is a reserved bit that SQL Server
// ignores (MS-TDS appendix A, note 36), and so does this server. ENCRYPT_CLIENT_CERT (0x80) asks to
// log in with a client certificate, which neither generation simulated here takes (SQL Server 2000
// does not know the value; later generations use it on Linux only, note 37); a value with it, or
// with any bit the protocol does not define (0x04, 0x08, 0x10, 0x40), is unreadable.
EncryptionDecision negotiateEncryption(EncryptionSetting setting, std::optional<uint8_t> clientValue);

} // namespace sim::tds
