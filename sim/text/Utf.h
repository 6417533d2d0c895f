#pragma once

// UTF-8 and UTF-16 conversions shared by the protocol and the simulated database; invalid input
// becomes U+FFFD rather than an error.

#include <string>
#include <string_view>

namespace sim {

std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

} // namespace sim
