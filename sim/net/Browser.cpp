#include "sim/net/Browser.h"

#include "sim/net/Log.h"

#include <cctype>
#include <cstdio>

namespace sim::net {

namespace {

constexpr uint8_t ClntBcastEx = 0x02;
constexpr uint8_t ClntUcastEx = 0x03;
constexpr uint8_t ClntUcastInst = 0x04;
constexpr uint8_t SvrResp = 0x05;
// [MC-SQLR]: an instance name is at most 32 bytes.
constexpr size_t MaxInstanceName = 32;

bool sameName(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

std::string browserVersion(uint8_t major, uint8_t minor, uint16_t build)
{
    char text[64];
    if (major < 9)
        std::snprintf(text, sizeof text, "%u.%02u.%u", unsigned(major), unsigned(minor), unsigned(build));
    else
        std::snprintf(text, sizeof text, "%u.%u.%u.0", unsigned(major), unsigned(minor), unsigned(build));
    return text;
}

std::optional<std::vector<uint8_t>> browserAnswer(const uint8_t *request, size_t size,
                                                  const BrowserInstance &instance)
{
    if (size < 1)
        return std::nullopt;
    switch (request[0]) {
    case ClntBcastEx:
    case ClntUcastEx:
        break;
    case ClntUcastInst: {
        std::string name(reinterpret_cast<const char *>(request + 1), size - 1);
        const auto nul = name.find('\0');
        if (nul != std::string::npos)
            name.resize(nul);
        if (name.size() > MaxInstanceName || !sameName(name, instance.instanceName))
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    const std::string record = "ServerName;" + instance.serverName + ";InstanceName;" + instance.instanceName
                               + ";IsClustered;No;Version;" + instance.version + ";tcp;"
                               + std::to_string(instance.tcpPort) + ";;";
    std::vector<uint8_t> answer;
    answer.push_back(SvrResp);
    answer.push_back(uint8_t(record.size()));
    answer.push_back(uint8_t(record.size() >> 8));
    answer.insert(answer.end(), record.begin(), record.end());
    return answer;
}

Browser::Browser(asio::io_context &io, const std::string &address, uint16_t port, BrowserInstance instance)
    : m_socket(io), m_instance(std::move(instance))
{
    const asio::ip::udp::endpoint endpoint(asio::ip::make_address(address), port);
    m_socket.open(endpoint.protocol());
    m_socket.bind(endpoint);
    m_port = m_socket.local_endpoint().port();
    receive();
}

void Browser::receive()
{
    m_socket.async_receive_from(asio::buffer(m_buffer), m_sender, [this](const asio::error_code &ec, size_t n) {
        if (ec == asio::error::operation_aborted)
            return;
        // Answers go to loopback senders only; the socket is bound to loopback anyway.
        if (!ec && m_sender.address().is_loopback()) {
            if (auto answer = browserAnswer(m_buffer.data(), n, m_instance)) {
                m_reply = std::move(*answer);
                asio::error_code sendError;
                m_socket.send_to(asio::buffer(m_reply), m_sender, 0, sendError);
                if (sendError)
                    logLine("browser: answer not sent: " + sendError.message());
            }
        }
        receive();
    });
}

} // namespace sim::net
