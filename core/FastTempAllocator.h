#pragma once

#include <cstdint>

// Short-lived work memory of the main thread: a 1 MB bump buffer and a 16 KB
// scratch buffer, created on first use and kept until exit. Callers take
// pieces by moving the fill mark and give them back by restoring it, so marks
// nest: later pieces are released first.
//
// Main thread only. There is one current record, the main thread's, made
// current by InitializeMainThread; before that every operation fails (null, 0).
struct MemoryContext {
    char* mpBuffer = nullptr;
    char* mpScratch = nullptr;
    int32_t mFillMark = 0;
    int32_t mScratchMark = 0;
    bool mbInUse = false; // the buffer is lent out whole (Acquire)

    ~MemoryContext();

    static void MakeMainThreadCurrent();
    static MemoryContext* GetCurrent();
};

class FastTempAllocator {
public:
    static constexpr int32_t kBufferBytes = 0x100000;
    static constexpr int32_t kScratchBytes = 0x4000;

    // alignment is a power of two (32 at most gives aligned addresses). Null
    // when lent out, when the rest of the buffer is too small, or off the main
    // context.
    static void* Alloc(int32_t size, int32_t alignment);
    static int32_t GetMark();
    // Rewinds (or advances) the fill mark; everything above it is free again.
    static void SetMark(int32_t mark);
    static int32_t GetFreeBytes();

    // Lends the free rest of the buffer out whole: Alloc fails until Release.
    // Returns the buffer at the fill mark.
    static void* Acquire();
    static void Release();
    static bool IsInUse();
    // The buffer at the fill mark, without lending it.
    static void* Peek();
    static bool HasBuffer();

    // Unaligned pieces of the scratch buffer; null when it is full.
    static void* ScratchAlloc(int32_t size);
    static int32_t GetScratchMark();
    static void SetScratchMark(int32_t mark);
};
