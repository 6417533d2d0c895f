#pragma once

#include "platform/win/VersionInfo.h"
#include "platform/win/Wsprintf.h"

#include <cstdarg>
#include <cstring>
#include <vector>

namespace fuzz {

inline int format(char *buffer, const char *pattern, ...)
{
    va_list arguments;
    va_start(arguments, pattern);
    const int written = wvsprintfA(buffer, pattern, arguments);
    va_end(arguments);
    return written;
}

// Touches every byte that the calls hand out, so that a pointer outside the buffer shows up under ASan.
inline void touch(const void *value, UINT length, bool text)
{
    volatile unsigned char sink = 0;
    const auto *bytes = static_cast<const unsigned char *>(value);
    const std::size_t count = text ? std::strlen(static_cast<const char *>(value)) + 1 : length;
    for (std::size_t i = 0; i < count; ++i)
        sink = static_cast<unsigned char>(sink ^ bytes[i]);
    (void)sink;
}

// What the file version lookup does with a filled buffer, plus the other paths that the calls know.
inline void queryAll(const std::vector<unsigned char> &buffer)
{
    void *value = nullptr;
    UINT length = 0;
    if (VerQueryValueA(buffer.data(), "\\", &value, &length))
        touch(value, length, false);
    if (!VerQueryValueA(buffer.data(), "\\VarFileInfo\\Translation", &value, &length))
        return;
    touch(value, length, false);
    if (length < 4)
        return;
    unsigned short pair[2];
    std::memcpy(pair, value, sizeof pair);
    char path[1025];
    format(path, "\\StringFileInfo\\%.4x%.4x\\%s", pair[0], pair[1], "FileVersion");
    if (VerQueryValueA(buffer.data(), path, &value, &length))
        touch(value, length, true);
    format(path, "\\StringFileInfo\\%.4x%.4x", pair[0], pair[1]);
    if (VerQueryValueA(buffer.data(), path, &value, &length))
        touch(value, length, true);
}

} // namespace fuzz
