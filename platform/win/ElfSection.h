#pragma once

#include "platform/win/ByteSource.h"

#include <vector>

namespace win::version {

// The section in which the program's builds keep their version block in an ELF executable: a name of
// the program's, which its build gives (a file format: older builds are read by the same name).
#ifndef PLATFORM_ELF_VERSION_SECTION
#error "the build names the ELF section of the version block (PLATFORM_ELF_VERSION_SECTION)"
#endif
inline constexpr char kElfVersionSection[] = PLATFORM_ELF_VERSION_SECTION;

// The contents of the section kElfVersionSection of an ELF32 or ELF64 file of either byte order, found
// through its section header table. False when the source is no ELF file or has no such section; at most
// 64 KiB are returned, the most a version block can describe.
bool ReadElfVersionSection(const ByteSource &source, std::vector<unsigned char> &contents);

} // namespace win::version
