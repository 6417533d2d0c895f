#pragma once

// A program started by the benchmark, in a folder of its choosing with an environment of its own;
// it ends with the benchmark if the benchmark ends first, and is ended only by this object.

#include <sys/types.h>

#include <string>
#include <vector>

namespace startupbench {

class ChildProcess
{
public:
    // Starts program (a path) with the arguments in folder, with exactly the given environment
    // ("NAME=value").
    ChildProcess(const std::string &program, const std::string &folder, const std::vector<std::string> &environment,
                 const std::vector<std::string> &arguments = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return m_pid; }
    // CPU time of all its threads so far, user and system, in milliseconds (from /proc; -1 where unknown).
    double cpuMs() const;
    // SIGTERM, then SIGKILL after a bounded wait; collects its status. Safe to call twice.
    void end();
    bool running();

private:
    pid_t m_pid = -1;
};

} // namespace startupbench
