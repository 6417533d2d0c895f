#include "HeapArenas.h"

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vcl {

namespace {

bool userChoseArenas()
{
    if (std::getenv("MALLOC_ARENA_MAX"))
        return true;
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    return tunables && std::strstr(tunables, "glibc.malloc.arena_max");
}

} // namespace

int ShareHeapArenas(int arenas)
{
#if defined(__GLIBC__)
    if (arenas < 1 || userChoseArenas())
        return 0;
    return mallopt(M_ARENA_MAX, arenas) == 1 ? arenas : 0;
#else
    (void)arenas;
    return 0;
#endif
}

} // namespace vcl
