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
};

// The ENCRYPTION negotiation of MS-TDS 2.2.6.5 from the server's side. clientValue is the client's
// ENCRYPTION byte, absent when its PRELOGIN had none (taken as ENCRYPT_OFF, as the protocol's
// default). Only the low bits name the level; ENCRYPT_CLIENT_CERT (0x80) asks for a client
// certificate, which this server does not take, so it is ignored.
EncryptionDecision negotiateEncryption(EncryptionSetting setting, std::optional<uint8_t> clientValue);

} // namespace sim::tds
