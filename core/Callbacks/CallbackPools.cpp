/*
 * Takes callback memory from the fixed-size pools and gives it back; once the pool table is no
 * longer alive, the free functions do nothing.
 */
#include "core/Callbacks/CallbackPools.h"

#include "core/FixedSizePool.h"
#include "core/PoolTable.h"

void* AllocMethodCallbackBlock(size_t size) {
    if (size > size_t(kPoolElementSizeFunctionBase))
        return nullptr;
    return PoolTable::Get(ePoolFunctionBase).Alloc(size, "MethodOptimizedImpl");
}

void FreeMethodCallbackBlock(void* block) {
    if (block && PoolTable::IsAlive())
        PoolTable::Get(ePoolFunctionBase).Free(block);
}

void* AllocFunctionCallbackBlock(size_t size) {
    FixedSizePool* pool = FixedSizePool::FindBySize(size);
    return pool ? pool->Alloc(size, "FunctionImpl") : nullptr;
}

// The size must be the one allocated with, because it alone selects the pool that gets the block
// back.
void FreeFunctionCallbackBlock(void* block, size_t size) {
    if (!block || !PoolTable::IsAlive())
        return;
    if (FixedSizePool* pool = FixedSizePool::FindBySize(size))
        pool->Free(block);
}
