#pragma once

#include <string>

namespace sim::tds {

// UTF-8 and UTF-16 conversions; invalid input becomes U+FFFD rather than an error.
std::u16string utf8ToUtf16(const std::string &s);
std::string utf16ToUtf8(const std::u16string &s);

} // namespace sim::tds
