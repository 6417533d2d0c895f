#pragma once

#include <QString>

namespace db {

// What a connection asks of TLS, in FreeTDS's terms (its "encryption" setting).
enum class TEncryption {
    Default, // whatever the driver and its configuration say (FreeTDS: request)
    Off,     // never: the login and every statement in clear; refused by a server that forces encryption
    Request, // when the server offers it
    Require, // always: a server that cannot encrypt is refused
};

// What the open connection's link is protected by, as far as the server's pre-login answer tells.
enum class TLinkProtection {
    Unknown,   // not found out (a client alias, an instance without a port, no answer)
    None,      // everything in clear
    LoginOnly, // the login inside TLS, everything after it in clear
    Session,   // the login and everything after it inside TLS
};

// One line for the user: what is encrypted, and whether the server's certificate was checked.
QString LinkProtectionText(TLinkProtection protection, const QString &caFile);

} // namespace db
