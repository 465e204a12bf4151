#pragma once
// The text form of a Symbol: the String layout over an allocator that hands out no memory, so a
// DebugString holds at most 22 bytes; longer text is cut to its first 22. In practice always empty.
#include "core/StringCore.h"

struct HeapDebugAllocator {
    static void* Allocate(size_t) { return nullptr; }
    static void Free(void*) {}
    static constexpr bool kCutWhenRefused = true;
};

class DebugString : public StringCore<DebugString, HeapDebugAllocator> {
public:
    using StringCore::StringCore;
    using StringCore::operator=;
};

extern template class StringCore<DebugString, HeapDebugAllocator>;
