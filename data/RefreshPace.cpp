#include "RefreshPace.h"

#include "BlockingChains.h"

#include <algorithm>

void TRefreshPace::Choose(int seconds)
{
    m_chosen = m_seconds = std::max(0, seconds);
    m_cheap = 0;
}

bool TRefreshPace::Took(qint64 tookMs, QString &note)
{
    note.clear();
    if (m_chosen <= 0)
        return false;
    if (tookMs * 4 > qint64(m_seconds) * 1000 && m_seconds < kMaxSeconds) {
        const int before = m_seconds;
        while (tookMs * 4 > qint64(m_seconds) * 1000 && m_seconds < kMaxSeconds)
            m_seconds = std::min(m_seconds * 2, kMaxSeconds);
        m_cheap = 0;
        if (before == m_chosen) {
            note = QStringLiteral("Auto-refresh every %1 s instead of %2 s: a reading took %3, more than a quarter of the "
                                  "interval; it comes back when readings are quick again.")
                       .arg(m_seconds)
                       .arg(m_chosen)
                       .arg(HumanWaitTime(tookMs));
        }
        return true;
    }
    if (m_seconds == m_chosen)
        return false;
    // Cheap at the shorter interval with room to spare: well under a quarter of it.
    const int shorter = std::max(m_chosen, m_seconds / 2);
    if (tookMs * 8 > qint64(shorter) * 1000) {
        m_cheap = 0;
        return false;
    }
    if (++m_cheap < kCheapReadings)
        return false;
    m_cheap = 0;
    m_seconds = shorter;
    if (m_seconds == m_chosen) {
        note = QStringLiteral("Auto-refresh back to every %1 s: readings take %2 again.").arg(m_chosen).arg(HumanWaitTime(tookMs));
    }
    return true;
}
