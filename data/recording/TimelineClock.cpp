#include "TimelineClock.h"

#include <algorithm>

namespace {

// What a clock's jitter and a time service's small steps amount to: not a clock set back.
constexpr qint64 kJitterMs = 1000;

} // namespace

qint64 TTimelineClock::Assign(qint64 utcMs, qint64 steadyMs)
{
    m_setBackMs = 0;
    qint64 t;
    if (!m_started) {
        m_started = true;
        t = std::max(utcMs, m_floorMs + 1);
    } else {
        // Readings from several threads may come a little out of their steady order.
        const qint64 steady = std::max<qint64>(0, steadyMs - m_lastSteadyMs);
        const qint64 wall = utcMs - m_lastUtcMs;
        if (steady - wall > kJitterMs)
            m_setBackMs = steady - wall;
        t = m_lastMs + std::max(steady, wall);
    }
    m_lastMs = t;
    m_lastUtcMs = utcMs;
    m_lastSteadyMs = std::max(steadyMs, m_lastSteadyMs);
    return t;
}
