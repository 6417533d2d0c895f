#include "DriverThread.h"

#include <system_error>
#include <thread>

namespace db {

TDriverJob::TDriverJob(std::function<void()> work) : m_work(std::move(work)) {}

void TDriverJob::Run()
{
    m_work();
    // What the work captured goes now, on this thread, not with the last waiter's reference.
    m_work = nullptr;
    std::function<void()> wake;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
        wake = m_wake;
        m_ended.notify_all();
        // Under the lock, so that a waiter that clears it afterwards is never called.
        if (wake)
            wake();
    }
}

bool TDriverJob::Done() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
}

bool TDriverJob::WaitFor(int ms, const std::atomic<bool> *stop) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ended.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                     [this, stop] { return m_done || (stop && stop->load()); });
    return m_done;
}

void TDriverJob::Nudge() const
{
    // Under the mutex: a waiter that has just found stop unset is waiting by now, and is woken.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_ended.notify_all();
}

void TDriverJob::SetWake(std::function<void()> wake)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_wake = std::move(wake);
}

namespace {

// The retired threads whose work still runs, process-wide.
struct TRetired
{
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

TRetired &retired()
{
    // Never destroyed: a retired thread that outlives main still finds it.
    static TRetired *instance = new TRetired;
    return *instance;
}

void retiredEnds()
{
    TRetired &r = retired();
    const std::lock_guard<std::mutex> lock(r.mutex);
    --r.count;
    r.ended.notify_all();
}

} // namespace

struct TDriverThread::State
{
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<TDriverJob> pending;
    bool stop = false;
    bool retired = false;
    std::function<void()> cleanup;
    std::thread thread;
    bool started = false;
    bool failed = false; // no thread could be made: work runs in Start

    // The thread's loop: one work at a time until it is stopped or retired.
    static void Loop(const std::shared_ptr<State> &s)
    {
        std::unique_lock<std::mutex> lock(s->mutex);
        for (;;) {
            s->changed.wait(lock, [&] { return s->pending || s->stop || s->retired; });
            if (s->pending) {
                std::shared_ptr<TDriverJob> job = std::move(s->pending);
                lock.unlock();
                job->Run();
                job.reset();
                lock.lock();
                continue;
            }
            if (s->retired) {
                std::function<void()> cleanup = std::move(s->cleanup);
                lock.unlock();
                if (cleanup)
                    cleanup();
                // What it holds goes before the thread counts as ended (the last hold on a handle
                // gives it back to the driver).
                cleanup = nullptr;
                retiredEnds();
                return;
            }
            return;
        }
    }
};

TDriverThread::TDriverThread() : m_state(std::make_shared<State>()) {}

TDriverThread::~TDriverThread()
{
    if (!m_state)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stop = true;
        m_state->changed.notify_all();
    }
    if (m_state->thread.joinable())
        m_state->thread.join();
}

std::shared_ptr<TDriverJob> TDriverThread::Start(std::function<void()> work)
{
    auto job = std::make_shared<TDriverJob>(std::move(work));
    if (!m_state->started && !m_state->failed) {
        try {
            m_state->thread = std::thread([s = m_state] { State::Loop(s); });
            m_state->started = true;
        } catch (const std::system_error &) {
            m_state->failed = true;
        }
    }
    if (m_state->failed) {
        job->Run();
        return job;
    }
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->pending = job;
    m_state->changed.notify_all();
    return job;
}

void TDriverThread::Retire(std::unique_ptr<TDriverThread> thread, std::function<void()> cleanup)
{
    if (!thread)
        return;
    const std::shared_ptr<State> s = std::move(thread->m_state);
    thread.reset();
    if (!s->started) {
        if (cleanup)
            cleanup();
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(retired().mutex);
        ++retired().count;
    }
    {
        const std::lock_guard<std::mutex> lock(s->mutex);
        s->retired = true;
        s->cleanup = std::move(cleanup);
        s->changed.notify_all();
    }
    // The thread holds its own reference to the state, and ends by itself.
    s->thread.detach();
}

int TDriverThread::RetiredRunning()
{
    const std::lock_guard<std::mutex> lock(retired().mutex);
    return retired().count;
}

bool TDriverThread::WaitForRetired(int ms)
{
    std::unique_lock<std::mutex> lock(retired().mutex);
    return retired().ended.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                                    [] { return retired().count == 0; });
}

} // namespace db
