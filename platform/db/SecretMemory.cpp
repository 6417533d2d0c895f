#include "SecretMemory.h"

#include "Secret.h"

#include <array>
#include <mutex>
#include <new>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define SECRET_MEMORY_MAPPED 1
#endif

namespace db {

namespace {

// Blocks of 16 bytes to 2 KiB, each size from pages of its own, handed out from chunks of four
// pages; a larger block is a mapping of its own. A password's pad takes one small block: a thousand
// servers' passwords fit a few pages, where a page each would hold megabytes locked.
constexpr size_t kSmallest = 16;
constexpr int kClasses = 8; // 16, 32, ... 2048
constexpr size_t kChunkBytes = 4 * 4096;

size_t pageBytes()
{
#if defined(SECRET_MEMORY_MAPPED)
    static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    return page;
#else
    return 4096;
#endif
}

size_t roundUp(size_t bytes, size_t to)
{
    return (bytes + to - 1) / to * to;
}

int classOf(size_t bytes)
{
    size_t size = kSmallest;
    for (int c = 0; c < kClasses; ++c, size *= 2) {
        if (bytes <= size)
            return c;
    }
    return -1;
}

// Pages that a core leaves out and that stay in RAM, as far as the system lets them.
void *mapPages(size_t bytes)
{
#if defined(SECRET_MEMORY_MAPPED)
    void *pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
#if defined(MADV_DONTDUMP)
    ::madvise(pages, bytes, MADV_DONTDUMP);
#endif
    // Past RLIMIT_MEMLOCK this fails: the pages may then be swapped, which is what every other
    // page of the process may be too.
    ::mlock(pages, bytes);
    return pages;
#else
    return ::operator new(bytes);
#endif
}

void unmapPages(void *pages, size_t bytes)
{
#if defined(SECRET_MEMORY_MAPPED)
    ::munlock(pages, bytes);
    ::munmap(pages, bytes);
#else
    (void)bytes;
    ::operator delete(pages);
#endif
}

struct TPool
{
    std::mutex mutex;
    std::array<std::vector<void *>, kClasses> free;
};

TPool &pool()
{
    // Never destroyed: a secret that a static object or a late thread holds is given back after
    // main has returned.
    static TPool *instance = new TPool;
    return *instance;
}

void refill(TPool &p, int c)
{
    const size_t size = kSmallest << c;
    auto *chunk = static_cast<unsigned char *>(mapPages(kChunkBytes));
    std::vector<void *> &list = p.free[size_t(c)];
    list.reserve(list.size() + kChunkBytes / size);
    for (size_t at = kChunkBytes; at >= size; at -= size)
        list.push_back(chunk + at - size);
}

} // namespace

void *TakeSecretMemory(size_t bytes)
{
    if (bytes == 0)
        bytes = 1;
    const int c = classOf(bytes);
    if (c < 0)
        return mapPages(roundUp(bytes, pageBytes()));
    TPool &p = pool();
    const std::lock_guard<std::mutex> lock(p.mutex);
    std::vector<void *> &list = p.free[size_t(c)];
    if (list.empty())
        refill(p, c);
    void *block = list.back();
    list.pop_back();
    return block;
}

void GiveBackSecretMemory(void *block, size_t bytes)
{
    if (!block)
        return;
    if (bytes == 0)
        bytes = 1;
    const int c = classOf(bytes);
    if (c < 0) {
        const size_t mapped = roundUp(bytes, pageBytes());
        WipeBytes(block, mapped);
        unmapPages(block, mapped);
        return;
    }
    WipeBytes(block, kSmallest << c);
    TPool &p = pool();
    const std::lock_guard<std::mutex> lock(p.mutex);
    p.free[size_t(c)].push_back(block);
}

bool SecretMemoryLeftOutOfCores()
{
#if defined(SECRET_MEMORY_MAPPED) && defined(MADV_DONTDUMP)
    return true;
#else
    return false;
#endif
}

} // namespace db
