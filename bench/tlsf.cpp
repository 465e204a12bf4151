// TlsfHeap against glibc malloc/free: 24 B–4 KB requests in 2 MB and 10 MB
// regions, a region per thread. After the timing table, per-operation latency
// percentiles of both sides (p99.9 is the figure TLSF exists for).
#include "EngineVsAnchor.h"
#include "core/EngineHeap.h"
#include "core/TlsfHeap.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int kSizes = 4096;

const std::vector<size_t>& Sizes() {
    static const std::vector<size_t> sizes = [] {
        std::vector<size_t> out;
        std::mt19937 random(11);
        for (int i = 0; i < kSizes; ++i)
            out.push_back(24 + random() % (4096 - 24 + 1));
        return out;
    }();
    return sizes;
}

// Live blocks: about a third of the region at the mean request size.
int LiveCount(size_t regionBytes) { return int(regionBytes / 3 / 2060); }

class Region {
public:
    explicit Region(size_t bytes) : mpMemory(static_cast<char*>(EngineHeap::AllocAligned(bytes, 32))) {
        mHeap.Initialize(-1, mpMemory, mpMemory + bytes);
    }
    ~Region() { EngineHeap::Free(mpMemory); }
    TlsfHeap& Heap() { return mHeap; }

private:
    char* mpMemory;
    TlsfHeap mHeap;
};

struct EngineSide {
    explicit EngineSide(size_t regionBytes) : mRegion(regionBytes) {}
    void* Alloc(size_t size) { return mRegion.Heap().Alloc(size); }
    void Free(void* p) { mRegion.Heap().Free(p); }
    Region mRegion;
};

struct AnchorSide {
    explicit AnchorSide(size_t) {}
    void* Alloc(size_t size) { return malloc(size); }
    void Free(void* p) { free(p); }
};

template <class Side>
void Churn(benchmark::State& state) {
    size_t regionBytes = size_t(state.range(0)) << 20;
    Side side(regionBytes);
    const std::vector<size_t>& sizes = Sizes();
    std::vector<void*> live(size_t(LiveCount(regionBytes)), nullptr);
    size_t next = size_t(state.thread_index()) * 313;
    for (auto _ : state) {
        for (void*& slot : live) {
            side.Free(slot);
            slot = side.Alloc(sizes[next++ % kSizes]);
            benchmark::DoNotOptimize(slot);
        }
    }
    for (void* p : live)
        side.Free(p);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(live.size()));
}

// Nanoseconds of each free+alloc pair, sorted.
template <class Side>
std::vector<double> Latencies(size_t regionBytes, int rounds) {
    Side side(regionBytes);
    const std::vector<size_t>& sizes = Sizes();
    std::vector<void*> live(size_t(LiveCount(regionBytes)), nullptr);
    std::vector<double> out;
    out.reserve(size_t(rounds) * live.size());
    size_t next = 0;
    for (int round = 0; round < rounds; ++round) {
        for (void*& slot : live) {
            auto start = std::chrono::steady_clock::now();
            side.Free(slot);
            slot = side.Alloc(sizes[next++ % kSizes]);
            auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(slot);
            if (round > 0)
                out.push_back(std::chrono::duration<double, std::nano>(end - start).count());
        }
    }
    for (void* p : live)
        side.Free(p);
    std::sort(out.begin(), out.end());
    return out;
}

double Percentile(const std::vector<double>& sorted, double fraction) {
    return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, size_t(fraction * double(sorted.size())))];
}

void PrintLatencies() {
    std::printf("\n%-24s %12s %12s %12s %12s %8s\n", "latency (free+alloc)", "engine p50", "anchor p50", "engine p99.9",
                "anchor p99.9", "ratio");
    for (int megabytes : {2, 10}) {
        size_t bytes = size_t(megabytes) << 20;
        std::vector<double> engine = Latencies<EngineSide>(bytes, 200);
        std::vector<double> anchor = Latencies<AnchorSide>(bytes, 200);
        double engineTail = Percentile(engine, 0.999), anchorTail = Percentile(anchor, 0.999);
        const std::string region = std::to_string(megabytes) + " MB region";
        std::printf("%-24s %12.1f %12.1f %12.1f %12.1f %8.3f  target p99.9 <= glibc\n", region.c_str(),
                    Percentile(engine, 0.5), Percentile(anchor, 0.5), engineTail, anchorTail, engineTail / anchorTail);
        AppendBenchSummary("latency p99.9, " + region, engineTail / anchorTail, "<= 1.0 (glibc's p99.9)");
    }
}

} // namespace

int main(int argc, char** argv) {
    for (int threads : {1, 4}) {
        for (int megabytes : {2, 10}) {
            benchmark::RegisterBenchmark("Tlsf/engine", Churn<EngineSide>)
                ->Arg(megabytes)
                ->Threads(threads)
                ->UseRealTime();
            benchmark::RegisterBenchmark("Tlsf/anchor", Churn<AnchorSide>)
                ->Arg(megabytes)
                ->Threads(threads)
                ->UseRealTime();
        }
    }
    EngineVsAnchorReporter::Targets() = {{"Tlsf", "<= 1.2 (mean time)"}};
    int result = RunEngineVsAnchor(argc, argv);
    PrintLatencies();
    return result;
}
