/*
 * Keeps copies of type names, and other small blocks, in one process-wide heap that is released
 * only as a whole.
 */
#include "meta/detail/TypeNamePool.h"

#include "core/LinearHeap.h"

#include <climits>
#include <cstring>

namespace {

LinearHeap& GetPool() {
    // Never destroyed: descriptions may be asked for by static destructors.
    static LinearHeap* spPool = new LinearHeap(4096, -2);
    return *spPool;
}

} // namespace

const char* InternTypeName(const char* name) {
    if (!name)
        return nullptr;
    size_t length = strlen(name);
    // Keeps length + 1, terminator included, within the int32_t that the heap takes.
    if (length >= size_t(INT_MAX))
        return nullptr;
    char* stored = static_cast<char*>(GetPool().Alloc(int32_t(length + 1), 1));
    if (!stored)
        return nullptr;
    memcpy(stored, name, length + 1);
    return stored;
}

void* AllocFromTypeNamePool(size_t size, size_t alignment) {
    if (size >= size_t(INT_MAX))
        return nullptr;
    return GetPool().Alloc(int32_t(size), int32_t(alignment));
}

// Every pointer handed out earlier is dead after this call.
void ReleaseTypeNamePool() { GetPool().ReleaseAll(); }
