#include "core/EngineHeap.h"

#include "core/AbsoluteClock.h"
#include "core/MemoryFigures.h"
#include "core/MemoryReserve.h"
#include "core/Mutex.h"
#include "core/ScriptServices.h"

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

// Referenced by the link options of `core`, so every program that links the
// library takes this file and with it the global operator new/delete below.
extern "C" {
int QvEngineHeapLinkAnchor = 0;
}

static constinit ImmortalMutex sHeapMutex;
static bool sbInitialized = false;       // under the mutex
static size_t sBytesInUse = 0;           // under the mutex
static size_t sBytesHighWater = 0;       // under the mutex: the most in use at once
static std::atomic<uint32_t> sBudget{0}; // written once during initialisation
static uint32_t sUserMemory = 0;         // under the mutex
static std::atomic<uint64_t> sTimingMark{0};
static MemoryFigures* spFigures = nullptr;

static uint32_t ClampU32(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : uint32_t(value); }

static uint64_t sAllocationCount = 0; // under the mutex

static void CountIn(void* pBlock) {
    if (!pBlock)
        return;
    sBytesInUse += malloc_usable_size(pBlock);
    if (sBytesInUse > sBytesHighWater)
        sBytesHighWater = sBytesInUse;
    ++sAllocationCount;
}

HeapClass EngineHeap::ClassifyPhysicalMemory(uint64_t physicalBytes) {
    int32_t physical = physicalBytes > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(physicalBytes);
    int32_t megabytes = physical / (1 << 20);
    if (megabytes < 128)
        return {0x3600000, "iPhoneHeap - 3G mode.\n"};
    if (megabytes < 256)
        return {0x8000000, "iPhoneHeap - 3GS/iPad1 mode.\n"};
    if (megabytes < 512)
        return {0xE000000, "iPhoneHeap - 4/iPad2 mode.\n"};
    return {0x18000000, "iPhoneHeap - iPad3 mode.\n"};
}

static void ShowKeptStartUpLines();

// The start-up lines wait here until the program shows them: the heap starts during static
// initialisation, before any program could say whether its output may carry them.
static char sStartUpLines[512];
static size_t sStartUpLength = 0;               // under the mutex
static std::atomic<bool> sbStartUpShown{false}; // set once, by the game

__attribute__((format(printf, 1, 2))) static void AddStartUpLine(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const size_t room = sizeof(sStartUpLines) - sStartUpLength;
    const int written = vsnprintf(sStartUpLines + sStartUpLength, room, format, arguments);
    va_end(arguments);
    if (written > 0)
        sStartUpLength += size_t(written) < room ? size_t(written) : room - 1;
    if (sbStartUpShown.load(std::memory_order_relaxed))
        ShowKeptStartUpLines();
}

void EngineHeap::Initialize() {
    MutexLock lock(sHeapMutex.Get());
    if (sbInitialized)
        return;
    sbInitialized = true;
    MarkTime();

    MemoryFigures& figures = GetMemoryFigures();
    uint64_t physicalBytes = figures.GetPhysicalBytes();
    uint32_t physical = physicalBytes > uint64_t(INT32_MAX) ? INT32_MAX : uint32_t(physicalBytes);
    AddStartUpLine("iPhoneHeap - Physical memory is %fMB.\n", physical / 1048576.0);
    HeapClass heapClass = ClassifyPhysicalMemory(physicalBytes);
    sBudget.store(heapClass.mBudget, std::memory_order_relaxed);
    AddStartUpLine("%s", heapClass.mpMessage);

    sUserMemory = ClampU32(figures.GetUserBytes());
    AddStartUpLine("iPhoneHeap - User memory is %fMB.\n", sUserMemory / 1048576.0);
    AddStartUpLine("iPhoneHeap - Process free is %fMB.\n", ClampU32(figures.GetFreeBytes()) / 1048576.0);
    AddStartUpLine("--- Normal Heap Init %f\n", TakeSecondsSinceMark());
}

