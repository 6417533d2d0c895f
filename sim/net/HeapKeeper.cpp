#include "sim/net/HeapKeeper.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sim::net {

HeapKeeper::HeapKeeper(asio::io_context &io, std::chrono::milliseconds quiet) : m_timer(io), m_quiet(quiet)
{
#if defined(__GLIBC__)
    // No trimming on free and no separate mappings for blocks up to the largest threshold that the
    // allocator allows: freed memory stays for the next reading until touched() finds quiet.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

void HeapKeeper::touched()
{
    m_last = std::chrono::steady_clock::now();
    if (!m_armed)
        arm(m_quiet);
}

void HeapKeeper::arm(std::chrono::steady_clock::duration wait)
{
    m_armed = true;
    m_timer.expires_after(wait);
    std::weak_ptr<bool> alive = m_alive;
    m_timer.async_wait([this, alive](const asio::error_code &ec) {
        if (ec || alive.expired())
            return;
        const auto quietFor = std::chrono::steady_clock::now() - m_last;
        if (quietFor < m_quiet) {
            arm(m_quiet - quietFor);
            return;
        }
        m_armed = false;
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    });
}

} // namespace sim::net
