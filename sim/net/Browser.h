#pragma once

#include <asio.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::net {

// What the SQL Server Browser tells about the one instance of this server.
struct BrowserInstance
{
    std::string serverName;   // the host
    std::string instanceName; // MSSQLSERVER for the default instance
    std::string version;      // e.g. 8.00.2039
    uint16_t tcpPort = 1433;
};

// The answer to one browser request, or nothing (an unknown request, another instance).
std::optional<std::vector<uint8_t>> browserAnswer(const uint8_t *request, size_t size,
                                                  const BrowserInstance &instance);

// The version as the browser writes it: 8.00.2039 for SQL Server 2000, 15.0.4000.0 style later.
std::string browserVersion(uint8_t major, uint8_t minor, uint16_t build);

// The SQL Server Browser service on UDP, answering for this server's instance.
class Browser
{
public:
    Browser(asio::io_context &io, const std::string &address, uint16_t port, BrowserInstance instance);
    uint16_t port() const { return m_port; }

private:
    void receive();

    asio::ip::udp::socket m_socket;
    BrowserInstance m_instance;
    uint16_t m_port = 0;
    asio::ip::udp::endpoint m_sender;
    std::array<uint8_t, 2048> m_buffer{};
    std::vector<uint8_t> m_reply;
};

} // namespace sim::net
