#include "script/ScriptMemory.h"

#include "core/AbsoluteClock.h"
#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/TlsfHeap.h"
#include "script/ScriptGuard.h"
#include "script/ScriptManager.h"
#include "script/vm/VmApi.h"

#include <cstring>

namespace {

// The region and its heap. The region is freed by the exit handler (this object's destructor).
struct SmallBlockRegion {
    char* mpBlock = nullptr;
    TlsfHeap mHeap;

    ~SmallBlockRegion() {
        EngineHeap::Free(mpBlock);
        mpBlock = nullptr;
    }
};

SmallBlockRegion& Region() {
    static SmallBlockRegion sRegion;
    return sRegion;
}

// The machine wants 16-aligned blocks; the region's are 8-aligned. A block that comes out 8 off is
// handed out 8 bytes further on, with a marker word (derived from the address it is handed out at)
// in the 8 bytes skipped. The region's own size words never reach the marker's high bits.
constexpr uintptr_t kShiftMarker = 0x5C417000A11C0000ull;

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

void* HeapBlock(void* block, size_t oldSize, size_t newSize) {
    void* fresh = EngineHeap::Alloc(newSize);
    if (!fresh)
        return nullptr;
    sScriptHeapCount += int32_t(EngineHeap::GetSize(fresh));
    if (block) {
        memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
        LuaSmallBlockPool::Free(block);
    }
    return fresh;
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
    region.mpBlock = static_cast<char*>(EngineHeap::AllocAligned(kPoolBytes, 32));
    QV_GUARD_VOID(region.mpBlock, "script memory: no %u bytes for the small-block pool", kPoolBytes);
    if (!region.mHeap.Initialize(-1, region.mpBlock, region.mpBlock + kPoolBytes)) {
        EngineHeap::Free(region.mpBlock);
        region.mpBlock = nullptr;
        ConsoleReport(kConsoleLevelError, nullptr, "script memory: small-block pool unusable");
    }
}

bool LuaSmallBlockPool::IsInitialized() { return Region().mpBlock != nullptr; }

bool LuaSmallBlockPool::Contains(const void* address) {
    const char* first = Region().mpBlock;
    const char* p = static_cast<const char*>(address);
    return first && p >= first && p < first + kPoolBytes;
}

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

float LuaSmallBlockPool::GetUsage() {
    return Region().mpBlock ? float(Region().mHeap.GetUsed()) / float(kPoolBytes) : 0.0f;
}

uint32_t LuaSmallBlockPool::GetUsedBytes() { return Region().mpBlock ? Region().mHeap.GetUsed() : 0; }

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

void ScriptFree(void* block) {
    if (!block)
        return;
    if (LuaSmallBlockPool::Contains(block)) {
        LuaSmallBlockPool::Free(block);
        return;
    }
    sScriptHeapCount -= int32_t(EngineHeap::GetSize(block));
    EngineHeap::Free(block);
}

void* ScriptAllocator(void* userData, void* block, size_t oldSize, size_t newSize) {
    if (block && oldSize == newSize)
        return block;
    if (newSize == 0) {
        ScriptFree(block);
        return nullptr;
    }
    if (block && !LuaSmallBlockPool::Contains(block)) {
        // Heap blocks never resize in place: a block that shrinks enough moves into the pool.
        void* fresh = ScriptAllocator(userData, nullptr, 0, newSize);
        if (!fresh)
            return nullptr;
        memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
        ScriptFree(block);
        return fresh;
    }
    if (newSize <= LuaSmallBlockPool::kMaxPoolBlock) {
        if (void* pooled = LuaSmallBlockPool::Realloc(block, newSize))
            return pooled;
    }
    return HeapBlock(block, block ? oldSize : 0, newSize);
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
    // Collections run finalizers, which may raise.
    ScriptGuard(L, [mode](lua_State* state) { CollectByMode(state, mode); });
}
