#pragma once

#include "sim/text/Utf.h"

#include <string>

namespace sim::tds {

// UTF-8 and UTF-16 conversions; invalid input becomes U+FFFD rather than an error.
inline std::u16string utf8ToUtf16(const std::string &s) { return toUtf16(s); }
inline std::string utf16ToUtf8(const std::u16string &s) { return toUtf8(s); }

} // namespace sim::tds
