#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::tds {

namespace PreloginOption {
constexpr uint8_t Version = 0x00;
constexpr uint8_t Encryption = 0x01;
constexpr uint8_t InstOpt = 0x02;
constexpr uint8_t ThreadId = 0x03;
constexpr uint8_t Mars = 0x04;
constexpr uint8_t TraceId = 0x05;
constexpr uint8_t FedAuthRequired = 0x06;
constexpr uint8_t Nonce = 0x07;
constexpr uint8_t Terminator = 0xFF;
}

namespace Encryption {
constexpr uint8_t Off = 0x00;    // available, but only the login is to be encrypted
constexpr uint8_t On = 0x01;     // wanted
constexpr uint8_t NotSup = 0x02; // not available
constexpr uint8_t Req = 0x03;    // required
}

struct PreloginRequest
{
    std::optional<uint8_t> encryption;
    std::string instance;
    bool hasMars = false;
    uint8_t mars = 0;
};

// Throws ProtocolError on an option whose data lies outside the message or a missing terminator.
PreloginRequest parsePrelogin(const std::vector<uint8_t> &payload);

struct PreloginAnswer
{
    uint8_t versionMajor = 8;
    uint8_t versionMinor = 0;
    uint16_t versionBuild = 2039;
    uint8_t encryption = Encryption::NotSup;
    bool includeMars = false;
};

std::vector<uint8_t> buildPreloginResponse(const PreloginAnswer &answer);

} // namespace sim::tds
