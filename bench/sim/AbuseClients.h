#pragma once

// The load check's abusive clients, each over the tests' blocking loopback socket whose every
// wait is bounded (tests/unit/sim_tds/RawClient.h): connections that leave a TLS handshake half
// done, logins that send part of an encrypted LOGIN7 and never the rest, integrated logins whole
// or left after their first token.

#include "tests/unit/sim_tds/RawClient.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace simbench {

using Bytes = std::vector<uint8_t>;

// One ClientHello of a TLS 1.2 client, sent by every half handshake: the server cannot tell them apart.
Bytes clientHello();

// PRELOGIN asking for encryption, then the ClientHello and nothing more; false when the server
// did not answer the PRELOGIN.
bool startHalfHandshake(simtest::RawClient &c, const Bytes &hello);

// A login whose LOGIN7 goes inside TLS (the server set to encrypt the login only): the handshake,
// then `bytes` of LOGIN7 packets without the last; false when the handshake failed.
bool sendUnfinishedEncryptedLogin(simtest::RawClient &c, size_t bytes);

// PRELOGIN saying the client cannot encrypt, then LOGIN7 in clear: how the watcher logs in to a
// server that has a certificate; true on LOGINACK.
bool loginInClear(simtest::RawClient &c);

// An integrated login with a fresh ticket for service: 0 on LOGINACK, else the error's number
// (-1 when no answer came).
int integratedLogin(simtest::RawClient &c, const std::string &service);

// An integrated login whose first SSPI token is SPNEGO offering Kerberos without a ticket: the
// server answers and waits for the client's next token, holding a security context meanwhile.
bool startSpnegoLogin(simtest::RawClient &c);

} // namespace simbench
