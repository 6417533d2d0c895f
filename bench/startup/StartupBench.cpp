// Exec to main window mapped: the program against a minimal Qt Widgets window built beside it, started
// in turn on one X display of the benchmark's own, each run until the X server maps its window (the
// MapNotify of a top-level window whose _NET_WM_PID is the child). Prints min / median / max of the
// wall time from fork to the map and of the child's CPU time at that moment (the threads alive then:
// a thread that has already ended is not counted), the ratios of the medians, the median (and spread) of
// each repetition's own ratio to the minimal window and, with --also, of each repetition's difference to
// tarnwick's start. Every program starts in an empty folder with an empty home: no column layout, no settings.
//
//   bench_startup [--reps N] [--program PATH] [--also PATH]... [--session-bus]
//
// --also adds programs to the rotation, e.g. another build of tarnwick to compare against.
// --session-bus starts a session bus of the benchmark's own at the programs' $XDG_RUNTIME_DIR/bus, as a
// desktop has one: without it no bus can be found, and libdbus may fork to look for one.

#include "ChildProcess.h"
#include "VirtualDisplay.h"

#include "bench/support/Spread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace startupbench;
using benchsupport::spread;
using benchsupport::Spread;

struct Subject
{
    std::string label, program;
    std::vector<double> wall, cpu;
};

std::string makeFolder()
{
    char templ[] = "/tmp/bench-startup-XXXXXX";
    if (!mkdtemp(templ))
        throw std::runtime_error("mkdtemp failed");
    return templ;
}

void removeFolder(const std::string &folder)
{
    // Only what this benchmark made: a folder under /tmp of its own pattern.
    if (folder.rfind("/tmp/bench-startup-", 0) == 0)
        std::system(("rm -rf '" + folder + "'").c_str());
}

// One start: fork to the window's MapNotify. False when no window came within the bound.
bool runOnce(VirtualDisplay &display, Subject &subject, const std::vector<std::string> &env,
             const std::string &folder, bool keep)
{
    const auto t0 = Clock::now();
    ChildProcess child(subject.program, folder, env);
    const bool mapped = display.waitForMap(child.pid(), child, t0 + std::chrono::seconds(30));
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const double cpu = child.cpuMs();
    child.end();
    if (!mapped) {
        std::fprintf(stderr, "%s: no window mapped within 30 s\n", subject.label.c_str());
        return false;
    }
    if (keep) {
        subject.wall.push_back(wall);
        subject.cpu.push_back(cpu);
    }
    return true;
}

