/*
 * Grabs system memory in steps until a target is passed, then returns it. Touch calls Begin once
 * and repeats Step while the reserve is active. Step itself ends the run through Release when
 * NextGrabSize gives 0, the table is full or malloc fails, and that clears the flag the loop
 * watches. These functions lock the heap mutex and call one another while holding it, which works
 * only because the mutex is recursive.
 */
#include "core/MemoryReserve.h"

#include "core/EngineHeap.h"
#include "core/MemoryFigures.h"
#include "core/Mutex.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <time.h>

// Reserve state, guarded by the heap mutex. The table holds target / 4096
// entries; each step adds at least one page, so only the last step before the
// target is passed can find it full.
struct ReserveBlock {
    void* mpMemory;
    uint32_t mBytes;
};

static bool sbActive = false;
static uint32_t sTarget = 0;
static uint32_t sGrabbed = 0;
static ReserveBlock* spTable = nullptr;
// Counted in table entries, not bytes.
static int sCapacity = 0;
static int sCount = 0;

static std::atomic<bool> sbEnabled{MemoryReserve::kEnabledByDefault};
static bool AnswerNotExporting() { return false; }
static std::atomic<MemoryReserve::ExportModeQuery> sExportModeQuery{&AnswerNotExporting};

static constexpr uint32_t kPageBytes = 4096;

void MemoryReserve::SetEnabled(bool bEnabled) { sbEnabled.store(bEnabled); }
bool MemoryReserve::IsEnabled() { return sbEnabled.load(); }

void MemoryReserve::SetExportModeQuery(ExportModeQuery query) {
    // A null query restores the default, so Touch can call the stored pointer without a check.
    sExportModeQuery.store(query ? query : &AnswerNotExporting);
}

uint32_t MemoryReserve::ComputeTarget(uint32_t userMemory) {
    // A user memory of 100 MB gives 52 MB; 512 MB would give 464 MB and is capped at 256 MB.
    float deserved = float(uint32_t(userMemory - 0x3000000u));
    float cap = float(0x10000000u);
    return uint32_t(deserved < cap ? deserved : cap);
}

void MemoryReserve::ReclaimAndTouch() {
    EngineHeap::ReportStartUpLine("--- Time To Engine %f\n", EngineHeap::TakeSecondsSinceMark());
    EngineHeap::MarkTime();
    Touch();
    EngineHeap::ReportStartUpLine("--- ReclaimAndTouchMemory %f\n", EngineHeap::TakeSecondsSinceMark());
}

void MemoryReserve::Touch() {
    if (!IsEnabled())
        return;
    if (sExportModeQuery.load()())
        return;
    EngineHeap::MarkTime();
    Begin();
    while (IsActive()) {
        Step();
        // 5,000,000 ns is 5 ms. The mutex is not held here, so other threads can use the heap
        // between steps.
        timespec pause = {0, 5000000};
        nanosleep(&pause, nullptr);
    }
}

void MemoryReserve::Begin() {
    MutexLock lock(EngineHeap::GetMutex());
    if (sbActive)
        Release(true);
    sTarget = ComputeTarget(EngineHeap::GetUserMemory());
    // A Begin that finds nothing to grab leaves its table allocated while inactive, and Release
    // returns early in that state, so the old table is freed here.
    free(spTable);
    sCapacity = int(sTarget / kPageBytes);
    // At least one entry is requested even for a zero target, so that a null result means failure.
    spTable = static_cast<ReserveBlock*>(calloc(sCapacity ? sCapacity : 1, sizeof(ReserveBlock)));
    fprintf(stderr, "MemorySpider - MemoryWeDeserve=%f \n", sTarget / 1048576.0);
    sGrabbed = 0;
    sCount = 0;
    // The flag is still false while NextGrabSize runs; a target already passed or a failed table
    // leaves the reserve inactive.
    sbActive = spTable && NextGrabSize() != 0;
}

uint32_t MemoryReserve::GetSystemFreeBytes() {
    uint64_t bytes = EngineHeap::GetMemoryFigures().GetFreeBytes();
    return bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
}

uint32_t MemoryReserve::NextGrabSize() {
    MutexLock lock(EngineHeap::GetMutex());
    uint32_t freeBytes = GetSystemFreeBytes();
    // Summed wide: the u32 figures can add up past 4 GB.
    uint64_t total = uint64_t(freeBytes) + EngineHeap::GetBytesInUse();
    // The reserve's blocks are missing from the engine's bytes in use and have to be added
    // separately.
    if (sbActive)
        total += sGrabbed;
    if (total > sTarget)
        return 0;
    // Half of the free memory, at most 8 MB: 10 MB free gives 5 MB, 100 MB free gives 8 MB. Below
    // 2 free bytes this is 0, which also ends the run.
    uint32_t half = freeBytes / 2;
    return half < 0x800000u ? half : 0x800000u;
}

void MemoryReserve::Step() {
    MutexLock lock(EngineHeap::GetMutex());
    if (!sbActive)
        return;
    uint32_t grab = NextGrabSize();
    if (grab == 0 || sCount >= sCapacity) {
        Release(true);
        return;
    }
    // Rounds down to whole pages but takes at least one: 10000 bytes become 2 pages, 3000 bytes
    // become 1.
    uint32_t pages = grab > kPageBytes - 1 ? grab / kPageBytes : 1;
    uint32_t bytes = pages * kPageBytes;
    char* pMemory = static_cast<char*>(malloc(bytes));
    if (!pMemory) {
        Release(true);
        return;
    }
    // Writing one byte in each page makes the kernel back it with real memory; malloc alone may
    // only reserve addresses.
    for (uint32_t offset = 0; offset < bytes; offset += kPageBytes)
        pMemory[offset] = char(0xAA);
    spTable[sCount++] = {pMemory, bytes};
    sGrabbed += bytes;
}

static void FreeNewestBlocks(int count) {
    for (int i = 0; i < count && sCount > 0; ++i) {
        // Taking from the end keeps the live entries packed in 0 to sCount - 1, where Step
        // appends.
        ReserveBlock& block = spTable[--sCount];
        free(block.mpMemory);
        sGrabbed -= block.mBytes;
        block = {nullptr, 0};
    }
}

void MemoryReserve::Release(bool bFull) {
    MutexLock lock(EngineHeap::GetMutex());
    if (!sbActive)
        return;
    if (!bFull) {
        // 7 blocks lose 2 and keep 5; the reserve stays active.
        if (sCount >= 3)
            FreeNewestBlocks(sCount / 3);
        return;
    }
    sbActive = false;
    // The count is passed by value, so the loop bound holds while sCount falls to 0.
    FreeNewestBlocks(sCount);
    free(spTable);
    spTable = nullptr;
    sCapacity = 0;
    fprintf(stderr, "MemorySpider - Spider Free %f,  System Free Mem:%f\n", EngineHeap::TakeSecondsSinceMark(),
            GetSystemFreeBytes() / 1048576.0);
}

bool MemoryReserve::IsActive() {
    MutexLock lock(EngineHeap::GetMutex());
    return sbActive;
}

uint32_t MemoryReserve::GetTarget() {
    MutexLock lock(EngineHeap::GetMutex());
    return sTarget;
}

uint32_t MemoryReserve::GetGrabbed() {
    MutexLock lock(EngineHeap::GetMutex());
    return sGrabbed;
}

int MemoryReserve::GetBlockCount() {
    MutexLock lock(EngineHeap::GetMutex());
    return sCount;
}
