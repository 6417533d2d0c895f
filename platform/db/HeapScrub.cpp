#include "HeapScrub.h"

#include "Secret.h"

#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace db {

void ScrubFreedBlocks(size_t minBytes, size_t maxBytes)
{
#if defined(__GLIBC__)
    // glibc's blocks grow in steps of 16 bytes; each size is asked for as many times as the heap
    // keeps freed blocks of it close at hand, and a few more, so that every such block comes back.
    constexpr size_t kStep = 16;
    constexpr int kPerSize = 16;
    std::vector<void *> taken;
    taken.reserve(((maxBytes - minBytes) / kStep + 1) * kPerSize);
    for (size_t bytes = minBytes; bytes <= maxBytes; bytes += kStep) {
        for (int i = 0; i < kPerSize; ++i) {
            void *block = std::malloc(bytes);
            if (!block)
                break;
            WipeBytes(block, malloc_usable_size(block));
            taken.push_back(block);
        }
    }
    for (void *block : taken)
        std::free(block);
#else
    (void)minBytes;
    (void)maxBytes;
#endif
}

} // namespace db
