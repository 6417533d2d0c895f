#pragma once

// Min, median and max of repeated measurements: every benchmark prints its spread, not one figure.

#include <algorithm>
#include <cstdio>
#include <vector>

namespace benchsupport {

struct Spread
{
    double min = 0, median = 0, max = 0;
};

inline Spread spread(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// "min / median / max" with the given precision.
inline const char *format(const Spread &s, int decimals = 1)
{
    static char text[96];
    std::snprintf(text, sizeof text, "%.*f / %.*f / %.*f", decimals, s.min, decimals, s.median, decimals, s.max);
    return text;
}

} // namespace benchsupport
