#include "VirtualDisplay.h"

#include "ChildProcess.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace startupbench {

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Reads the display number that Xvfb writes to the pipe once it accepts clients.
std::string readDisplayNumber(int fd, Clock::time_point deadline)
{
    std::string text;
    while (text.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        const int left = msLeft(deadline);
        if (left == 0 || poll(&p, 1, left) <= 0)
            throw std::runtime_error("Xvfb reported no display in time");
        char buffer[32];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            throw std::runtime_error("Xvfb ended before it reported its display");
        text.append(buffer, size_t(n));
        if (text.size() > 16)
            throw std::runtime_error("Xvfb reported no display number");
    }
    return text.substr(0, text.find('\n'));
}

std::string findProgram(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t begin = 0;
    while (begin <= folders.size()) {
        const size_t end = std::min(folders.find(':', begin), folders.size());
        const std::string candidate = folders.substr(begin, end - begin) + "/" + name;
        if (end > begin && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
    throw std::runtime_error(name + " is not installed (Debian package xvfb)");
}

} // namespace

VirtualDisplay::VirtualDisplay(std::chrono::milliseconds startBound)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    // The write end is the only descriptor the server inherits; it is closed here once it runs.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> env;
    if (const char *path = std::getenv("PATH"))
        env.push_back(std::string("PATH=") + path);
    m_server = std::make_unique<ChildProcess>(
        findProgram("Xvfb"), "/", env,
        std::vector<std::string>{"-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
    close(fds[1]);
    try {
        m_name = ":" + readDisplayNumber(fds[0], Clock::now() + startBound);
    } catch (...) {
        close(fds[0]);
        throw;
    }
    close(fds[0]);

    m_connection = xcb_connect(m_name.c_str(), nullptr);
    if (xcb_connection_has_error(m_connection))
        throw std::runtime_error("cannot connect to " + m_name);
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // Every window mapped as a child of the root, that is every top-level window without a window manager.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    const char *atomName = "_NET_WM_PID";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(atomName)), atomName), nullptr);
    if (!atom)
        throw std::runtime_error("no _NET_WM_PID atom");
    m_pidAtom = atom->atom;
    std::free(atom);
    xcb_flush(m_connection);
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_server.reset();
}

bool VirtualDisplay::ownedBy(unsigned window, pid_t pid)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (!reply)
        return false;
    bool owned = false;
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(reply), 4);
        owned = pid_t(value) == pid;
    }
    std::free(reply);
    return owned;
}

bool VirtualDisplay::waitForMap(pid_t pid, ChildProcess &child, Clock::time_point deadline)
{
    const int fd = xcb_get_file_descriptor(m_connection);
    while (true) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            bool mapped = false;
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                mapped = map->event == m_root && !map->override_redirect && ownedBy(map->window, pid);
            }
            std::free(event);
            if (mapped)
                return true;
        }
        if (xcb_connection_has_error(m_connection))
            throw std::runtime_error("the connection to " + m_name + " broke");
        const int left = msLeft(deadline);
        if (left == 0 || !child.running())
            return false;
        pollfd p{fd, POLLIN, 0};
        // Short slices: a program that ends without a window is noticed soon.
        poll(&p, 1, left < 50 ? left : 50);
    }
}

} // namespace startupbench
