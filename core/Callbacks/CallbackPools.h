#pragma once
#include <cstddef>

// Blocks of stored callbacks. Bound-method callbacks share the "FunctionBase" pool; free-function
// callbacks take the smallest shared size pool that fits them. Null when the pools are exhausted.
void* AllocMethodCallbackBlock(size_t size);
void FreeMethodCallbackBlock(void* block);
void* AllocFunctionCallbackBlock(size_t size);
void FreeFunctionCallbackBlock(void* block, size_t size);