// A session bus of the benchmark's own, listening at socket; null where dbus-daemon cannot be started
// or gives no socket within five seconds.
std::unique_ptr<ChildProcess> startSessionBus(const std::string &socket, const std::string &folder)
{
    std::vector<std::string> env;
    if (const char *path = std::getenv("PATH"))
        env.push_back(std::string("PATH=") + path);
    auto bus = std::make_unique<ChildProcess>("/usr/bin/dbus-daemon", folder, env,
                                              std::vector<std::string>{"--session", "--nofork", "--nopidfile",
                                                                       "--address=unix:path=" + socket});
    const auto end = Clock::now() + std::chrono::seconds(5);
    struct stat st;
    while (Clock::now() < end && bus->running()) {
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return bus;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    int reps = 15;
    bool sessionBus = false;
    std::vector<Subject> subjects{{"minimal Qt window", MINIMAL_PROGRAM, {}, {}}, {"tarnwick", TARNWICK_PROGRAM, {}, {}}};
    const char *const usage = "usage: bench_startup [--reps N] [--program PATH] [--also PATH]... [--session-bus]\n";
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (!std::strcmp(argv[i], "--session-bus")) {
            sessionBus = true;
        } else if (valued && !std::strcmp(argv[i], "--reps")) {
            reps = std::max(1, std::atoi(argv[++i]));
        } else if (valued && !std::strcmp(argv[i], "--program")) {
            subjects[1].program = argv[++i];
        } else if (valued && !std::strcmp(argv[i], "--also")) {
            ++i;
            subjects.push_back({argv[i], argv[i], {}, {}});
        } else {
            std::fprintf(stderr, "%s", usage);
            return 2;
        }
    }

    const std::string home = makeFolder();
    int rc = 0;
    try {
        const std::string runtime = home + "/runtime", work = home + "/work";
        mkdir(runtime.c_str(), 0700);
        mkdir(work.c_str(), 0700);
        std::unique_ptr<ChildProcess> bus;
        if (sessionBus) {
            bus = startSessionBus(runtime + "/bus", work);
            if (!bus)
                throw std::runtime_error("no session bus from /usr/bin/dbus-daemon within 5 s");
        }
        VirtualDisplay display;
        std::vector<std::string> env{"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb", "HOME=" + home,
                                     "XDG_CONFIG_HOME=" + home + "/config", "XDG_RUNTIME_DIR=" + runtime,
                                     // Never connected: nothing is asked of any server, nothing leaves loopback.
                                     "TARNWICK_SERVER=127.0.0.1,9", "TARNWICK_BROWSE_ADDRESS=127.0.0.1",
                                     "TARNWICK_BROWSE_PORT=9"};
        for (const char *name : {"PATH", "LANG", "LC_ALL"}) {
            if (const char *value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        }
        std::printf("display %s, %d repetitions, programs in turn (each repetition starts with the next), %s\n",
                    display.name().c_str(), reps,
                    bus ? "a session bus at $XDG_RUNTIME_DIR/bus" : "no session bus to be found");
        // One start of each that is not counted: the file system's caches are warm for all alike.
        for (Subject &s : subjects) {
            if (!runOnce(display, s, env, work, false))
                throw std::runtime_error("no window from " + s.program);
        }
        for (int r = 0; r < reps; ++r) {
            for (size_t k = 0; k < subjects.size(); ++k) {
                Subject &s = subjects[(size_t(r) + k) % subjects.size()];
                if (!runOnce(display, s, env, work, true))
                    throw std::runtime_error("no window from " + s.program);
            }
        }
        std::printf("%-40s | %-30s | %-30s\n", "", "exec to mapped, wall ms", "CPU ms at the map");
        std::printf("%-40s | %-30s | %-30s\n", "program", "min / median / max", "min / median / max");
        for (const Subject &s : subjects) {
            const Spread w = spread(s.wall), c = spread(s.cpu);
            std::printf("%-40s | %-30s", s.label.c_str(), benchsupport::format(w));
            std::printf(" | %-30s\n", benchsupport::format(c));
        }
        const Spread bw = spread(subjects[0].wall), bc = spread(subjects[0].cpu);
        for (size_t k = 1; k < subjects.size(); ++k) {
            const Spread w = spread(subjects[k].wall), c = spread(subjects[k].cpu);
            std::printf("%s against the minimal window (medians): wall %.2fx, CPU %.2fx\n", subjects[k].label.c_str(),
                        w.median / bw.median, c.median / bc.median);
        }
        // Each repetition starts every program once, one right after the other, so that a drift of the
        // machine's speed over the run (other engineers' builds) moves all of them alike: the ratio of
        // each repetition's own starts, and the difference to tarnwick's, are steadier than ratios of
        // medians taken over the whole run.
        for (size_t k = 1; k < subjects.size(); ++k) {
            std::vector<double> ratios;
            for (size_t r = 0; r < subjects[k].wall.size(); ++r)
                ratios.push_back(subjects[k].wall[r] / subjects[0].wall[r]);
            std::printf("%s against the minimal window, repetition by repetition: wall %s x\n",
                        subjects[k].label.c_str(), benchsupport::format(spread(ratios), 2));
        }
        for (size_t k = 2; k < subjects.size(); ++k) {
            std::vector<double> differences;
            for (size_t r = 0; r < subjects[k].wall.size(); ++r)
                differences.push_back(subjects[k].wall[r] - subjects[1].wall[r]);
            std::printf("%s minus %s, repetition by repetition: wall %s ms\n", subjects[k].label.c_str(),
                        subjects[1].label.c_str(), benchsupport::format(spread(differences), 1));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_startup: %s\n", e.what());
        rc = 1;
    }
    removeFolder(home);
    return rc;
}
