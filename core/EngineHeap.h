#pragma once

#include <cstddef>
#include <cstdint>

class MemoryFigures;
class Mutex;

// Heap tags travel with tagged allocations; the heap accepts and ignores them.
constexpr int kHeapTagLongLived = 1;     // the temporary buffer, TLSF regions
constexpr int kHeapTagScratch = -1;      // the scratch buffer, temporary fallbacks
constexpr int kHeapTagGeneral = -2;      // pool chunks, string buffers, script blocks
constexpr int kHeapTagSceneObjects = -3; // chunks of the scene-object pools

// Budget chosen for a device class, with the line announcing it.
struct HeapClass {
    uint32_t mBudget;
    const char* mpMessage;
};

// The engine heap: every allocation that is not a pool, TLSF or temporary block.
// Backed by malloc / posix_memalign / free / malloc_usable_size, every call under
// one recursive mutex that is never destroyed. Sets itself up on first use
// (usually during static initialisation). Blocks carry no header of ours; the
// bytes in use are the usable sizes of live blocks. Allocation never throws:
// failure is null.
class EngineHeap {
public:
    static void Initialize();
    // The same start, named for the tools (vmrun, qvtool, the builders): start-up lines are kept
    // until a game shows them (ShowStartUpLines), so a tool prints only its own output.
    static void InitializeWithoutReport();

    static void* Alloc(size_t size);
    // alignment must be a power of two; the engine passes 32.
    static void* AllocAligned(size_t size, size_t alignment);
    // Null is ignored. Any malloc block may come here.
    static void Free(void* pBlock);
    // Resizes a block of Alloc (in place when the C heap can), keeping its bytes up to the smaller
    // size. Null, with the block untouched, on failure. A null block allocates; size 0 is not taken.
    static void* Realloc(void* pBlock, size_t size);
    // Usable size of a block; 0 for null.
    static size_t GetSize(const void* pBlock);
    // For a block about to be written through: its whole pages are mapped now, in one request to
    // the system, where it can (Linux 5.14 and later); elsewhere nothing. A page first written
    // one at a time costs a fault each, and on a virtual machine one fault costs several
    // microseconds, more than its page's share of most work done on it. Pages already mapped
    // stay as they are; the bytes are left untouched. True when the system mapped them; false when
    // the block holds no whole page or the system does not take the request.
    static bool MapPages(void* pBlock, size_t size);
    // Alloc and Realloc for a block about to be written through: what the C heap takes from the
    // system for it comes with its pages mapped (MapPages), that is all of the heap's growth at its
    // top, or the block's new bytes where they lie past the top (a mapping of their own). Memory
    // the heap hands out again was mapped when first written: it costs no request.
    static void* AllocMapped(size_t size);
    static void* ReallocMapped(void* pBlock, size_t size);
    // Requests MapPages has made to the system since start.
    static uint64_t GetPageMapRequests();

    static uint32_t GetBytesInUse();
    // The most bytes in use at once since the process started.
    static uint64_t GetBytesHighWater();
    // Blocks handed out since start (benchmarks count allocations per call with it).
    static uint64_t GetAllocationCount();
    // Fixed at initialisation; compared with the bytes in use by the object cache.
    static uint32_t GetBudget();
    // The user-memory figure read at initialisation (or from the last source installed).
    static uint32_t GetUserMemory();

    // Low-memory warning: the scripts' memory kept free goes back to the heap (ScriptServices),
    // the heap's free memory goes back to the system, and the memory reserve shrinks by a third.
    static void RelieveMemoryPressure();

    // Byte arrays of streams and string conversion.
    static void* AllocBytes(size_t size);
    static void FreeBytes(void* pBlock);

    // Device class from the physical memory. The figure is clamped to INT32_MAX
    // before it is classified (the class was chosen from a 4-byte signed figure).
    static HeapClass ClassifyPhysicalMemory(uint64_t physicalBytes);

    // Installs the memory-figure source (tests fake it); null restores the
    // system source. Re-reads the user memory. Returns the previous source.
    static MemoryFigures* SetMemoryFigures(MemoryFigures* pFigures);
    static MemoryFigures& GetMemoryFigures();

    // The heap's recursive lock; the memory reserve shares it so that pressure
    // relief and the reserve's steps never take two locks in opposite orders.
    static Mutex& GetMutex();

    // The start-up lines (the heap's figures when it starts, the first frame's timings) belong to
    // the game: they are kept until the game calls ShowStartUpLines, which prints the kept ones on
    // stderr and lets later ones through. Tools, tests and benchmarks never call it, so their output
    // is only their own.
    static void ShowStartUpLines();
    static bool AreStartUpLinesShown();
    // One timing line (format with one %f) on stderr, once the lines are shown; else nothing.
    static void ReportStartUpLine(const char* format, double seconds);

    // Start-up timing: seconds since the timing mark; the mark moves to now.
    static double TakeSecondsSinceMark();
    static void MarkTime();
};

// Hooks handed to the zip reader (minizip's alloc_func / free_func shapes).
void* ZipAllocHook(void* pOpaque, unsigned items, unsigned size);
void ZipFreeHook(void* pOpaque, void* pBlock);

// Tagged array forms: never throw, null on failure.
//   new (kHeapTagGeneral) char[n]; new (kHeapTagLongLived, 32) char[n];
void* operator new[](size_t size, int heapTag) noexcept;
void* operator new[](size_t size, int heapTag, size_t alignment) noexcept;
void operator delete[](void* pBlock, int heapTag) noexcept;
void operator delete[](void* pBlock, int heapTag, size_t alignment) noexcept;
