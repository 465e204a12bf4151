#include "script/ScriptMemory.h"

#include "core/AbsoluteClock.h"
#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/TlsfHeap.h"
#include "script/ScriptGuard.h"
#include "script/ScriptManager.h"
#include "script/vm/VmApi.h"
#include "script/vm/VmBlockPool.h"

#include <cstring>
#include <malloc.h>

namespace {

// A slab is written through as its blocks are carved, so its pages are mapped in one request (see
// EngineHeap::MapPages): a script that builds a large heap otherwise takes a page fault for every
// 4 KB it grows by. Heap blocks get the same from EngineHeap::AllocMapped where the heap grows for
// them.
void* TakeSlab(size_t bytes) {
    void* slab = EngineHeap::AllocAligned(bytes, 32);
    EngineHeap::MapPages(slab, bytes);
    return slab;
}
void GiveSlab(void* slab) { EngineHeap::Free(slab); }

// The region and its heap, and the size classes. Constant-initialised, so every allocation reaches
// it without a first-use check; the region and the slabs are freed by the exit handler (this
// object's destructor).
struct SmallBlockRegion {
    char* mpBlock = nullptr;
    TlsfHeap mHeap;
    VmBlockPool mClasses{&TakeSlab, &GiveSlab};
    size_t mClassBytes = 0; // class blocks in use, by their class sizes

    ~SmallBlockRegion() {
        EngineHeap::Free(mpBlock);
        mpBlock = nullptr;
    }
    bool Contains(const void* address) const {
        const char* p = static_cast<const char*>(address);
        return mpBlock && p >= mpBlock && p < mpBlock + LuaSmallBlockPool::kPoolBytes;
    }
};

constinit SmallBlockRegion sRegion;

SmallBlockRegion& Region() { return sRegion; }

// The machine wants 16-aligned blocks; the region's are 8-aligned. A block that comes out 8 off is
// handed out 8 bytes further on, with a marker word (derived from the address it is handed out at)
// in the 8 bytes skipped. The region's own size words never reach the marker's high bits.
constexpr uintptr_t kShiftMarker = 0x5C417000A11C0000ull;

// The C heap's settings for script memory: blocks below 32 MB come from the heap, not mappings of
// their own, and the heap keeps up to 64 MB free at its top before giving it back.
constexpr int kScriptHeapMmapThreshold = 32 << 20;
constexpr int kScriptHeapTrimThreshold = 64 << 20;

uint64_t MarkerFor(const void* block) {
    return uint64_t(kShiftMarker ^ reinterpret_cast<uintptr_t>(block)) | 0x8000000000000000ull;
}

bool IsShifted(const void* block) {
    uint64_t word;
    memcpy(&word, static_cast<const char*>(block) - 8, sizeof(word));
    return word == MarkerFor(block);
}

void* RawBlock(void* block) { return IsShifted(block) ? static_cast<char*>(block) - 8 : block; }

size_t PayloadSize(void* block) {
    const size_t payload = Region().mHeap.GetAllocationSize(RawBlock(block)) - 16;
    return IsShifted(block) ? payload - 8 : payload;
}

void* AllocAligned(size_t size) {
    char* raw = static_cast<char*>(Region().mHeap.Alloc(size + 8));
    if (!raw || (reinterpret_cast<uintptr_t>(raw) & 15) == 0)
        return raw;
    char* block = raw + 8;
    const uint64_t marker = MarkerFor(block);
    memcpy(raw, &marker, sizeof(marker));
    return block;
}

int32_t sScriptHeapCount = 0;
bool sbCollectorStopped = false;
uint64_t sLastCollectionTicks = AbsoluteClock::GetTicks();

double SecondsSince(uint64_t ticks) {
    const uint64_t now = AbsoluteClock::GetTicks();
    return now > ticks ? double(now - ticks) * GetSecondsPerTick() : 0.0;
}

bool IsUnderPressure() {
    return sScriptHeapCount >= kScriptHeapPressureBytes || LuaSmallBlockPool::GetUsage() >= kScriptPoolPressureUsage;
}

void* HeapBlock(size_t size) {
    void* fresh = EngineHeap::AllocMapped(size);
    if (!fresh)
        return nullptr;
    sScriptHeapCount += int32_t(EngineHeap::GetSize(fresh));
    return fresh;
}

// A new block of the size from its tier (see ScriptMemory.h); null when none can serve.
void* TakeBlock(size_t size) {
    SmallBlockRegion& region = Region();
    if (size <= kVmPooledBlockMax) {
        if (void* block = region.mClasses.Take(size)) {
            region.mClassBytes += VmBlockPool::ClassBytes(size);
            return block;
        }
        return LuaSmallBlockPool::Realloc(nullptr, size);
    }
    if (size <= LuaSmallBlockPool::kMaxPoolBlock) {
        if (void* block = LuaSmallBlockPool::Realloc(nullptr, size))
            return block;
        if (size <= kVmBlockPoolMax) { // the region is full: a class, or nothing (see the invariant)
            void* block = region.mClasses.Take(size);
            if (block)
                region.mClassBytes += VmBlockPool::ClassBytes(size);
            return block;
        }
    }
    return HeapBlock(size);
}

// Incremental steps for at most the step budget, until a cycle ends or the pressure is gone.
void CollectUnderPressure(lua_State* L) {
    if (!IsUnderPressure() || SecondsSince(sLastCollectionTicks) <= kScriptGCInterval)
        return;
    ConsoleReport(kConsoleLevelWarning, nullptr, "script memory: under pressure (%d heap bytes, pool %.2f)",
                  sScriptHeapCount, double(LuaSmallBlockPool::GetUsage()));
    ConsoleReport(kConsoleLevelWarning, nullptr, "script memory: collecting for at most %.3f s", kScriptGCStepBudget);
    const uint64_t start = AbsoluteClock::GetTicks();
    while (SecondsSince(start) < kScriptGCStepBudget) {
        if (lua_gc(L, LUA_GCSTEP, 1) == 1 || !IsUnderPressure())
            break;
    }
    sLastCollectionTicks = AbsoluteClock::GetTicks();
}

} // namespace

