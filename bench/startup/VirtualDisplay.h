#pragma once

// An X server of the benchmark's own (Xvfb, on a display number that it picks itself and reports
// through -displayfd), and a client connection to it that sees every top-level window being mapped.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

struct xcb_connection_t;

namespace startupbench {

class ChildProcess;

class VirtualDisplay
{
public:
    // Throws when the server does not report its display within the bound or cannot be reached.
    explicit VirtualDisplay(std::chrono::milliseconds startBound = std::chrono::seconds(20));
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // ":N", for the DISPLAY of the programs started on it.
    const std::string &name() const { return m_name; }

    // Waits until a top-level window whose _NET_WM_PID is pid is mapped; false after the bound or
    // when the program has ended.
    bool waitForMap(pid_t pid, ChildProcess &child, std::chrono::steady_clock::time_point deadline);

private:
    bool ownedBy(unsigned window, pid_t pid);

    std::unique_ptr<ChildProcess> m_server;
    std::string m_name;
    xcb_connection_t *m_connection = nullptr;
    unsigned m_root = 0;
    unsigned m_pidAtom = 0;
};

} // namespace startupbench
