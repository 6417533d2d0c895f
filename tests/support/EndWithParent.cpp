#include "EndWithParent.h"

#include <csignal>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace testsupport {

void endWithParent(pid_t parent) noexcept
{
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have gone between fork() and prctl(); the request then never fires.
    if (getppid() != parent)
        _exit(127);
#else
    (void)parent;
#endif
}

} // namespace testsupport
