#pragma once
#include <cstddef>

// Blocks for DeferredLuaCall objects, recycled between the producer threads and the main thread so
// that a push costs no engine-heap lock in the steady state. Each thread keeps the blocks it may hand
// out and the blocks it freed; freed blocks move on in batches through one shared list of spares,
// which is bounded (the excess goes back to the engine heap). A thread's blocks go back to the engine
// heap when it ends. Any thread.
class DeferredLuaCallPool {
public:
    // A block of `bytes` (the call's size; other sizes come straight from the heap). Never null:
    // an exhausted heap ends the program, as the global operator new does.
    static void* Allocate(size_t bytes);
    // A block from Allocate of the same size; null does nothing.
    static void Free(void* block, size_t bytes);
    // Gives the shared spares and this thread's blocks back to the engine heap (script shutdown).
    static void Release();
    // Blocks held as spares and by this thread (tests).
    static int GetHeldCount();
};
