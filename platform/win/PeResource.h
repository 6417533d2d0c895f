#pragma once

#include "platform/win/ByteSource.h"

#include <vector>

namespace win::version {

// The version resource (type RT_VERSION, 16) of a PE32 or PE32+ executable or DLL: found through the
// resource data directory, the section table and the three levels of the resource directory (type, name,
// language). The resource named 1 is taken when there is one, otherwise the first; of its languages the
// first. False when the source is no PE file or has no such resource; at most 64 KiB are returned, the
// most a version block can describe.
bool ReadPeVersionResource(const ByteSource &source, std::vector<unsigned char> &resource);

} // namespace win::version
