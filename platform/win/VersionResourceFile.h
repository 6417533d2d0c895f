#pragma once

#include "platform/win/ByteSource.h"

#include <vector>

namespace win::version {

// The version resource of a file: the RT_VERSION resource of a PE file, or the version section that our own
// build embeds in an ELF executable. False when the file is neither or carries none.
bool ReadVersionResource(const ByteSource &source, std::vector<unsigned char> &resource);

} // namespace win::version