// Under the mutex: what was kept goes out once.
static void ShowKeptStartUpLines() {
    fwrite(sStartUpLines, 1, sStartUpLength, stderr);
    sStartUpLength = 0;
}

void EngineHeap::ShowStartUpLines() {
    MutexLock lock(sHeapMutex.Get());
    if (!sbInitialized)
        Initialize();
    sbStartUpShown.store(true, std::memory_order_relaxed);
    ShowKeptStartUpLines();
}

// The lines are kept until a game shows them, so this start differs from Initialize only in name.
void EngineHeap::InitializeWithoutReport() { Initialize(); }

bool EngineHeap::AreStartUpLinesShown() { return sbStartUpShown.load(std::memory_order_relaxed); }

void EngineHeap::ReportStartUpLine(const char* format, double seconds) {
    if (!AreStartUpLinesShown())
        return;
    fprintf(stderr, format, seconds);
}

void* EngineHeap::Alloc(size_t size) {
    MutexLock lock(sHeapMutex.Get());
    if (!sbInitialized)
        Initialize();
    void* pBlock = malloc(size);
    CountIn(pBlock);
    return pBlock;
}

void* EngineHeap::AllocAligned(size_t size, size_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    MutexLock lock(sHeapMutex.Get());
    if (!sbInitialized)
        Initialize();
    void* pBlock = nullptr;
    if (posix_memalign(&pBlock, alignment, size) != 0)
        return nullptr;
    CountIn(pBlock);
    return pBlock;
}

void EngineHeap::Free(void* pBlock) {
    if (!pBlock)
        return;
    MutexLock lock(sHeapMutex.Get());
    if (!sbInitialized)
        Initialize();
    // A malloc block that never passed through here may arrive; never go below 0.
    size_t size = malloc_usable_size(pBlock);
    sBytesInUse = size > sBytesInUse ? 0 : sBytesInUse - size;
    free(pBlock);
}

void* EngineHeap::Realloc(void* pBlock, size_t size) {
    if (!pBlock)
        return Alloc(size);
    if (size == 0)
        return nullptr;
    MutexLock lock(sHeapMutex.Get());
    if (!sbInitialized)
        Initialize();
    const size_t old = malloc_usable_size(pBlock);
    void* pResized = realloc(pBlock, size);
    if (!pResized)
        return nullptr;
    sBytesInUse = old > sBytesInUse ? 0 : sBytesInUse - old;
    sBytesInUse += malloc_usable_size(pResized);
    if (sBytesInUse > sBytesHighWater)
        sBytesHighWater = sBytesInUse;
    return pResized;
}

size_t EngineHeap::GetSize(const void* pBlock) {
    if (!pBlock)
        return 0;
    MutexLock lock(sHeapMutex.Get());
    if (!sbInitialized)
        Initialize();
    return malloc_usable_size(const_cast<void*>(pBlock));
}

static std::atomic<uint64_t> sPageMapRequests{0};

bool EngineHeap::MapPages(void* pBlock, size_t size) {
#if defined(__linux__)
    // The advice's number, for C libraries older than the kernels that take it; an older kernel
    // refuses it (EINVAL) and the pages are then mapped as they are first written, as before.
    constexpr int kPopulateWrite = 23;
    static const uintptr_t pageBytes = uintptr_t(sysconf(_SC_PAGESIZE));
    if (!pBlock || pageBytes == 0 || (pageBytes & (pageBytes - 1)) != 0)
        return false;
    const uintptr_t begin = (uintptr_t(pBlock) + pageBytes - 1) & ~(pageBytes - 1);
    const uintptr_t end = (uintptr_t(pBlock) + size) & ~(pageBytes - 1);
    if (end <= begin)
        return false;
    sPageMapRequests.fetch_add(1, std::memory_order_relaxed);
    return madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite) == 0;
#else
    (void)pBlock;
    (void)size;
    return false;
#endif
}

