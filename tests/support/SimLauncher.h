#pragma once

// The one way tests and benchmarks start a tarnwick-sim: on loopback, on a free port (--port 0), its
// announced ports read within a bound, stopped by its owner and killed by the kernel when the test
// process ends without stopping it (EndWithParent.h). No Qt, so that the simulator's own tests and the
// benchmarks use it too; testsupport::SimServer (SimServer.h) is the same for tests with Qt.

#include "ChildProcess.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class SimLauncher
{
public:
    // args go after "--listen 127.0.0.1 --port 0" (and "--browser-port 0" withBrowser). Waits at most
    // startTimeout for the announcements; running() says whether they came.
    explicit SimLauncher(std::vector<std::string> args = {}, bool withBrowser = false,
                         std::chrono::milliseconds startTimeout = std::chrono::seconds(15));
    ~SimLauncher();
    SimLauncher(const SimLauncher &) = delete;
    SimLauncher &operator=(const SimLauncher &) = delete;

    bool running() const { return m_port != 0; }
    // Whether the process is still there (false once it ended, by stop() or by itself).
    bool alive();
    int port() const { return m_port; }
    int browserPort() const { return m_browserPort; }
    int pid() const { return m_process ? m_process->pid() : -1; }
    // SIGTERM, and the exit code within a few seconds (-1: it did not end and was killed; -2: a signal).
    int stop();
    // What it wrote to its standard error so far.
    std::string errors();

    // The simulator started from now on: this build's by default; a benchmark compares another.
    static std::string simPath();
    static void useSimPath(const std::string &path);

private:
    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
    int m_browserPort = 0;
    int m_exitCode = 0;
    bool m_stopped = false;
};

} // namespace testsupport
