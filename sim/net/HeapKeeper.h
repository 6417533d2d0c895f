#pragma once

#include <asio.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace sim::net {

// Keeps the heap that large results leave behind while clients keep the server busy, and gives
// it back to the system once the server has been quiet for a while. A process list of thirty
// thousand rows frees and takes again some hundred megabytes a reading; handing them back after
// every reading and faulting them in again cost a quarter of the server's time. Quiet means five
// seconds: a DBA who presses F5 every few seconds, or two clients reading in turn, keep the heap.
// But a server is never quiet while one client polls every half second, so the heap also goes
// back on a clock of its own, ten seconds after the first response since it last went back: the
// price is one reading's faults in ten seconds, not every reading's.
class HeapKeeper
{
public:
    using Clock = std::chrono::steady_clock;
    // Gives the free heap back (malloc_trim where there is one); tests count the calls instead.
    using Trim = std::function<void()>;

    explicit HeapKeeper(asio::io_context &io, std::chrono::milliseconds quiet = std::chrono::seconds(5),
                        std::chrono::milliseconds longest = std::chrono::seconds(10), Trim trim = {});
    HeapKeeper(const HeapKeeper &) = delete;
    HeapKeeper &operator=(const HeapKeeper &) = delete;

    // A response went out or a session closed: memory may have been freed; the quiet time starts anew.
    void touched();

private:
    void arm(Clock::duration wait);
    void expired();

    asio::steady_timer m_timer;
    std::chrono::milliseconds m_quiet;
    std::chrono::milliseconds m_longest;
    Trim m_trim;
    Clock::time_point m_last;  // the last touch
    Clock::time_point m_first; // the first touch since the heap last went back
    bool m_armed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace sim::net
