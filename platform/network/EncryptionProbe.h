#pragma once

#include "platform/db/NetworkServices.h"

#include <QString>

#include <cstdint>

namespace db {

// The TLS probe (TEncryptionProbe, in the data access's interface, says what it finds out).
// clientLevel is the ENCRYPTION byte to send. With handshake, and a server that offers TLS, the
// handshake follows; with caFile the certificate must chain to it and name host. Every wait ends
// within timeoutMs in all.
TEncryptionProbe ProbeEncryption(const QString &host, int port, uint8_t clientLevel, bool handshake,
                                 const QString &caFile, int timeoutMs);

} // namespace db
