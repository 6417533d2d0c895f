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

#if defined(Q_OS_LINUX)

namespace {

// What the new thread is handed: the work, and the processors it may use once it runs.
struct TStart
{
    std::function<void()> *work;
    cpu_set_t all;
    bool widen;
};

void *runStart(void *arg)
{
    const TStart start = *static_cast<TStart *>(arg);
    delete static_cast<TStart *>(arg);
    // Away from the caller now; from here on the scheduler places it as any other thread.
    if (start.widen)
        pthread_setaffinity_np(pthread_self(), sizeof start.all, &start.all);
    (*start.work)();
    return nullptr;
}

} // namespace

TBesideThread::TBesideThread(std::function<void()> work) : m_work(std::move(work))
{
    const TPlacement placement = placementBesideCaller();
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return; // Join runs the work
    // Born on the other processors: it never waits behind the caller on the caller's.
    if (placement.elsewhere)
        pthread_attr_setaffinity_np(&attributes, sizeof placement.others, &placement.others);
    auto *start = new TStart{&m_work, placement.all, placement.elsewhere};
    m_started = pthread_create(&m_thread, &attributes, &runStart, start) == 0;
    if (!m_started)
        delete start; // Join runs the work
    pthread_attr_destroy(&attributes);
}

TBesideThread::~TBesideThread()
{
    Join();
}

void TBesideThread::Join()
{
    if (m_started) {
        pthread_join(m_thread, nullptr);
        m_started = false;
    } else if (m_work) {
        m_work();
    }
    m_work = nullptr;
}

#else

TBesideThread::TBesideThread(std::function<void()> work) : m_work(std::move(work))
{
    try {
        m_thread = std::thread([this] { m_work(); });
    } catch (const std::system_error &) {
        // Join runs the work
    }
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

#endif

} // namespace vcl
