/*
 * Implements two allocation strategies: character arrays from new and delete, and temporary memory
 * that tries the scratch buffer before the bump buffer.
 */
#include "core/IK3Allocator.h"

#include "core/EngineHeap.h"
#include "core/FastTempAllocator.h"

#include <new>

void* K3HeapAllocator::Alloc(int size) {
    if (size < 0)
        return nullptr;
    // A size of 0 still gives a non-null block, which has to be freed.
    return new (std::nothrow) char[size_t(size)];
}

void K3HeapAllocator::Free(void* pBlock) {
    if (pBlock)
        delete[] static_cast<char*>(pBlock);
}

void* K3FastTempAllocator::Alloc(int size) {
    void* pBlock = FastTempAllocator::ScratchAlloc(size);
    if (!pBlock)
        pBlock = FastTempAllocator::Alloc(size, 4);
    return pBlock;
}
