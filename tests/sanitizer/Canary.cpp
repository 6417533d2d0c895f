// Faults planted on purpose, one per sanitizer; scripts/sanitize.sh expects the report of each.
//   tarnwick-sanitizer-canary asan   loses the only pointer to a heap block (LeakSanitizer at exit)
//   tarnwick-sanitizer-canary tsan   two threads write one plain int with no lock (ThreadSanitizer)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// volatile so that the compiler keeps both the allocation and the loss of its only pointer.
void *volatile leaked = nullptr;
int unguarded = 0;

void leak()
{
    leaked = std::malloc(4096);
    std::memset(leaked, 0x5a, 4096);
    leaked = nullptr;
}

void race()
{
    auto bump = [] {
        for (int i = 0; i < 10000; ++i)
            ++unguarded;
    };
    std::thread a(bump);
    std::thread b(bump);
    a.join();
    b.join();
}

} // namespace

int main(int argc, char **argv)
{
    const char *kind = argc > 1 ? argv[1] : "";
    if (std::strcmp(kind, "asan") == 0)
        leak();
    else if (std::strcmp(kind, "tsan") == 0)
        race();
    else {
        std::fprintf(stderr, "usage: %s asan|tsan\n", argv[0]);
        return 2;
    }
    std::printf("planted fault done (%d)\n", unguarded);
    return 0;
}