void LuaSmallBlockPool::Initialize() {
    SmallBlockRegion& region = Region();
    if (region.mpBlock)
        return;
    // Scripts build and drop large tables in cycles. By default the C heap hands freed blocks of a
    // few hundred KB and more back to the system and takes them again on the next cycle, which
    // costs a page fault per 4 KB touched; keeping up to 64 MB of freed memory in the process avoids
    // that churn. (A low-memory warning still trims it: EngineHeap::RelieveMemoryPressure.)
    mallopt(M_MMAP_THRESHOLD, kScriptHeapMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kScriptHeapTrimThreshold);
    region.mpBlock = static_cast<char*>(EngineHeap::AllocAligned(kPoolBytes, 32));
    QV_GUARD_VOID(region.mpBlock, "script memory: no %u bytes for the small-block pool", kPoolBytes);
    if (!region.mHeap.Initialize(-1, region.mpBlock, region.mpBlock + kPoolBytes)) {
        EngineHeap::Free(region.mpBlock);
        region.mpBlock = nullptr;
        ConsoleReport(kConsoleLevelError, nullptr, "script memory: small-block pool unusable");
    }
}

bool LuaSmallBlockPool::IsInitialized() { return Region().mpBlock != nullptr; }

bool LuaSmallBlockPool::Contains(const void* address) { return Region().Contains(address); }

void* LuaSmallBlockPool::Realloc(void* block, size_t size) {
    if (!Region().mpBlock)
        return nullptr;
    void* fresh = AllocAligned(size);
    if (!fresh || !block)
        return fresh;
    const size_t old = PayloadSize(block);
    memcpy(fresh, block, old < size ? old : size);
    Free(block);
    return fresh;
}

void LuaSmallBlockPool::Free(void* block) {
    if (block && Region().mpBlock)
        Region().mHeap.Free(RawBlock(block));
}

float LuaSmallBlockPool::GetUsage() { return float(GetUsedBytes()) / float(kPoolBytes); }

uint32_t LuaSmallBlockPool::GetUsedBytes() {
    const SmallBlockRegion& region = Region();
    return uint32_t(region.mClassBytes) + (region.mpBlock ? region.mHeap.GetUsed() : 0);
}

namespace {

void CollectByMode(lua_State* L, int32_t mode) {
    if (mode == kScriptGCFull) {
        ConsoleReport(kConsoleLevelNotice, nullptr, "script memory: full collection");
        lua_gc(L, LUA_GCCOLLECT, 0);
        sLastCollectionTicks = AbsoluteClock::GetTicks();
    } else {
        CollectUnderPressure(L);
    }
    // A step re-arms the collector; a stopped one is stopped again.
    if (sbCollectorStopped)
        lua_gc(L, LUA_GCSTOP, 0);
}

} // namespace

