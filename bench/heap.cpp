// Engine heap against glibc malloc/free: a 16 B–64 KB mix with every fourth
// request aligned to 32, churned through a ring of live blocks.
#include "EngineVsAnchor.h"
#include "core/EngineHeap.h"

#include <cmath>
#include <cstdlib>
#include <malloc.h>
#include <random>
#include <vector>

namespace {

constexpr int kSizes = 4096;
constexpr int kLive = 256;

// Sizes skewed to the small end, as engine traffic is: log-uniform in 16 B–64 KB.
const std::vector<size_t>& Sizes() {
    static const std::vector<size_t> sizes = [] {
        std::vector<size_t> out;
        std::mt19937 random(42);
        std::uniform_real_distribution<double> exponent(4.0, 16.0);
        for (int i = 0; i < kSizes; ++i)
            out.push_back(size_t(std::pow(2.0, exponent(random))));
        return out;
    }();
    return sizes;
}

struct EngineSide {
    static void* Alloc(size_t size, bool bAligned) {
        return bAligned ? EngineHeap::AllocAligned(size, 32) : EngineHeap::Alloc(size);
    }
    static void Free(void* p) { EngineHeap::Free(p); }
};

struct AnchorSide {
    static void* Alloc(size_t size, bool bAligned) {
        if (!bAligned)
            return malloc(size);
        void* p = nullptr;
        return posix_memalign(&p, 32, size) == 0 ? p : nullptr;
    }
    static void Free(void* p) { free(p); }
};

template <class Side>
void Churn(benchmark::State& state) {
    const std::vector<size_t>& sizes = Sizes();
    void* live[kLive] = {};
    size_t next = size_t(state.thread_index()) * 977;
    for (auto _ : state) {
        for (int i = 0; i < kLive; ++i) {
            size_t n = next++ % kSizes;
            Side::Free(live[i]);
            live[i] = Side::Alloc(sizes[n], (n & 3) == 0);
            benchmark::DoNotOptimize(live[i]);
        }
    }
    for (void*& p : live)
        Side::Free(p);
    state.SetItemsProcessed(int64_t(state.iterations()) * kLive);
}

} // namespace

int main(int argc, char** argv) {
    // Both sides run on the same glibc arena. Left alone, it grows and trims
    // its top with brk and faults fresh pages in all the time, which swamps
    // what is measured: give it a large top once and let it keep it.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    void* volatile pWarm = malloc(size_t(128) << 20);
    free(pWarm);
    for (int threads : {1, 4}) {
        benchmark::RegisterBenchmark("HeapMix/engine", Churn<EngineSide>)->Threads(threads)->UseRealTime();
        benchmark::RegisterBenchmark("HeapMix/anchor", Churn<AnchorSide>)->Threads(threads)->UseRealTime();
    }
    EngineVsAnchorReporter::Targets() = {{"HeapMix", "<= 1.2 (1 thread), <= 4 (4 threads)"}};
    return RunEngineVsAnchor(argc, argv);
}
