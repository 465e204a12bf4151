// Pool churn, 8–768 B, against glibc malloc/free. Each thread works its own
// set of ten pools (the size-pool sizes), as a pool each. Every pool operation
// runs under the pool's own recursive lock, which glibc's thread cache never
// takes: the anchor takes the same lock (one per size class, its thread's own)
// around each malloc and free, so the ratio compares the allocators' own work.
#include "core/FixedSizePoolLock.h"
#include "EngineVsAnchor.h"
#include "core/EngineHeap.h"
#include "core/FixedSizePool.h"

#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kPoolSizes[] = {8, 12, 16, 20, 32, 56, 96, 192, 384, 768};
constexpr int kPoolCount = 10;
constexpr int kRequests = 4096;
constexpr int kLive = 512;

struct Request {
    int mPool;
    size_t mSize;
};

const std::vector<Request>& Requests() {
    static const std::vector<Request> requests = [] {
        std::vector<Request> out;
        std::mt19937 random(7);
        for (int i = 0; i < kRequests; ++i) {
            // Small blocks dominate engine traffic.
            int pool = int(random() % 4 == 0 ? random() % kPoolCount : random() % 5);
            int low = pool == 0 ? 1 : kPoolSizes[pool - 1] + 1;
            out.push_back({pool, size_t(low + int(random() % unsigned(kPoolSizes[pool] - low + 1)))});
        }
        return out;
    }();
    return requests;
}

struct PoolSet {
    PoolSet() {
        for (int i = 0; i < kPoolCount; ++i)
            mpPools[i] = std::make_unique<FixedSizePool>(false, "Bench", kPoolSizes[i], 1024, 1024, kHeapTagGeneral);
    }
    std::unique_ptr<FixedSizePool> mpPools[kPoolCount];
};

void EngineChurn(benchmark::State& state) {
    PoolSet pools;
    const std::vector<Request>& requests = Requests();
    struct Live {
        void* mpBlock;
        int mPool;
    } live[kLive] = {};
    size_t next = size_t(state.thread_index()) * 131;
    for (auto _ : state) {
        for (int i = 0; i < kLive; ++i) {
            const Request& request = requests[next++ % kRequests];
            if (live[i].mpBlock)
                pools.mpPools[live[i].mPool]->Free(live[i].mpBlock);
            live[i] = {pools.mpPools[request.mPool]->Alloc(request.mSize, nullptr), request.mPool};
            benchmark::DoNotOptimize(live[i].mpBlock);
        }
    }
    for (Live& entry : live)
        if (entry.mpBlock)
            pools.mpPools[entry.mPool]->Free(entry.mpBlock);
    state.SetItemsProcessed(int64_t(state.iterations()) * kLive);
}

void AnchorChurn(benchmark::State& state) {
    const std::vector<Request>& requests = Requests();
    std::unique_ptr<FixedSizePoolLock[]> locks(new FixedSizePoolLock[kPoolCount]);
    struct Live {
        void* mpBlock;
        int mPool;
    } live[kLive] = {};
    size_t next = size_t(state.thread_index()) * 131;
    for (auto _ : state) {
        for (int i = 0; i < kLive; ++i) {
            const Request& request = requests[next++ % kRequests];
            if (live[i].mpBlock) {
                FixedSizePoolLockScope lock(locks[live[i].mPool]);
                free(live[i].mpBlock);
            }
            FixedSizePoolLockScope lock(locks[request.mPool]);
            live[i] = {malloc(request.mSize), request.mPool};
            benchmark::DoNotOptimize(live[i].mpBlock);
        }
    }
    for (Live& entry : live)
        free(entry.mpBlock);
    state.SetItemsProcessed(int64_t(state.iterations()) * kLive);
}

} // namespace

int main(int argc, char** argv) {
    // The engine always runs worker threads, and glibc skips atomic operations (in its mutexes and
    // malloc) while a process has never started one: start one first, so that the 1-thread cases
    // time what a threaded process pays.
    std::thread([] {}).join();
    for (int threads : {1, 4}) {
        benchmark::RegisterBenchmark("PoolChurn/engine", EngineChurn)->Threads(threads)->UseRealTime();
        benchmark::RegisterBenchmark("PoolChurn/anchor", AnchorChurn)->Threads(threads)->UseRealTime();
    }
    EngineVsAnchorReporter::Targets() = {{"PoolChurn", "<= 1.15 (1 and 4 threads; both sides locked)"}};
    return RunEngineVsAnchor(argc, argv);
}
