#pragma once

// Children of a test end when the test process ends, however it ends: a crash, a SIGKILL from ctest's
// timeout or a failed assertion that skips every destructor. Without this a simulator outlives its test,
// keeps its port and its threads, and the next run on a busy machine meets it.
//
// The kernel sends the signal when the thread that started the child ends, not only the process: start
// long-lived children from the main thread (or a thread that lives as long as they must).

#include <sys/types.h>

namespace testsupport {

// In a child between fork() and exec(), given the parent's pid read before fork(): asks the kernel for
// SIGKILL when the parent goes and ends the child at once if it is already gone. Only async-signal-safe
// calls, so it is safe in the child of a process with threads. Does nothing where the kernel offers no
// such request (the test children there are stopped by their owners' destructors only).
void endWithParent(pid_t parent) noexcept;

} // namespace testsupport
