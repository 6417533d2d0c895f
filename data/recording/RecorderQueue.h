#pragma once

// What is handed to the recorder's thread, in the order it was handed over. Readings are bounded:
// a thread that falls behind (a disk that stalls, a file that another program holds) drops the
// oldest waiting reading rather than let the program's memory grow without end. The bounds leave
// room for a fleet's readings that all come in the same second, and for a dozen of the main
// window's largest lists (whose rows wait whole until the thread reads them).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class TRecorderWorker;

class TRecorderQueue
{
public:
    using TJob = std::function<void(TRecorderWorker &)>;

    static constexpr size_t kMaxReadings = 2000;
    static constexpr size_t kMaxRows = 400000;

    // weight: the rows a reading holds; 0 for a job that is no reading (those are never dropped).
    // Returns how many readings were dropped to make room.
    int Push(TJob job, size_t weight);
    // Waits up to timeoutMs for a job; false on timeout or once stopped with nothing left.
    bool Take(TJob &job, int timeoutMs);
    void Stop();
    bool Stopped() const;
    size_t Waiting() const;

private:
    struct TEntry
    {
        TJob job;
        size_t weight = 0;
    };
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<TEntry> m_jobs;
    size_t m_readings = 0;
    size_t m_rows = 0;
    bool m_stopped = false;
};
