// tarnwick-test-child [--parent PID] PROGRAM [ARGUMENT]...
// Runs PROGRAM in its own place (exec), ending when the process that started this one ends: for test
// scripts and for test drivers in other languages that cannot ask the kernel themselves. --parent
// names the starter (a script's $$, node's process.pid), so that a starter that died before this
// program got going is noticed too; without it the parent is the one found at start.

#include "EndWithParent.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    pid_t parent = getppid();
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--parent") == 0) {
        char *end = nullptr;
        const long named = std::strtol(argv[2], &end, 10);
        if (!end || *end || named <= 1) {
            std::fprintf(stderr, "%s: --parent needs a process id, not %s\n", argv[0], argv[2]);
            return 2;
        }
        parent = pid_t(named);
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--parent PID] PROGRAM [ARGUMENT]...\n", argv[0]);
        return 2;
    }
    testsupport::endWithParent(parent);
    execvp(argv[first], argv + first);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[first], std::strerror(errno));
    return 127;
}
