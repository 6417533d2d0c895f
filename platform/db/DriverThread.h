#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace db {

// One piece of work handed to a driver thread, shared by that thread and whoever waits for it: a wait
// that is given up (a login that never ends, a cancel that the server never answers) leaves the work
// and everything it holds alive until the work returns. The work must therefore own what it uses
// (captured by value or through a shared pointer), never the waiter's locals.
class TDriverJob
{
public:
    explicit TDriverJob(std::function<void()> work);
    TDriverJob(const TDriverJob &) = delete;
    TDriverJob &operator=(const TDriverJob &) = delete;

    // On the driver thread, once.
    void Run();

    bool Done() const;
    // Waits at most ms for the work to end; true when it has. With stop, the wait also ends as soon as
    // stop holds (told by Nudge).
    bool WaitFor(int ms, const std::atomic<bool> *stop = nullptr) const;
    // From any thread: a waiter looks at its stop again now.
    void Nudge() const;
    // Called once, on the driver thread, when the work ends, unless it is cleared (an empty function)
    // before that; a waiter clears it before it stops waiting, so the wake never outlives the waiter.
    // Nothing is called when the work has ended already.
    void SetWake(std::function<void()> wake);

private:
    std::function<void()> m_work;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    bool m_done = false;
    std::function<void()> m_wake;
};

// The thread of one connection on which its driver calls run, one at a time, so that the thread that
// owns the connection can wait for them in its own way (a local event loop, a dialog) and give one up.
// Started lazily, by the first work.
class TDriverThread
{
public:
    TDriverThread();
    // Ends the thread and waits for it: only while no work runs (a thread whose work runs is retired).
    ~TDriverThread();
    TDriverThread(const TDriverThread &) = delete;
    TDriverThread &operator=(const TDriverThread &) = delete;

    // Runs work on the thread. Without a thread (none can be made) the work runs here, at once.
    std::shared_ptr<TDriverJob> Start(std::function<void()> work);

    // Gives up a thread whose work still runs: the thread ends by itself once the work returns, and
    // runs cleanup first, there (the handles that the work used are given back then, and only then).
    // A work that never returns keeps its thread, and cleanup never runs.
    static void Retire(std::unique_ptr<TDriverThread> thread, std::function<void()> cleanup);
    // The retired threads of the whole process whose work has not returned yet, and a wait of at most
    // ms for them all to end (true when they have). A process must not run its static destructors
    // while a driver call still runs in it.
    static int RetiredRunning();
    static bool WaitForRetired(int ms);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace db
