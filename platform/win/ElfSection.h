#pragma once

#include "platform/win/ByteSource.h"

#include <vector>

namespace win::version {

// The section in which our builds keep their version block in an ELF executable.
inline constexpr char kElfVersionSection[] = ".tarnwick_version";

// The contents of the section kElfVersionSection of an ELF32 or ELF64 file of either byte order, found
// through its section header table. False when the source is no ELF file or has no such section; at most
// 64 KiB are returned, the most a version block can describe.
bool ReadElfVersionSection(const ByteSource &source, std::vector<unsigned char> &contents);

} // namespace win::version
