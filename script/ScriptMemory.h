#pragma once
#include <cstddef>
#include <cstdint>

// Memory of the script machine, in three tiers by block size:
// - blocks of up to kVmPooledBlockMax (256) bytes come from size classes (script/vm/VmBlockPool.h)
//   whose 64 KB slabs come from the engine heap and are kept until a low-memory warning finds them
//   holding no block in use (ReleaseScriptFreeMemory); the machine's tables, closures and short
//   strings live here, so their turnover costs a list pop and push;
// - blocks of up to kMaxPoolBlock bytes come from a 3 MB TLSF region of our own (no heap mutex,
//   constant time), and small ones go there too when no slab can be had; when the region is full,
//   those of up to kVmBlockPoolMax (1280) bytes come from size classes too (a large heap of objects
//   has hundreds of thousands of 320-byte node vectors: from the engine heap each took its mutex,
//   and the C heap's top took a page fault for every 4 KB it was carved);
// - larger blocks, and blocks of the middle tier above that when the region is full, come from the
//   engine heap and are counted in the script heap count.
// Invariant: a live block of at most kVmBlockPoolMax bytes lies in the region or in a class slab,
// never in the engine heap, so its size (which the machine always passes) and the region's address
// range tell where it goes back to (checked builds check each class block freed: VmBlockPool::Give).
// Main thread only: nothing here has a lock.
class LuaSmallBlockPool {
public:
    static constexpr uint32_t kPoolBytes = 0x300000;
    static constexpr size_t kMaxPoolBlock = 4095;

    // Takes the region on the first call and sets the C heap to keep freed memory in the process;
    // later calls (script restarts) reuse the region. The region is kept until the process ends.
    static void Initialize();
    static bool IsInitialized();
    // Whether the address lies in the region (first byte to last byte).
    static bool Contains(const void* address);
    // TLSF reallocation; a null block allocates. Null when the region cannot serve.
    static void* Realloc(void* block, size_t size);
    static void Free(void* block);
    // The small blocks' share of the region's size: the region's used bytes (each block's size plus
    // 16, plus its overhead) and the class blocks' bytes in use, over the region size.
    static float GetUsage();
    static uint32_t GetUsedBytes();
};

// The allocation function handed to the script machine (the machine's realloc/free contract: a
// block comes back with the size it was last given). The user pointer is not read. Null, with the
// old block untouched, when nothing can serve.
void* ScriptAllocator(void* userData, void* block, size_t oldSize, size_t newSize);
// Frees a script block of that size to its class, the region or the engine heap; null does nothing.
void ScriptFree(void* block, size_t size);
// Bytes of class blocks in use (their class sizes) and of the slabs that hold them.
size_t GetScriptClassBytes();
size_t GetScriptSlabBytes();
// A low-memory warning's share (ScriptServices::ReleaseFreeMemory): gives the engine heap back every
// class slab that holds no block in use, with a console line; answers the bytes given back.
size_t ReleaseScriptFreeMemory();
// Bytes of script blocks that live in the engine heap (their usable sizes).
int32_t GetScriptHeapCount();

// ScriptCollectGarbage modes.
constexpr int32_t kScriptGCPressure = 0;         // the pressure rule (any mode not listed)
constexpr int32_t kScriptGCFull = 1;             // a full collection
constexpr int32_t kScriptGCStop = 100;           // stop the collector
constexpr int32_t kScriptGCRestart = 200;        // restart it
constexpr int32_t kScriptGCPressureAlways = 300; // the pressure rule even while stopped

// Heap bytes and region usage from which the pressure rule collects.
constexpr int32_t kScriptHeapPressureBytes = 0x300000;
constexpr float kScriptPoolPressureUsage = 0.8f;
// The pressure rule collects at most once per this many seconds, for at most kScriptGCStepBudget
// seconds of incremental steps.
constexpr double kScriptGCInterval = 1.0 / 3.0;
constexpr double kScriptGCStepBudget = 1.0 / 30.0;

// Decides when the script collector runs: a full collection on request (mode 1), otherwise
// incremental steps under pressure only. Nothing without a script state.
void ScriptCollectGarbage(int32_t mode);
bool IsScriptCollectorStopped();
