#pragma once

#include <QtGlobal>

// The times the recording puts readings at: the system's clock, except that they never go back. A
// clock set back (by hand, or by a time service after a drift) would fold the chart over itself and
// put later readings before earlier ones; from one reading to the next the time goes on by what a
// clock that never goes back measured, or by what the system's clock says where it went on further
// (a suspend, which the steady clock sleeps through).
class TTimelineClock
{
public:
    // The first time given is later than afterMs (the recording's latest time).
    explicit TTimelineClock(qint64 afterMs = 0) : m_floorMs(afterMs) {}

    // The timeline time of something made when the system's clock said utcMs and the steady clock
    // steadyMs (SteadyMilliseconds()).
    qint64 Assign(qint64 utcMs, qint64 steadyMs);
    // By how much the system's clock went back at the last Assign (beyond a second of jitter); 0 if not.
    qint64 SetBackMs() const { return m_setBackMs; }
    // The latest time given, or the floor before the first.
    qint64 LastMs() const { return m_started ? m_lastMs : m_floorMs; }

private:
    qint64 m_floorMs;
    bool m_started = false;
    qint64 m_lastMs = 0;
    qint64 m_lastUtcMs = 0;
    qint64 m_lastSteadyMs = 0;
    qint64 m_setBackMs = 0;
};
