// Building the blocking chains from one reading of 32,767 processes of which 5,000 stand in chains
// (heads with chains of one to twenty waiters, a few cycles and blockers that are not listed).
// Target: at most 20 ms.
#include "data/BlockingChains.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

std::vector<TChainRow> reading(int processes, int inChains)
{
    std::vector<TChainRow> rows(static_cast<size_t>(processes));
    std::mt19937 random(17);
    for (int i = 0; i < processes; ++i) {
        TChainRow &r = rows[static_cast<size_t>(i)];
        r.spid = i + 1;
        r.loginame = QStringLiteral("user%1").arg(i % 40);
        r.hostname = QStringLiteral("HOST-%1").arg(i % 300);
        r.programName = QStringLiteral("Program %1").arg(i % 12);
        r.waitresource = QStringLiteral("TAB: 5:%1 []").arg(1977058079 + i % 9);
    }
    // Chains from spid 100 up: each head followed by waiters, each blocked by the one before.
    int at = 100;
    int placed = 0;
    while (placed < inChains && at < processes) {
        const int length = 2 + static_cast<int>(random() % 20);
        for (int k = 1; k < length && placed < inChains && at + k < processes; ++k) {
            rows[static_cast<size_t>(at + k - 1)].blocked = at + k - 1; // spid of the one before (1-based)
            rows[static_cast<size_t>(at + k - 1)].waittime = 1000 * k;
            ++placed;
        }
        ++placed;
        at += length + 3;
    }
    for (int k = 0; k < 10; ++k) {
        rows[static_cast<size_t>(30000 + 2 * k)].blocked = 30002 + 2 * k; // a cycle of two
        rows[static_cast<size_t>(30001 + 2 * k)].blocked = 30001 + 2 * k;
        rows[static_cast<size_t>(31000 + k)].blocked = 40000 + k;        // not listed (spids above the list)
    }
    return rows;
}

void BM_BuildChains(benchmark::State &state)
{
    const std::vector<TChainRow> rows = reading(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int chains = 0;
    for (auto _ : state) {
        const TBlockingChains c = TBlockingChains::Build(rows);
        chains = c.Chains();
        benchmark::DoNotOptimize(chains);
    }
    state.counters["chains"] = chains;
}
BENCHMARK(BM_BuildChains)->Args({32767, 5000})->Args({32767, 32767})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
