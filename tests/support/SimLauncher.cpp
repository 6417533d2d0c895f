#include "SimLauncher.h"

#include <signal.h>
#include <sys/wait.h>

#include <regex>

#ifndef TARNWICK_SIM_PATH
#error "the build names the simulator to start (TARNWICK_SIM_PATH)"
#endif

namespace testsupport {

namespace {
std::string &simPathInUse()
{
    static std::string path = TARNWICK_SIM_PATH;
    return path;
}
} // namespace

std::string SimLauncher::simPath()
{
    return simPathInUse();
}

void SimLauncher::useSimPath(const std::string &path)
{
    simPathInUse() = path;
}

SimLauncher::SimLauncher(std::vector<std::string> args, bool withBrowser, std::chrono::milliseconds startTimeout)
{
    std::vector<std::string> argv = {simPath(), "--listen", "127.0.0.1", "--port", "0"};
    if (withBrowser) {
        argv.push_back("--browser-port");
        argv.push_back("0");
    }
    argv.insert(argv.end(), args.begin(), args.end());
    m_process = std::make_unique<ChildProcess>(argv);
    const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)\n");
    const std::regex browser("browser on 127\\.0\\.0\\.1:([0-9]+)\n");
    const bool ready = m_process->waitForOutput(
        [&](const std::string &out) {
            return std::regex_search(out, listening) && (!withBrowser || std::regex_search(out, browser));
        },
        startTimeout);
    if (!ready)
        return;
    std::smatch m;
    const std::string out = m_process->output();
    if (std::regex_search(out, m, listening))
        m_port = std::stoi(m[1]);
    if (withBrowser && std::regex_search(out, m, browser))
        m_browserPort = std::stoi(m[1]);
}

SimLauncher::~SimLauncher()
{
    stop();
}

bool SimLauncher::alive()
{
    if (!m_process || m_stopped || m_process->pid() <= 0)
        return false;
    siginfo_t info{};
    // Only looked at (WNOWAIT): stop() collects it.
    if (waitid(P_PID, id_t(m_process->pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return info.si_pid == 0; // no change of state: still running
}

int SimLauncher::stop()
{
    if (!m_process)
        return -1;
    if (!m_stopped) {
        m_process->signal(SIGTERM);
        m_exitCode = m_process->waitForExit(std::chrono::seconds(10));
        m_stopped = true;
    }
    return m_exitCode;
}

std::string SimLauncher::errors()
{
    if (!m_process)
        return {};
    m_process->drain();
    return m_process->errors();
}

} // namespace testsupport
