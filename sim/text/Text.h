#pragma once

// The simulator's text: UTF-8 and UTF-16 conversions, shared by the protocol and the simulated
// database, and the comparison rules of the server's default collation (case-blind, trailing
// blanks insignificant).

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// Invalid input becomes U+FFFD rather than an error.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

char16_t foldCase(char16_t c);
char16_t upperCase(char16_t c);
// Compares as the case-insensitive collation does: case-blind, trailing blanks ignored.
int compareText(std::u16string_view a, std::u16string_view b);
bool equalsNoCase(std::u16string_view a, std::u16string_view b);
bool equalsNoCase(std::string_view a, std::string_view b); // ASCII
size_t hashText(std::u16string_view s);                      // agrees with compareText

std::u16string trimRight(std::u16string_view s);
std::u16string numberText(int64_t n);
std::u16string upper(std::u16string_view s);

} // namespace sim
