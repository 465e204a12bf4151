#pragma once
#include <cstddef>

// The type-name pool: pages of at least 4096 bytes holding every interned type name once, and the
// serialisation plans. Nothing is freed one by one; registry shutdown releases the whole pool.
const char* InternTypeName(const char* name);
void* AllocFromTypeNamePool(size_t size, size_t alignment);
void ReleaseTypeNamePool();
