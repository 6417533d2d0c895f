#pragma once

#include "Encryption.h"
#include "MSError.h"
#include "NetworkServices.h"

#include <optional>
#include <vector>

namespace db {

// The ENCRYPTION byte that FreeTDS's driver sends for a level.
uint8_t PreloginLevel(TEncryption encryption);

// What the link of a connection made at that level is protected by, from the server's answer.
TLinkProtection ProtectionOf(const TEncryptionProbe &probe, TEncryption encryption);

// Whether a failed login is one that encryption may explain: the driver's lines alone, saying that
// the connection was made and then ended (a refused password is the server's own word, a time-out
// or an unreachable server has nothing to do with TLS).
bool MayBeEncryptionFailure(const std::vector<TMSErrorRecord> &records);

// The one line that says why a login failed over TLS, from what the probe found; nothing when
// it found nothing that explains the failure. server is the server as the user named it.
std::optional<TMSErrorRecord> ExplainEncryptionFailure(const TEncryptionProbe &probe, TEncryption encryption,
                                                       const QString &server);

} // namespace db
