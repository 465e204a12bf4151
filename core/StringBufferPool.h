#pragma once
#include <cstddef>
#include <cstdint>

// Where every long String buffer comes from: one 2 MB block under a TLSF allocator, made on the first
// allocation and never given back, with the engine heap as the silent fallback when the block is full.
// One recursive mutex (never destroyed) guards the block and the counters. The counters cover only
// buffers in the block, in TLSF block sizes.
class StringBufferPool {
public:
    static constexpr size_t kBlockBytes = 2097152;

    // Never null unless the engine heap is exhausted too.
    static void* Allocate(size_t bytes);
    // Any buffer from Allocate, in any order, whatever its origin; null does nothing.
    static void Free(void* pBuffer);
    static void InitializeOnce();

    static int32_t GetCurrentBytes();
    static int32_t GetPeakBytes();
    // True for a buffer inside the block (false for heap fallbacks).
    static bool InBlock(const void* pBuffer);
};