void ScriptFree(void* block, size_t size) {
    if (!block)
        return;
    SmallBlockRegion& region = Region();
    if (region.Contains(block)) {
        LuaSmallBlockPool::Free(block);
        return;
    }
    if (size <= kVmBlockPoolMax) {
        region.mClasses.Give(block, size);
        region.mClassBytes -= VmBlockPool::ClassBytes(size);
        return;
    }
    sScriptHeapCount -= int32_t(EngineHeap::GetSize(block));
    EngineHeap::Free(block);
}

namespace {

// ScriptAllocator beyond its hot paths: a new block that no class served, and every resize or
// free of a block that is not a class block (or that leaves its class).
[[gnu::noinline]] void* AllocateSlow(void* block, size_t oldSize, size_t newSize) {
    if (newSize == 0) {
        ScriptFree(block, oldSize);
        return nullptr;
    }
    if (!block) // a class could not serve it (no slab to be had), or it is larger
        return newSize <= kVmPooledBlockMax ? LuaSmallBlockPool::Realloc(nullptr, newSize) : TakeBlock(newSize);
    if (oldSize == newSize)
        return block;
    // A heap block that stays above the region's sizes grows or shrinks in place when the C heap
    // can (large arrays double as they fill).
    if (oldSize > LuaSmallBlockPool::kMaxPoolBlock && newSize > LuaSmallBlockPool::kMaxPoolBlock) {
        const int32_t oldBytes = int32_t(EngineHeap::GetSize(block));
        void* resized = EngineHeap::ReallocMapped(block, newSize);
        if (!resized)
            return nullptr;
        sScriptHeapCount += int32_t(EngineHeap::GetSize(resized)) - oldBytes;
        return resized;
    }
    void* fresh = TakeBlock(newSize);
    if (!fresh)
        return nullptr;
    memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
    ScriptFree(block, oldSize);
    return fresh;
}

} // namespace

// Blocks resize in place only within their class, or from heap size to heap size: anything else
// takes a block of the new size from its tier, copies and frees the old one (so a heap block that
// shrinks enough moves into the region or a class, and a region block that shrinks to a class size
// moves into the class). The hot paths (a class block taken, freed or kept within its class) come
// first and touch nothing else, so they need no stack frame.
void* ScriptAllocator(void*, void* block, size_t oldSize, size_t newSize) {
    SmallBlockRegion& region = Region();
    if (!block) {
        if (newSize - 1 < kVmPooledBlockMax) { // 1 to kVmPooledBlockMax
            if (void* fresh = region.mClasses.Take(newSize)) {
                region.mClassBytes += VmBlockPool::ClassBytes(newSize);
                return fresh;
            }
        }
        return newSize == 0 ? nullptr : AllocateSlow(nullptr, 0, newSize);
    }
    if (oldSize <= kVmPooledBlockMax && !region.Contains(block)) { // a class block
        if (newSize == 0) {
            region.mClasses.Give(block, oldSize);
            region.mClassBytes -= VmBlockPool::ClassBytes(oldSize);
            return nullptr;
        }
        if (newSize <= kVmPooledBlockMax && VmBlockPool::SameClass(oldSize, newSize))
            return block;
    }
    return AllocateSlow(block, oldSize, newSize);
}

size_t GetScriptClassBytes() { return Region().mClassBytes; }

size_t GetScriptSlabBytes() { return Region().mClasses.GetSlabBytes(); }

size_t ReleaseScriptFreeMemory() {
    VmBlockPool& classes = Region().mClasses;
    const size_t released = classes.ReleaseFreeSlabs();
    ConsoleReport(kConsoleLevelNotice, nullptr, "script memory: gave back %zu bytes of class slabs, %zu kept", released,
                  classes.GetSlabBytes());
    return released;
}

int32_t GetScriptHeapCount() { return sScriptHeapCount; }

bool IsScriptCollectorStopped() { return sbCollectorStopped; }

void ScriptCollectGarbage(int32_t mode) {
    lua_State* L = GetScriptState();
    if (mode == kScriptGCStop || mode == kScriptGCRestart) {
        sbCollectorStopped = mode == kScriptGCStop;
        if (L)
            lua_gc(L, sbCollectorStopped ? LUA_GCSTOP : LUA_GCRESTART, 0);
        return;
    }
    if (sbCollectorStopped && mode != kScriptGCPressureAlways)
        return;
    if (!L)
        return;
    // The pressure rule with the collector running and no pressure does nothing: skip the guard's set-up.
    if (mode != kScriptGCFull && !sbCollectorStopped && !IsUnderPressure())
        return;
    // Collections run finalizers, which may raise.
    ScriptGuard(L, [mode](lua_State* state) { CollectByMode(state, mode); });
}
