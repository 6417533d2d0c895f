#include "sim/net/BurstLog.h"

namespace sim::net {

std::optional<std::string> BurstLog::note(const std::string &what, const std::string &kind, Clock::time_point now)
{
    const bool sameBurst = m_count > 0 && now - m_last < Gap;
    m_last = now;
    if (sameBurst) {
        ++m_count;
        return std::nullopt;
    }
    std::string line = what + " (further " + kind + " within " + std::to_string(Gap.count()) + " s are not logged";
    if (m_count > 0)
        line += "; the burst before had " + std::to_string(m_count);
    m_count = 1;
    return line + ")";
}

} // namespace sim::net
