#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A tiny TCP listener of the tests' own on a free port of 127.0.0.1, for servers that misbehave in
// ways a real server would only in an incident. It runs in a thread of its own, since the program
// under test waits synchronously; every wait in it is bounded, and it stops with the object.
class HostileListener
{
public:
    enum TMode {
        Silent,         // accepts and reads, never answers: a hung or overloaded server
        CloseAtOnce,    // reads the first packet and hangs up: a server that speaks no TDS 7.x
        Proxy,          // passes everything to and from a server until stall() is called
    };

    explicit HostileListener(TMode mode, uint16_t targetPort = 0);
    ~HostileListener();
    HostileListener(const HostileListener &) = delete;
    HostileListener &operator=(const HostileListener &) = delete;

    uint16_t port() const { return m_port; }
    std::string serverName() const { return "127.0.0.1," + std::to_string(m_port); }

    // Proxy: from now on nothing passes either way and nothing is closed, as over a link that
    // dropped without a reset. The bytes that still come are read and thrown away.
    void stall() { m_stalled = true; }
    // Proxy: passes again (what was thrown away stays lost: the stalled links are of no more use).
    void resume() { m_stalled = false; }
    // Proxy: drops every link it passes now, and sends the connections that come from now on to
    // another server, as a name that moves to another machine (a failover, a server rebuilt).
    void retarget(uint16_t targetPort)
    {
        m_targetPort = targetPort;
        m_dropLinks = true;
    }
    // Proxy: the next bytes a client sends go nowhere; the client gets answer instead, and then the
    // proxy stalls.
    void answerNextRequestWith(std::vector<uint8_t> answer);
    // Proxy: the first client packet that holds pattern goes nowhere, and from then on the proxy is
    // stalled, as over a link that dropped just as that request was sent.
    void stallWhenClientSends(std::vector<uint8_t> pattern);
    // The UTF-16LE bytes of an ASCII text, as a batch carries it.
    static std::vector<uint8_t> utf16(const std::string &text);
    // Every byte that clients sent, all connections in the order they came.
    std::vector<uint8_t> received() const;
    int connections() const { return m_connections; }

private:
    void run();

    TMode m_mode;
    std::atomic<uint16_t> m_targetPort;
    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_stalled{false};
    std::atomic<bool> m_dropLinks{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_received;
    std::vector<uint8_t> m_answer; // under m_mutex
    std::vector<uint8_t> m_stallPattern; // under m_mutex
    std::thread m_thread;
};

} // namespace testsupport
