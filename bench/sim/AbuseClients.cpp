#include "AbuseClients.h"

#include "tests/support/GssClientContext.h"
#include "tests/unit/sim_tds/TlsClient.h"
#include "tests/unit/sim_tds/TokenScan.h"

namespace simbench {

namespace {

using simtest::RawClient;
using sim::tds::PacketType;

// The default profile (SQL Server 2000) answers every client with TDS 7.1: the clients ask for it.
constexpr uint32_t Tds71 = 0x71000001;
constexpr uint8_t EncryptOff = 0x00;
constexpr uint8_t EncryptOn = 0x01;
constexpr uint8_t EncryptNotSup = 0x02;

// 0 on LOGINACK, the first error's number, or -1 for no answer.
int loginOutcome(const std::optional<sim::tds::Message> &reply, uint32_t tdsVersion)
{
    if (!reply)
        return -1;
    int error = -1;
    for (const auto &t : simtest::scanTokens(reply->payload, tdsVersion)) {
        if (t.type == 0xAD)
            return 0;
        if (t.type == 0xAA && error < 0)
            error = t.number;
    }
    return error;
}

simtest::ClientLogin integratedLoginRecord(std::vector<uint8_t> token)
{
    simtest::ClientLogin l;
    l.tdsVersion = Tds71;
    l.user.clear();
    l.password.clear();
    l.integrated = true;
    l.sspi = std::move(token);
    return l;
}

} // namespace

Bytes clientHello()
{
    RawClient neverConnected(0); // the hello is only made, not sent
    simtest::TlsClient tls(neverConnected);
    return tls.clientHello();
}

bool startHalfHandshake(RawClient &c, const Bytes &hello)
{
    c.send(PacketType::Prelogin, simtest::buildPrelogin(EncryptOn));
    if (!c.receive())
        return false;
    c.send(PacketType::Prelogin, hello);
    return true;
}

bool sendUnfinishedEncryptedLogin(RawClient &c, size_t bytes)
{
    c.send(PacketType::Prelogin, simtest::buildPrelogin(EncryptOff));
    if (!c.receive())
        return false;
    simtest::TlsClient tls(c);
    if (!tls.handshake())
        return false;
    Bytes packet(4096, 'x');
    const uint8_t header[] = {0x10, 0x00, 0x10, 0x00, 0, 0, 1, 0}; // LOGIN7, not the last, 4,096 bytes
    std::copy(std::begin(header), std::end(header), packet.begin());
    for (size_t sent = 0; sent < bytes; sent += packet.size()) {
        tls.sendBytes(packet);
        tls.wire.clear();
    }
    return true;
}

bool loginInClear(RawClient &c)
{
    c.send(PacketType::Prelogin, simtest::buildPrelogin(EncryptNotSup));
    if (!c.receive())
        return false;
    simtest::ClientLogin l;
    l.tdsVersion = Tds71;
    c.send(PacketType::Login7, simtest::buildLogin7(l));
    return loginOutcome(c.receive(), l.tdsVersion) == 0;
}

int integratedLogin(RawClient &c, const std::string &service)
{
    testsupport::GssClientContext context(service, GSS_C_REPLAY_FLAG);
    const simtest::ClientLogin l = integratedLoginRecord(context.step());
    c.send(PacketType::Prelogin, simtest::buildPrelogin(EncryptNotSup));
    if (!c.receive())
        return -1;
    c.send(PacketType::Login7, simtest::buildLogin7(l));
    return loginOutcome(c.receive(), l.tdsVersion);
}

bool startSpnegoLogin(RawClient &c)
{
    const Bytes offer = {
        0x60, 0x1B,                                                       // GSS-API initial context token
        0x06, 0x06, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x02,                   // SPNEGO 1.3.6.1.5.5.2
        0xA0, 0x11, 0x30, 0x0F,                                           // NegTokenInit
        0xA0, 0x0D, 0x30, 0x0B,                                           // mechTypes
        0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02, // Kerberos 1.2.840.113554.1.2.2
    };
    const simtest::ClientLogin l = integratedLoginRecord(offer);
    c.send(PacketType::Prelogin, simtest::buildPrelogin(EncryptNotSup));
    if (!c.receive())
        return false;
    c.send(PacketType::Login7, simtest::buildLogin7(l));
    const auto reply = c.receive();
    return reply && !simtest::scanTokens(reply->payload, l.tdsVersion).empty();
}

} // namespace simbench
