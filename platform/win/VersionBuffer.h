#pragma once

#include <cstddef>

namespace win::version {

// The buffer that GetFileVersionInfoA fills and VerQueryValueA reads:
//
//   [0, L)            the version block as the file holds it, its root length set to L
//   [A, A + 4)        a marker, A being L rounded up to 32 bits
//   [A + 4, ...)      the 8-bit text of the block's text values: the value that starts at UTF-16 unit k of
//                     the block has its zero-terminated UTF-8 form at byte 3k of this area, so that every
//                     value has room for its conversion and its terminator, followed by one last zero
//
// The "A" calls hand out pointers to that 8-bit text, which lives as long as the buffer, as on Windows,
// where the version calls also keep their converted strings in the space after the block.

// The bytes a buffer needs for a block of blockLength bytes.
std::size_t VersionBufferSize(std::size_t blockLength);

// The block length of what a resource of resourceLength bytes yields: its root length, cut at the resource's
// end; 0 when the resource does not begin with a readable root node.
std::size_t VersionBlockLength(const unsigned char *resource, std::size_t resourceLength);

// Fills out[0, outLength) from the resource, keeping as much of the block as fits; false when not even the
// root node's header fits or the resource is not a version block.
bool FillVersionBuffer(const unsigned char *resource, std::size_t resourceLength, void *out, std::size_t outLength);

// The 8-bit text of the text value at valueOffset of a filled buffer, or nullptr when the buffer has no
// 8-bit area. The buffer must have come from FillVersionBuffer.
const char *VersionBufferText(const unsigned char *buffer, std::size_t valueOffset);

} // namespace win::version
