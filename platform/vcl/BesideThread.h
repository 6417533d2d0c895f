#pragma once

#include <functional>

#if defined(__linux__)
#include <pthread.h>
#else
#include <thread>
#endif

namespace vcl {

// Start-up work that runs on a thread of its own while the main thread goes on, until the main thread
// needs its result and waits for it (Join). The thread starts on another processor than the one the
// calling thread runs on, where the machine has one: a new thread is otherwise queued on its parent's
// processor and waits there, time-sliced with its parent, for as long as the parent keeps it busy,
// which made such work take about twice as long and gain nothing. Once it runs, it may run anywhere.
// On Linux the thread is made with that placement (its attributes), so that it cannot run first on
// the caller's processor, however busy the others are.
class TBesideThread
{
public:
    // Without a thread (none can be made), the work runs in Join.
    explicit TBesideThread(std::function<void()> work);
    ~TBesideThread();
    TBesideThread(const TBesideThread &) = delete;
    TBesideThread &operator=(const TBesideThread &) = delete;

    // Waits until the work is done; at once when it is. Called from the thread that made the object.
    void Join();

private:
    std::function<void()> m_work;
#if defined(__linux__)
    pthread_t m_thread{};
    bool m_started = false;
#else
    std::thread m_thread;
#endif
};

} // namespace vcl
