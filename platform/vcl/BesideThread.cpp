#include "BesideThread.h"

#include <QtGlobal>

#include <system_error>

#if defined(Q_OS_LINUX)
#include <pthread.h>
#include <sched.h>
#endif

namespace vcl {

namespace {

#if defined(Q_OS_LINUX)
// The processors the process may use, and the same without the caller's own; empty when there is no
// other (one processor, or the caller's is unknown).
struct TPlacement
{
    cpu_set_t all;
    cpu_set_t others;
    bool elsewhere = false;
};

TPlacement placementBesideCaller()
{
    TPlacement p;
    CPU_ZERO(&p.all);
    CPU_ZERO(&p.others);
    const int own = sched_getcpu();
    if (own < 0 || own >= CPU_SETSIZE || sched_getaffinity(0, sizeof p.all, &p.all) != 0)
        return p;
    CPU_OR(&p.others, &p.others, &p.all);
    CPU_CLR(own, &p.others);
    p.elsewhere = CPU_COUNT(&p.others) > 0;
    return p;
}
#endif

} // namespace

TBesideThread::TBesideThread(std::function<void()> work) : m_work(std::move(work))
{
#if defined(Q_OS_LINUX)
    const TPlacement placement = placementBesideCaller();
#endif
    try {
        m_thread = std::thread([this
#if defined(Q_OS_LINUX)
                                , placement
#endif
        ] {
#if defined(Q_OS_LINUX)
            // Away from the caller now; from here on the scheduler places it as any other thread.
            if (placement.elsewhere)
                pthread_setaffinity_np(pthread_self(), sizeof placement.all, &placement.all);
#endif
            m_work();
        });
    } catch (const std::system_error &) {
        return; // Join runs the work
    }
#if defined(Q_OS_LINUX)
    // Set before the new thread first runs (it waits behind the caller on the caller's processor), so
    // that it starts on another one at once.
    if (placement.elsewhere)
        pthread_setaffinity_np(m_thread.native_handle(), sizeof placement.others, &placement.others);
#endif
}

TBesideThread::~TBesideThread()
{
    Join();
}

void TBesideThread::Join()
{
    if (m_thread.joinable()) {
        m_thread.join();
    } else if (m_work) {
        m_work();
    }
    m_work = nullptr;
}

} // namespace vcl
