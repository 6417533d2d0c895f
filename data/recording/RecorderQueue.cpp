#include "RecorderQueue.h"

#include <algorithm>
#include <chrono>

int TRecorderQueue::Push(TJob job, size_t weight)
{
    int dropped = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (weight > 0) {
            ++m_readings;
            m_rows += weight;
            while (m_readings > kMaxReadings || m_rows > kMaxRows) {
                const auto oldest = std::find_if(m_jobs.begin(), m_jobs.end(), [](const TEntry &e) { return e.weight > 0; });
                if (oldest == m_jobs.end())
                    break;
                --m_readings;
                m_rows -= oldest->weight;
                m_jobs.erase(oldest);
                ++dropped;
            }
        }
        m_jobs.push_back({std::move(job), weight});
    }
    m_ready.notify_one();
    return dropped;
}

bool TRecorderQueue::Take(TJob &job, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_jobs.empty() || m_stopped; });
    if (m_jobs.empty())
        return false;
    TEntry e = std::move(m_jobs.front());
    m_jobs.pop_front();
    if (e.weight > 0) {
        --m_readings;
        m_rows -= e.weight;
    }
    job = std::move(e.job);
    return true;
}

void TRecorderQueue::Stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_ready.notify_all();
}

bool TRecorderQueue::Stopped() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopped;
}

size_t TRecorderQueue::Waiting() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs.size();
}
