#pragma once

#include <cstddef>

namespace db {

// Overwrites what the heap of the calling thread keeps of blocks that were just freed there with
// sizes from minBytes to maxBytes: the driver manager copies a connection string (its password
// among it) into blocks of its own while it reads it, and gives them back without overwriting
// them. Called on the thread that made the call, right after it, while those blocks are still the
// first that an allocation of their size gets back (glibc keeps them per thread, newest first).
// Elsewhere than glibc it does nothing.
void ScrubFreedBlocks(size_t minBytes, size_t maxBytes);

} // namespace db
