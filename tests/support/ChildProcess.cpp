#include "ChildProcess.h"

#include "EndWithParent.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char **environ;

namespace testsupport {

namespace {

// This process's environment with the entries ("NAME=value") in place of those of the same names;
// an entry of a name alone takes that variable away, as putenv does.
std::vector<std::string> environmentWith(const std::vector<std::string> &entries)
{
    const auto nameOf = [](const std::string &e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> out;
    for (char **e = environ; e && *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string &given : entries)
            replaced = replaced || nameOf(given) == nameOf(entry);
        if (!replaced)
            out.push_back(entry);
    }
    for (const std::string &given : entries) {
        if (given.find('=') != std::string::npos)
            out.push_back(given);
    }
    return out;
}

std::vector<char *> pointersTo(const std::vector<std::string> &texts)
{
    std::vector<char *> out;
    for (const std::string &t : texts)
        out.push_back(const_cast<char *>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
    // Everything the child needs is made before the fork: the child of a process with threads may
    // not allocate (another thread may have held the allocator's lock at the fork, and the child
    // then waits for it for good, as ThreadSanitizer's allocator showed), only set up and exec.
    const std::vector<std::string> environment = environmentWith(env);
    const std::vector<char *> args = pointersTo(argv);
    const std::vector<char *> envp = pointersTo(environment);
    int in[2], out[2], err[2];
    if (argv.empty() || pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        return;
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        testsupport::endWithParent(parent);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    m_in = in[1];
    m_out = out[0];
    m_err = err[0];
    fcntl(m_out, F_SETFL, O_NONBLOCK);
    fcntl(m_err, F_SETFL, O_NONBLOCK);
    fcntl(m_in, F_SETFD, FD_CLOEXEC);
    fcntl(m_out, F_SETFD, FD_CLOEXEC);
    fcntl(m_err, F_SETFD, FD_CLOEXEC);
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !m_exited) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &m_status, 0);
    }
    for (int fd : {m_in, m_out, m_err})
        if (fd >= 0)
            close(fd);
}

void ChildProcess::write(const std::string &text)
{
    size_t off = 0;
    while (m_in >= 0 && off < text.size()) {
        const ssize_t n = ::write(m_in, text.data() + off, text.size() - off);
        if (n <= 0)
            return;
        off += size_t(n);
    }
}

void ChildProcess::closeInput()
{
    if (m_in >= 0)
        close(m_in);
    m_in = -1;
}

bool ChildProcess::pump(int timeoutMs)
{
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    const int n = poll(fds, 2, timeoutMs);
    if (n <= 0)
        return false;
    bool any = false;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
            continue;
        const ssize_t k = read(fds[i].fd, buf, sizeof buf);
        if (k > 0) {
            m_output.append(buf, size_t(k));
            if (i == 1)
                m_errors.append(buf, size_t(k));
            any = true;
        } else if (k == 0) {
            close(fds[i].fd);
            (i == 0 ? m_out : m_err) = -1;
        }
    }
    return any;
}

bool ChildProcess::waitForOutput(const std::function<bool(const std::string &)> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done(m_output))
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (m_out < 0 && m_err < 0)
            return done(m_output);
        pump(int(std::min<long long>(left.count(), 100)));
    }
}

int ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_exited) {
        pump(20);
        if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
            m_exited = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &m_status, 0);
            m_exited = true;
            return -1;
        }
    }
    while (pump(0)) {
    }
    if (WIFEXITED(m_status))
        return WEXITSTATUS(m_status);
    return -2;
}

int ChildProcess::endingSignal() const
{
    return m_exited && WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0;
}

void ChildProcess::signal(int sig)
{
    if (m_pid > 0 && !m_exited)
        kill(m_pid, sig);
}

} // namespace testsupport
