#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace sim::net {

// What comes in floods (accept failing out of descriptors, connections that give way to newer
// ones) is worth a line at the first of each burst, with the count of the burst before it; the
// rest are counted. A burst ends when nothing has happened for Gap.
class BurstLog
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds Gap{5};

    // what: the event and what the server does about it; kind: its plural, for the line's end.
    // The line to log, or nothing inside a burst.
    std::optional<std::string> note(const std::string &what, const std::string &kind, Clock::time_point now = Clock::now());

private:
    uint64_t m_count = 0;
    Clock::time_point m_last;
};

} // namespace sim::net