uint64_t EngineHeap::GetPageMapRequests() { return sPageMapRequests.load(std::memory_order_relaxed); }

namespace {

// The C heap's top (the program break; reading it asks nothing of the system), or null where
// there is none to read.
char* HeapTop() {
#if defined(__linux__)
    void* top = sbrk(0);
    return top == reinterpret_cast<void*>(-1) ? nullptr : static_cast<char*>(top);
#else
    return nullptr;
#endif
}

struct PageRange {
    char* mpBegin = nullptr;
    size_t mSize = 0;
};

// Under the mutex, after the heap served the bytes [begin, end) of a block while its top moved from
// `top`: what it took from the system for them. Bytes past the top are a mapping of their own (or
// another heap's, taken whole as before); a heap that grew at its top served the block from there
// and keeps the rest of the growth for the next blocks, so all of the growth is taken.
PageRange WhatTheHeapTook(char* top, char* begin, char* end) {
    char* now = HeapTop();
    if (!now || begin >= now)
        return {begin, size_t(end - begin)};
    if (top && now > top)
        return {top, size_t(now - top)};
    return {};
}

} // namespace

// The pages are mapped once the lock is let go: a large block takes a while, and other threads
// allocate meanwhile (mapping pages that another block now holds leaves its bytes as they are).
void* EngineHeap::AllocMapped(size_t size) {
    char* pBlock = nullptr;
    PageRange taken;
    {
        MutexLock lock(sHeapMutex.Get());
        char* top = HeapTop();
        pBlock = static_cast<char*>(Alloc(size));
        if (pBlock)
            taken = WhatTheHeapTook(top, pBlock, pBlock + size);
    }
    MapPages(taken.mpBegin, taken.mSize);
    return pBlock;
}

void* EngineHeap::ReallocMapped(void* pBlock, size_t size) {
    char* pResized = nullptr;
    PageRange taken;
    {
        MutexLock lock(sHeapMutex.Get());
        const size_t old = GetSize(pBlock);
        char* top = HeapTop();
        pResized = static_cast<char*>(Realloc(pBlock, size));
        if (pResized && size > old)
            taken = WhatTheHeapTook(top, pResized + old, pResized + size);
    }
    MapPages(taken.mpBegin, taken.mSize);
    return pResized;
}

uint32_t EngineHeap::GetBytesInUse() {
    MutexLock lock(sHeapMutex.Get());
    if (!sbInitialized)
        Initialize();
    return ClampU32(sBytesInUse);
}

uint64_t EngineHeap::GetBytesHighWater() {
    MutexLock lock(sHeapMutex.Get());
    return sBytesHighWater;
}

uint64_t EngineHeap::GetAllocationCount() {
    MutexLock lock(sHeapMutex.Get());
    return sAllocationCount;
}

uint32_t EngineHeap::GetBudget() { return sBudget.load(std::memory_order_relaxed); }

uint32_t EngineHeap::GetUserMemory() {
    MutexLock lock(sHeapMutex.Get());
    return sUserMemory;
}

Mutex& EngineHeap::GetMutex() { return sHeapMutex.Get(); }

void EngineHeap::RelieveMemoryPressure() {
    // First, so that what the scripts give back goes to the system with the rest.
    ScriptServices::Get().ReleaseFreeMemory();
    MutexLock lock(sHeapMutex.Get());
    malloc_trim(0);
    MemoryReserve::Release(false);
}

void* EngineHeap::AllocBytes(size_t size) { return ::operator new[](size, kHeapTagGeneral); }

void EngineHeap::FreeBytes(void* pBlock) { ::operator delete[](pBlock); }

MemoryFigures* EngineHeap::SetMemoryFigures(MemoryFigures* pFigures) {
    MutexLock lock(sHeapMutex.Get());
    MemoryFigures* pPrevious = spFigures;
    spFigures = pFigures;
    if (sbInitialized)
        sUserMemory = ClampU32(GetMemoryFigures().GetUserBytes());
    return pPrevious;
}

