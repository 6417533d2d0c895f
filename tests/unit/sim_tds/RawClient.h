#pragma once

// A TDS client written for the tests, byte by byte, over a blocking loopback socket whose every
// wait is bounded.

#include "sim/tds/Login7.h"
#include "sim/tds/Packet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

struct ClientLogin
{
    std::u16string user = u"sa";
    std::u16string password = u"secret";
    std::u16string host = u"WORKSTATION";
    std::u16string app = u"Tarnwick";
    std::u16string database;
    uint32_t tdsVersion = 0x74000004;
    uint32_t packetSize = 4096;
    uint32_t pid = 4242;
    // An integrated login: the client's first SSPI token (fIntSecurity is set with it).
    std::vector<uint8_t> sspi;
    bool integrated = false;
};

// LOGIN7 as a client builds it: the fixed part, then the strings its offsets point at.
inline std::vector<uint8_t> buildLogin7(const ClientLogin &l)
{
    const bool v72 = l.tdsVersion >= 0x72000000;
    const size_t fixed = v72 ? 94 : 86;
    std::vector<uint8_t> b(fixed, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    put32(4, l.tdsVersion);
    put32(8, l.packetSize);
    put32(12, 0x07000000); // client program version
    put32(16, l.pid);
    b[24] = 0xE0;          // OptionFlags1: USE_DB, INIT_DB_FATAL, SET_LANG on
    b[25] = 0x03;          // OptionFlags2: INIT_LANG_FATAL, ODBC
    auto addText = [&](size_t slot, const std::u16string &s, bool password) {
        put16(slot, uint16_t(b.size()));
        put16(slot + 2, uint16_t(s.size()));
        if (password) {
            const auto hidden = sim::tds::encodeLoginPassword(s);
            b.insert(b.end(), hidden.begin(), hidden.end());
        } else {
            for (char16_t c : s) {
                b.push_back(uint8_t(c));
                b.push_back(uint8_t(c >> 8));
            }
        }
    };
    addText(36, l.host, false);
    addText(40, l.user, false);
    addText(44, l.password, true);
    addText(48, l.app, false);
    addText(52, u"127.0.0.1", false);
    addText(56, u"", false);
    addText(60, u"ODBC", false);
    addText(64, u"", false);
    addText(68, l.database, false);
    if (l.integrated)
        b[25] |= 0x80;     // OptionFlags2: fIntSecurity
    put16(78, uint16_t(b.size())); // SSPI: offset and byte count (0xFFFF: cbSSPILong holds it)
    put16(80, l.sspi.size() >= 0xFFFF ? uint16_t(0xFFFF) : uint16_t(l.sspi.size()));
    b.insert(b.end(), l.sspi.begin(), l.sspi.end());
    addText(82, u"", false); // attach file
    if (v72) {
        addText(86, u"", false); // change password
        put32(90, l.sspi.size() >= 0xFFFF ? uint32_t(l.sspi.size()) : 0); // cbSSPILong
    }
    put32(0, uint32_t(b.size()));
    return b;
}

// PRELOGIN: VERSION, ENCRYPTION, INSTOPT, THREADID, MARS.
inline std::vector<uint8_t> buildPrelogin(uint8_t encryption)
{
    return {
        0x00, 0x00, 0x1A, 0x00, 0x06, // VERSION at 26, 6 bytes
        0x01, 0x00, 0x20, 0x00, 0x01, // ENCRYPTION at 32, 1 byte
        0x02, 0x00, 0x21, 0x00, 0x01, // INSTOPT at 33, 1 byte
        0x03, 0x00, 0x22, 0x00, 0x04, // THREADID at 34, 4 bytes
        0x04, 0x00, 0x26, 0x00, 0x01, // MARS at 38, 1 byte
        0xFF,                         // end of the table
        0x07, 0x00, 0x00, 0x00, 0x00, 0x00, // client version 7.0.0.0
        encryption,
        0x00,                   // instance: empty (a lone NUL)
        0x01, 0x02, 0x03, 0x04, // thread id
        0x00,                   // MARS off
    };
}

inline std::vector<uint8_t> utf16le(const std::u16string &s)
{
    std::vector<uint8_t> b;
    for (char16_t c : s) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
    }
    return b;
}

