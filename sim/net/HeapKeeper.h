#pragma once

#include <asio.hpp>

#include <chrono>
#include <memory>

namespace sim::net {

// Keeps the heap that large results leave behind while clients keep the server busy, and gives
// it back to the system once the server has been quiet for a while. A process list of thirty
// thousand rows frees and takes again some hundred megabytes a reading; handing them back after
// every reading and faulting them in again cost a quarter of the server's time. Quiet means five
// seconds: a DBA who presses F5 every few seconds, or two clients reading in turn, keep the heap.
class HeapKeeper
{
public:
    explicit HeapKeeper(asio::io_context &io, std::chrono::milliseconds quiet = std::chrono::seconds(5));
    HeapKeeper(const HeapKeeper &) = delete;
    HeapKeeper &operator=(const HeapKeeper &) = delete;

    // A response went out or a session closed: memory may have been freed; the quiet time starts anew.
    void touched();

private:
    void arm(std::chrono::steady_clock::duration wait);

    asio::steady_timer m_timer;
    std::chrono::milliseconds m_quiet;
    std::chrono::steady_clock::time_point m_last;
    bool m_armed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace sim::net
