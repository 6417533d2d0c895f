#pragma once

// wvsprintfA of the Windows user library: on Windows the system's own, elsewhere ours.

#ifdef _WIN32
#include <windows.h>
#else

#include <cstdarg>

// The most characters, without the terminator, that one call writes; buffer must hold one more.
inline constexpr int kWsprintfMaxChars = 1024;

// Formats arguments into buffer as format says and returns the characters written, without the terminator.
// Understood: literal text, "%%", and conversions "%[-][0][width][.precision]type" with type s (a
// zero-terminated string; precision limits its length), x or X (an unsigned int in hexadecimal; precision
// is the least number of digits). Any other character after '%' is written as it stands.
int wvsprintfA(char *buffer, const char *format, va_list arguments);

#endif
