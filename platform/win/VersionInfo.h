#pragma once

// The calls of the Windows version library by which a program reads a file's version resource. On Windows
// they are the system's own; elsewhere ours, which read the same resource out of PE files and out of the
// section in which our build keeps it in its ELF executables.

#ifdef _WIN32
#include <windows.h>
#else

using BOOL = int;
using DWORD = unsigned int;
using UINT = unsigned int;

// The size of the buffer that GetFileVersionInfoA needs for the file's version information; 0 when the file
// cannot be read or has no version resource. Sets *handle to 0 (it has no further use) when handle is given.
DWORD GetFileVersionInfoSizeA(const char *fileName, DWORD *handle);

// Fills data[0, length) with the file's version information; what does not fit is cut off. handle is not
// used. Non-zero on success.
BOOL GetFileVersionInfoA(const char *fileName, DWORD handle, DWORD length, void *data);

// Points *buffer at the value that subBlock names in a buffer that GetFileVersionInfoA filled, and sets
// *length: "\" names the fixed file information (its size in bytes), "\VarFileInfo\Translation" the
// translation table (its size in bytes), "\StringFileInfo\<table>\<name>" a zero-terminated UTF-8 string (its
// size with the terminator, 0 for an empty value). Keys are compared without regard to the case of ASCII
// letters. Zero when there is no such value. The pointer stays valid as long as the buffer. Reads stay
// inside the block's own root length and the area after it that the filling wrote: a block from elsewhere
// goes through win::version::FillVersionInfo first.
BOOL VerQueryValueA(const void *block, const char *subBlock, void **buffer, UINT *length);

#include <cstddef>

namespace win::version {

// What GetFileVersionInfoA would fill for a file whose version resource is these bytes: the size that
// buffer needs, and the filling itself. For blocks that come from elsewhere than a file.
std::size_t VersionInfoSize(const void *resource, std::size_t resourceLength);
bool FillVersionInfo(const void *resource, std::size_t resourceLength, void *buffer, std::size_t bufferLength);

} // namespace win::version

#endif
