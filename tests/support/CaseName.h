#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace testsupport {

// A name for one case of a table of cases, from any text that tells it: letters and digits stay, every
// other run of characters becomes one "_" (gtest takes nothing else). Readable, and the same at every
// listing: ctest -R and --gtest_filter find the case by it.
inline std::string CaseName(std::string_view text)
{
    std::string name;
    bool gap = false;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap && !name.empty())
                name += '_';
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name.empty() ? std::string("empty") : name;
}

} // namespace testsupport