MemoryFigures& EngineHeap::GetMemoryFigures() {
    MemoryFigures* pFigures = spFigures;
    return pFigures ? *pFigures : GetSystemMemoryFigures();
}

double EngineHeap::TakeSecondsSinceMark() {
    uint64_t now = AbsoluteClock::GetTicks();
    uint64_t mark = sTimingMark.exchange(now, std::memory_order_relaxed);
    return double(now - mark) * GetSecondsPerTick();
}

void EngineHeap::MarkTime() { sTimingMark.store(AbsoluteClock::GetTicks(), std::memory_order_relaxed); }

void* ZipAllocHook(void* pOpaque, unsigned items, unsigned size) {
    size_t total = size_t(items) * size_t(size);
    return ::operator new[](total, kHeapTagGeneral);
}

void ZipFreeHook(void* pOpaque, void* pBlock) { ::operator delete[](pBlock); }

// ---- Global operators: every form leads to the engine heap ----

[[noreturn]] static void OutOfMemory(size_t size) {
    fprintf(stderr, "EngineHeap: out of memory: operator new of %zu bytes failed\n", size);
    abort();
}

static void* AllocOrDie(size_t size) {
    void* pBlock = EngineHeap::Alloc(size);
    if (!pBlock)
        OutOfMemory(size);
    return pBlock;
}

static void* AllocAlignedOrDie(size_t size, std::align_val_t alignment) {
    void* pBlock = EngineHeap::AllocAligned(size, size_t(alignment));
    if (!pBlock)
        OutOfMemory(size);
    return pBlock;
}

void* operator new(size_t size) { return AllocOrDie(size); }
void* operator new[](size_t size) { return AllocOrDie(size); }
void* operator new(size_t size, std::align_val_t alignment) { return AllocAlignedOrDie(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return AllocAlignedOrDie(size, alignment); }

void* operator new(size_t size, const std::nothrow_t&) noexcept { return EngineHeap::Alloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return EngineHeap::Alloc(size); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return EngineHeap::AllocAligned(size, size_t(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return EngineHeap::AllocAligned(size, size_t(alignment));
}

void* operator new[](size_t size, int heapTag) noexcept { return EngineHeap::Alloc(size); }
void* operator new[](size_t size, int heapTag, size_t alignment) noexcept {
    return EngineHeap::AllocAligned(size, alignment);
}

void operator delete(void* pBlock) noexcept { EngineHeap::Free(pBlock); }
void operator delete[](void* pBlock) noexcept { EngineHeap::Free(pBlock); }
void operator delete(void* pBlock, size_t) noexcept { EngineHeap::Free(pBlock); }
void operator delete[](void* pBlock, size_t) noexcept { EngineHeap::Free(pBlock); }
void operator delete(void* pBlock, std::align_val_t) noexcept { EngineHeap::Free(pBlock); }
void operator delete[](void* pBlock, std::align_val_t) noexcept { EngineHeap::Free(pBlock); }
void operator delete(void* pBlock, size_t, std::align_val_t) noexcept { EngineHeap::Free(pBlock); }
void operator delete[](void* pBlock, size_t, std::align_val_t) noexcept { EngineHeap::Free(pBlock); }
void operator delete(void* pBlock, const std::nothrow_t&) noexcept { EngineHeap::Free(pBlock); }
void operator delete[](void* pBlock, const std::nothrow_t&) noexcept { EngineHeap::Free(pBlock); }
void operator delete(void* pBlock, std::align_val_t, const std::nothrow_t&) noexcept { EngineHeap::Free(pBlock); }
void operator delete[](void* pBlock, std::align_val_t, const std::nothrow_t&) noexcept { EngineHeap::Free(pBlock); }
void operator delete[](void* pBlock, int heapTag) noexcept { EngineHeap::Free(pBlock); }
void operator delete[](void* pBlock, int heapTag, size_t alignment) noexcept { EngineHeap::Free(pBlock); }
