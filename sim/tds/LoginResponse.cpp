#include "sim/tds/LoginResponse.h"

#include "sim/tds/TdsVersion.h"
#include "sim/tds/Tokens.h"

#include <string>

namespace sim::tds {

namespace {

int32_t messageFor(EnvChange::Type type)
{
    return type == EnvChange::Database ? 5701 : 5703;
}

std::u16string digits(uint32_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

} // namespace

std::vector<uint8_t> buildLoginAccepted(const LoginResult &result, const ServerIdentity &server, uint32_t tdsVersion,
                                        uint32_t packetSize, uint32_t requestedVersion)
{
    ByteWriter out;
    TokenWriter w(tdsVersion, out);
    const bool messagesAfterAck = requestedVersion >= TdsVersion::V7_2 && !hasLongCounts(tdsVersion);
    // Each change is followed by the message that tells of it (5701 for the database, 5703 for
    // the language); messages without a change follow at the end.
    std::vector<bool> sent(result.infos.size(), false);
    for (const EnvChange &change : result.envChanges) {
        w.envChange(uint8_t(change.type), change.newValue, change.oldValue);
        for (size_t i = 0; i < result.infos.size() && !messagesAfterAck; ++i) {
            if (!sent[i] && result.infos[i].number == messageFor(change.type)) {
                w.message(result.infos[i], server.serverName);
                sent[i] = true;
                break;
            }
        }
    }
    for (size_t i = 0; i < result.infos.size() && !messagesAfterAck; ++i) {
        if (!sent[i])
            w.message(result.infos[i], server.serverName);
    }
    w.envChange(EnvChangeType::PacketSize, digits(packetSize), digits(packetSize));
    if (hasCollations(tdsVersion))
        w.envChangeCollation(DefaultCollation);
    w.loginAck(tdsVersion, server.progName, server.major, server.minor, server.build);
    for (size_t i = 0; i < result.infos.size() && messagesAfterAck; ++i)
        w.message(result.infos[i], server.serverName);
    w.done(Token::Done, DoneStatus::Final, 0, 0);
    return out.take();
}

std::vector<uint8_t> buildErrorResponse(const ServerMessage &error, const ServerIdentity &server,
                                        uint32_t tdsVersion)
{
    ByteWriter out;
    TokenWriter w(tdsVersion, out);
    ServerMessage e = error;
    e.isError = true;
    w.message(e, server.serverName);
    w.done(Token::Done, DoneStatus::Error, 0, 0);
    return out.take();
}

std::vector<uint8_t> buildAttentionAck(uint32_t tdsVersion)
{
    ByteWriter out;
    TokenWriter(tdsVersion, out).done(Token::Done, DoneStatus::Attn, 0, 0);
    return out.take();
}

std::vector<uint8_t> buildInterruptedDone(uint32_t tdsVersion)
{
    ByteWriter out;
    TokenWriter(tdsVersion, out).done(Token::Done, DoneStatus::Final, 0, 0);
    return out.take();
}

} // namespace sim::tds
