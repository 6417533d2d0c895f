#pragma once

// A loopback relay between a client and a server of the test's own that keeps every byte the
// client sent (and counts those the server sent), so that a test can show what went over the wire. It runs in a thread of its own
// (the client under test may block the test's thread in a call); every wait in it is bounded and
// it stops, closing every connection, when the object goes.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class CapturingProxy
{
public:
    explicit CapturingProxy(uint16_t upstreamPort);
    ~CapturingProxy();
    CapturingProxy(const CapturingProxy &) = delete;
    CapturingProxy &operator=(const CapturingProxy &) = delete;

    uint16_t port() const { return m_port; }
    // The client's bytes of every connection so far, one after the other in the order of the
    // connections.
    std::vector<uint8_t> clientBytes() const;
    int connections() const { return m_connections; }
    // How many bytes the server sent to its clients so far, all connections together.
    uint64_t serverBytes() const { return m_serverBytes; }

private:
    void run();

    uint16_t m_upstream;
    uint16_t m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<uint64_t> m_serverBytes{0};
    mutable std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_sent;
    std::thread m_thread;
};

} // namespace testsupport
