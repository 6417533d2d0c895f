// The recording's times never go back, whatever the system's clock does.

#include "data/recording/TimelineClock.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 kHour = 3600 * 1000;
constexpr qint64 kNoon = 1799064000000; // 2027-01-04 12:00 UTC

TEST(TimelineClock, FollowsTheSystemClockWhileItRunsEvenly)
{
    TTimelineClock clock;
    EXPECT_EQ(clock.Assign(kNoon, 5000), kNoon);
    EXPECT_EQ(clock.Assign(kNoon + 2000, 7000), kNoon + 2000);
    EXPECT_EQ(clock.SetBackMs(), 0);
}

TEST(TimelineClock, ClockSetBackByAnHourKeepsTheOrderAndSaysSo)
{
    TTimelineClock clock;
    clock.Assign(kNoon, 0);
    const qint64 before = clock.Assign(kNoon + 2000, 2000);
    // The system's clock now says an hour earlier; two seconds have passed.
    const qint64 after = clock.Assign(kNoon + 4000 - kHour, 4000);
    EXPECT_EQ(after, before + 2000);
    EXPECT_EQ(clock.SetBackMs(), kHour + 0);
    EXPECT_EQ(clock.Assign(kNoon + 6000 - kHour, 6000), after + 2000);
    EXPECT_EQ(clock.SetBackMs(), 0);
}

TEST(TimelineClock, SuspendThatTheSteadyClockSleptThroughMovesTimeOn)
{
    TTimelineClock clock;
    clock.Assign(kNoon, 1000);
    // Eight hours of suspend: the system's clock went on, the steady one did not.
    EXPECT_EQ(clock.Assign(kNoon + 8 * kHour, 3000), kNoon + 8 * kHour);
}

TEST(TimelineClock, NewRunStartsAfterTheRecordingsLatestTimeAndOutOfOrderCallsNeverGoBack)
{
    TTimelineClock clock(kNoon + kHour); // an earlier run's clock was an hour ahead
    const qint64 first = clock.Assign(kNoon, 100);
    EXPECT_GT(first, kNoon + kHour);
    // A reading from another thread with an older steady time.
    const qint64 second = clock.Assign(kNoon - 10, 50);
    EXPECT_GE(second, first);
}

} // namespace
