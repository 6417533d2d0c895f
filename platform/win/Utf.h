#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace win::version {

// Conversions between the version block's UTF-16 and the 8-bit text of the "A" calls, which is UTF-8 here.
// Broken sequences become U+FFFD; nothing is ever read outside the input.
std::u16string Utf8ToUtf16(std::string_view text);

// Writes the UTF-8 form of the units to out, which holds at least 3 bytes per unit; returns the bytes written.
std::size_t Utf16ToUtf8(const char16_t *units, std::size_t count, char *out);

} // namespace win::version
