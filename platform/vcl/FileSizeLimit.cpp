#include "FileSizeLimit.h"

#include <csignal>

namespace vcl {

void WritesPastFileSizeLimitFail()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace vcl
