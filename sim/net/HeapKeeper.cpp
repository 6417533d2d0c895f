#include "sim/net/HeapKeeper.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sim::net {

namespace {

void trimHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

HeapKeeper::HeapKeeper(asio::io_context &io, std::chrono::milliseconds quiet, std::chrono::milliseconds longest,
                       Trim trim)
    : m_timer(io), m_quiet(quiet), m_longest(longest), m_trim(trim ? std::move(trim) : Trim(trimHeap))
{
#if defined(__GLIBC__)
    // No trimming on free and no separate mappings for blocks up to the largest threshold that the
    // allocator allows: freed memory stays for the next reading until the keeper hands it back.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

void HeapKeeper::touched()
{
    m_last = Clock::now();
    if (m_armed)
        return;
    m_first = m_last;
    arm(std::min(m_quiet, m_longest));
}

void HeapKeeper::arm(Clock::duration wait)
{
    m_armed = true;
    m_timer.expires_after(wait);
    std::weak_ptr<bool> alive = m_alive;
    m_timer.async_wait([this, alive](const asio::error_code &ec) {
        if (!ec && !alive.expired())
            expired();
    });
}

void HeapKeeper::expired()
{
    const auto now = Clock::now();
    const auto quietFor = now - m_last;
    const auto busyFor = now - m_first;
    if (quietFor < m_quiet && busyFor < m_longest) {
        arm(std::min<Clock::duration>(m_quiet - quietFor, m_longest - busyFor));
        return;
    }
    m_armed = false;
    m_trim();
}

} // namespace sim::net
