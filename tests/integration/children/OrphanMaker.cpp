// children_orphan_maker HOW ENDING
// Starts a tarnwick-sim the way tests do (HOW: simserver = testsupport::SimServer over the launcher,
// fork = testsupport::ChildProcess, launcher = a bare fork/exec of tarnwick-test-child), prints
// "child PID", then ends without a destructor: ENDING crash aborts when a line comes on stdin, kill
// waits (bounded) for the SIGKILL of the test that runs this program.

#include "tests/support/ChildProcess.h"
#include "tests/support/SimServer.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <poll.h>
#include <unistd.h>

namespace {

const std::string kListening = "listening on 127.0.0.1:";

// Each start leaks its owner on purpose: the process must end with the simulator still owned.
long startSim(const char *how)
{
    const std::string sim = testsupport::SimServer::simPath().toStdString();
    if (std::strcmp(how, "simserver") == 0)
        return long(std::make_unique<testsupport::SimServer>().release()->pid());
    const std::vector<std::string> plain{sim, "--listen", "127.0.0.1", "--port", "0"};
    if (std::strcmp(how, "fork") == 0) {
        auto child = std::make_unique<testsupport::ChildProcess>(plain);
        child->waitForOutput([](const std::string &out) { return out.find(kListening) != std::string::npos; },
                             std::chrono::seconds(20));
        return long(child.release()->pid());
    }
    if (std::strcmp(how, "launcher") == 0) {
        // No request of our own here: only the launcher stands between this process and the simulator.
        const std::string parent = std::to_string(getpid());
        const pid_t pid = fork();
        if (pid == 0) {
            execl(TARNWICK_TEST_CHILD, TARNWICK_TEST_CHILD, "--parent", parent.c_str(), sim.c_str(), "--listen",
                  "127.0.0.1", "--port", "0", static_cast<char *>(nullptr));
            _exit(127);
        }
        return long(pid);
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const long pid = startSim(argv[1]);
    if (pid <= 0)
        return 3;
    std::printf("child %ld\n", pid);
    std::fflush(stdout);
    // The test says when, once it has seen the simulator run: a line on stdin, or a SIGKILL.
    pollfd in{0, POLLIN, 0};
    if (poll(&in, 1, 60000) == 1 && std::strcmp(argv[2], "crash") == 0)
        std::abort();
    return 4;
}
