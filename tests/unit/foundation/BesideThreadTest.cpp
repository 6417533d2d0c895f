#include "platform/vcl/BesideThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

// The work runs once, on a thread of its own, and Join (or the destructor) returns only after it.
TEST(BesideThread, TheWorkRunsOnceElsewhereAndJoinWaitsForIt)
{
    std::atomic<int> runs{0};
    std::thread::id ranOn;
    {
        vcl::TBesideThread t([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ranOn = std::this_thread::get_id();
            ++runs;
        });
        t.Join();
        EXPECT_EQ(runs.load(), 1);
        EXPECT_NE(ranOn, std::this_thread::get_id());
        t.Join();
    }
    EXPECT_EQ(runs.load(), 1);

    std::atomic<bool> done{false};
    {
        vcl::TBesideThread t([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done = true;
        });
    }
    EXPECT_TRUE(done.load()) << "the destructor waits";
}

#if defined(__linux__)
// While the caller keeps its processor busy, the work starts on another one instead of waiting
// behind the caller on the caller's, and it may then run anywhere the process may. The scheduler may
// move the caller between the two readings, so all starts but one must.
TEST(BesideThread, StartsOnAnotherProcessorThanTheBusyCaller)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2)
        GTEST_SKIP() << "one processor";
    int elsewhere = 0;
    int widened = 0;
    constexpr int kStarts = 9;
    for (int i = 0; i < kStarts; ++i) {
        std::atomic<int> startedOn{-1};
        std::atomic<int> mayUse{0};
        const int callerOn = sched_getcpu();
        vcl::TBesideThread t([&] {
            startedOn = sched_getcpu();
            cpu_set_t own;
            if (sched_getaffinity(0, sizeof own, &own) == 0)
                mayUse = CPU_COUNT(&own);
        });
        // Busy until the work has started, for at most a second.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (startedOn.load() < 0 && std::chrono::steady_clock::now() < end) {
        }
        t.Join();
        elsewhere += startedOn.load() >= 0 && startedOn.load() != callerOn ? 1 : 0;
        widened += mayUse.load() == CPU_COUNT(&allowed) ? 1 : 0;
    }
    EXPECT_GE(elsewhere, kStarts - 1);
    EXPECT_GE(widened, kStarts - 2);
}
#endif

} // namespace
