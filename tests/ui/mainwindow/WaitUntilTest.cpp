// The UI tests' wait for a condition: it sleeps between events instead of spinning a processor (on
// CI's two processors a spinning wait starved the program under test), and still sees a condition as
// soon as an event or a timer makes it hold.

#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <ctime>

using namespace mainwindow_test;

namespace {

qint64 threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

TEST(WaitUntil, SleepsBetweenEventsAndGivesUpAtItsBound)
{
    QElapsedTimer wall;
    wall.start();
    const qint64 cpuBefore = threadCpuMs();
    EXPECT_FALSE(waitUntil([] { return false; }, 600));
    const qint64 cpuMs = threadCpuMs() - cpuBefore;
    EXPECT_GE(wall.elapsed(), 600);
    // A spinning wait takes the processor for all of it; a sleeping one a few milliseconds.
    EXPECT_LT(cpuMs, wall.elapsed() / 4) << cpuMs << " ms of processor time in " << wall.elapsed() << " ms";
}

TEST(WaitUntil, SeesWhatAnEventOrATimerMakesTrue)
{
    bool posted = false;
    QTimer::singleShot(0, [&] { posted = true; });
    EXPECT_TRUE(waitUntil([&] { return posted; }, 10000));

    bool timed = false;
    QTimer::singleShot(50, [&] { timed = true; });
    EXPECT_TRUE(waitUntil([&] { return timed; }, 10000));

    EXPECT_TRUE(waitUntil([] { return true; }, 0));
}
