#include "EndWithParentProcess.h"
#include "EndWithParent.h"

#include <unistd.h>

namespace testsupport {

void endWithParent(QProcess &process)
{
#ifdef Q_OS_UNIX
    const pid_t parent = getpid();
    // Runs in the child after fork(): nothing but the async-signal-safe helper.
    process.setChildProcessModifier([parent] { endWithParent(parent); });
#else
    Q_UNUSED(process);
#endif
}

} // namespace testsupport
