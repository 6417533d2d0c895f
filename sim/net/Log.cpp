#include "sim/net/Log.h"

#include <cstdio>

namespace sim::net {

void logLine(const std::string &line)
{
    std::string out = "tarnwick-sim: ";
    for (char c : line)
        out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    out.push_back('\n');
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace sim::net
