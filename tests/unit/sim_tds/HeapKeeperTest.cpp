// When the simulator gives its free heap back: after a quiet time, and on a clock of its own while
// a client keeps it busy. The trim is counted instead of done; times are short stand-ins.

#include "sim/net/HeapKeeper.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace {

struct Trims
{
    int trims = 0;
    int touches = 0;
};

// Touches the keeper every `every` for `busy`, then leaves it alone until `total` has passed.
Trims touchFor(std::chrono::milliseconds every, std::chrono::milliseconds busy, std::chrono::milliseconds total)
{
    asio::io_context io;
    Trims run;
    sim::net::HeapKeeper keeper(io, 200ms, 500ms, [&run] { ++run.trims; });
    asio::steady_timer client(io);
    const auto until = std::chrono::steady_clock::now() + busy;
    std::function<void()> poll = [&] {
        if (std::chrono::steady_clock::now() >= until)
            return;
        keeper.touched();
        ++run.touches;
        client.expires_after(every);
        client.async_wait([&](const asio::error_code &ec) {
            if (!ec)
                poll();
        });
    };
    poll();
    io.run_for(total);
    return run;
}

} // namespace

TEST(HeapKeeper, GivesTheHeapBackOnceQuietAndNotWhileIdle)
{
    const Trims once = touchFor(1000ms, 10ms, 1500ms);
    EXPECT_EQ(once.touches, 1);
    EXPECT_EQ(once.trims, 1);
    // Touches closer together than the quiet time, for less than the clock's period: one trim, after.
    const Trims burst = touchFor(20ms, 300ms, 1200ms);
    EXPECT_EQ(burst.trims, 1);
}

TEST(HeapKeeper, AClientThatNeverLetsTheServerBeQuietDoesNotKeepTheHeap)
{
    // Every 50 ms for two seconds, against a quiet time of 200 ms: back every 500 ms all the same.
    const Trims polled = touchFor(50ms, 2000ms, 2300ms);
    EXPECT_GE(polled.touches, 20);
    EXPECT_GE(polled.trims, 3);
    EXPECT_LE(polled.trims, 5);
}
