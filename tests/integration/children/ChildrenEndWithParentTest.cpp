// A test process that ends without its destructors, by a crash or a kill, leaves no simulator behind:
// each way tests start one, checked against the real kernel with a real tarnwick-sim.

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <signal.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Gone, or a zombie waiting for a reaper: either way it no longer runs.
bool running(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

bool endsWithin(long pid, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (running(pid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct Case
{
    const char *how;
    const char *ending;
};

} // namespace

TEST(ChildrenEndWithParent, EveryWayOfStartingASimulatorEndsItWhenTheTestDies)
{
    const Case cases[] = {
        {"simserver", "kill"}, {"simserver", "crash"}, {"fork", "kill"},
        {"fork", "crash"},     {"launcher", "kill"},   {"launcher", "crash"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + c.ending);
        testsupport::ChildProcess maker({ORPHAN_MAKER, c.how, c.ending});
        ASSERT_TRUE(maker.started());
        std::smatch m;
        const std::regex child("child ([0-9]+)\n");
        ASSERT_TRUE(maker.waitForOutput(
            [&](const std::string &out) { return std::regex_search(out, m, child); }, std::chrono::seconds(30)))
            << maker.output();
        std::regex_search(maker.output(), m, child);
        const long sim = std::stol(m[1]);
        ASSERT_TRUE(running(sim));
        if (std::string(c.ending) == "kill")
            maker.signal(SIGKILL);
        else
            maker.write("crash\n");
        EXPECT_EQ(maker.waitForExit(std::chrono::seconds(20)), -2) << maker.output();
        EXPECT_TRUE(endsWithin(sim, std::chrono::seconds(10))) << "tarnwick-sim " << sim << " outlived its test";
        if (running(sim))
            kill(pid_t(sim), SIGKILL);
    }
}