// A SQL batch; from 7.2 on behind ALL_HEADERS with a transaction descriptor.
inline std::vector<uint8_t> buildBatch(const std::u16string &sql, uint32_t tdsVersion)
{
    std::vector<uint8_t> b;
    if (tdsVersion >= 0x72000000) {
        b = {0x16, 0, 0, 0,                   // ALL_HEADERS total length 22
             0x12, 0, 0, 0,                   // header length 18
             0x02, 0x00,                      // type: transaction descriptor
             0, 0, 0, 0, 0, 0, 0, 0,          // descriptor
             0x01, 0, 0, 0};                  // outstanding requests
    }
    const auto text = utf16le(sql);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

class RawClient
{
public:
    explicit RawClient(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        int one = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return m_connected; }
    void close()
    {
        ::close(m_fd);
        m_fd = -1;
    }

    void sendRaw(const std::vector<uint8_t> &bytes)
    {
        size_t off = 0;
        while (off < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            off += size_t(n);
        }
    }
    void send(sim::tds::PacketType type, const std::vector<uint8_t> &payload, size_t packetSize = 4096)
    {
        sendRaw(sim::tds::framePackets(payload, type, packetSize));
    }

    // The next whole message; nothing when the server closes or stays silent for the timeout.
    std::optional<sim::tds::Message> receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        sim::tds::Message message;
        bool started = false;
        for (;;) {
            std::vector<uint8_t> header;
            if (!readExactly(8, header, deadline))
                return std::nullopt;
            const size_t length = size_t(header[2]) << 8 | header[3];
            if (length < 8)
                return std::nullopt;
            std::vector<uint8_t> body;
            if (!readExactly(length - 8, body, deadline))
                return std::nullopt;
            if (!started) {
                message.type = sim::tds::PacketType(header[0]);
                started = true;
            }
            message.payload.insert(message.payload.end(), body.begin(), body.end());
            message.status = header[1];
            ++packets;
            if (header[1] & 0x01)
                return message;
        }
    }

    // True when the server has closed the connection (within the timeout).
    bool closedByServer(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        uint8_t b[4096];
        for (;;) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now())
                                     .count());
            if (left <= 0)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0)
                return false;
            const ssize_t n = ::recv(m_fd, b, sizeof b, 0);
            if (n <= 0)
                return true;
        }
    }

    // Whatever bytes come within the timeout (TLS records, which are not TDS packets); empty when
    // the server closes or stays silent.
    std::vector<uint8_t> receiveRaw(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::vector<uint8_t> out;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(timeout.count())) <= 0)
            return out;
        out.resize(65536);
        const ssize_t n = ::recv(m_fd, out.data(), out.size(), 0);
        out.resize(n > 0 ? size_t(n) : 0);
        return out;
    }

    // PRELOGIN and LOGIN7; the login response's tokens.
    std::optional<sim::tds::Message> login(const ClientLogin &l = {})
    {
        send(sim::tds::PacketType::Prelogin, buildPrelogin(0x00));
        if (!receive())
            return std::nullopt;
        send(sim::tds::PacketType::Login7, buildLogin7(l));
        return receive();
    }
    std::optional<sim::tds::Message> batch(const std::u16string &sql, uint32_t tdsVersion = 0x74000004)
    {
        send(sim::tds::PacketType::SqlBatch, buildBatch(sql, tdsVersion));
        return receive();
    }

    int packets = 0;

private:
    bool readExactly(size_t n, std::vector<uint8_t> &out, std::chrono::steady_clock::time_point deadline)
    {
        out.resize(n);
        size_t got = 0;
        while (got < n) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now())
                                     .count());
            if (left <= 0)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0)
                return false;
            const ssize_t k = ::recv(m_fd, out.data() + got, n - got, 0);
            if (k <= 0)
                return false;
            got += size_t(k);
        }
        return true;
    }

    int m_fd = -1;
    bool m_connected = false;
};

} // namespace simtest
