#pragma once

// A child process with pipes to its standard streams, for driving the simulator and real clients.
// Every wait is bounded.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess
{
public:
    // argv[0] is looked up in PATH; env entries ("NAME=value") are added to this process's environment.
    ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return m_pid > 0; }
    int pid() const { return m_pid; }

    void write(const std::string &text);
    void closeInput();

    // Reads stdout and stderr (merged) until done(output) holds or the timeout passes.
    bool waitForOutput(const std::function<bool(const std::string &)> &done, std::chrono::milliseconds timeout);
    const std::string &output() const { return m_output; }
    std::string errors() const { return m_errors; }
    // Takes in what the child has written so far, without waiting.
    void drain()
    {
        while (pump(0)) {
        }
    }

    // The exit code, or -1 when it did not end in time (it is killed then), -2 for a signal.
    int waitForExit(std::chrono::milliseconds timeout);
    // The signal that ended the child once waitForExit has said -2, else 0.
    int endingSignal() const;
    void signal(int sig);

private:
    bool pump(int timeoutMs);

    int m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    bool m_exited = false;
    int m_status = 0;
    std::string m_output;
    std::string m_errors;
};

} // namespace testsupport
