#pragma once

#include <QString>

// Auto-refresh that keeps out of the incident it watches: a reading that takes more than a quarter
// of the interval stretches the interval (doubling, up to a minute), so that on a server already in
// trouble the monitor does not become a good part of its load; once readings are cheap again for a
// few in a row, the interval comes back step by step to the one chosen.
class TRefreshPace
{
public:
    static constexpr int kMaxSeconds = 60;
    // Readings in a row that would be cheap at the shorter interval before it is taken again.
    static constexpr int kCheapReadings = 3;

    // The interval the user chose; 0 for off. Resets any stretch.
    void Choose(int seconds);
    int Chosen() const { return m_chosen; }
    // The interval in effect now.
    int Seconds() const { return m_seconds; }
    bool Stretched() const { return m_seconds != m_chosen; }

    // A reading of the list took tookMs. True when the interval in effect changed; note then holds
    // the history's line where there is one (the first stretch, and the return to the chosen interval).
    bool Took(qint64 tookMs, QString &note);

private:
    int m_chosen = 0;
    int m_seconds = 0;
    int m_cheap = 0;
};
