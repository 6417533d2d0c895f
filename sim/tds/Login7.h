#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::tds {

struct Login7
{
    uint32_t tdsVersion = 0;
    uint32_t packetSize = 0;
    uint32_t clientProgVersion = 0;
    uint32_t clientPid = 0;
    uint32_t connectionId = 0;
    uint8_t optionFlags1 = 0;
    uint8_t optionFlags2 = 0;
    uint8_t typeFlags = 0;
    uint8_t optionFlags3 = 0;
    std::u16string hostName;
    std::u16string userName;
    std::u16string password;
    std::u16string appName;
    std::u16string serverName;
    std::u16string clientInterface;
    std::u16string language;
    std::u16string database;
    bool integratedSecurity = false; // the client offers SSPI instead of a password
    std::vector<uint8_t> sspi;       // the client's first SSPI token
};

// The client hides the password by swapping each byte's nibbles and XOR-ing it with 0xA5.
std::u16string decodeLoginPassword(const uint8_t *data, size_t bytes);
std::vector<uint8_t> encodeLoginPassword(const std::u16string &password);

// Throws ProtocolError when a field lies outside the message or the message is too short.
Login7 parseLogin7(const std::vector<uint8_t> &payload);

} // namespace sim::tds
