#pragma once

#include "sim/engine/Engine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim::tds {

struct ServerIdentity
{
    std::u16string progName = u"Microsoft SQL Server"; // LOGINACK's program name
    std::u16string serverName;                          // INFO and ERROR tokens' server name
    uint8_t major = 8;
    uint8_t minor = 0;
    uint16_t build = 2039;
};

// The token stream of a login that the engine accepted: its database and language changes with
// their messages, the packet size, the collation (from TDS 7.1 on), LOGINACK and DONE. A client
// that asked for TDS 7.2 or later and is answered an older version reads the tokens before
// LOGINACK in the version it asked for: its messages, whose line number is two bytes before
// 7.2, follow LOGINACK then.
std::vector<uint8_t> buildLoginAccepted(const LoginResult &result, const ServerIdentity &server, uint32_t tdsVersion,
                                        uint32_t packetSize, uint32_t requestedVersion = 0);

// One error and a DONE that says so: a refused login, or a request that ends the session.
std::vector<uint8_t> buildErrorResponse(const ServerMessage &error, const ServerIdentity &server,
                                        uint32_t tdsVersion);

// DONE with DONE_ATTN: the acknowledgement of an attention.
std::vector<uint8_t> buildAttentionAck(uint32_t tdsVersion);
// A plain final DONE: the end of a response that an attention cut short.
std::vector<uint8_t> buildInterruptedDone(uint32_t tdsVersion);

} // namespace sim::tds
