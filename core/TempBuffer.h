#pragma once

#include <cstdint>

// Scoped work memory. On the main thread it takes its bytes from the bump
// buffer and rewinds the fill mark when it dies (so it must die before any
// TempBuffer made after it); on any other thread, or when the bump buffer
// cannot serve, it holds an engine-heap block instead.
class TempBuffer {
public:
    TempBuffer(int32_t size, int32_t alignment);
    ~TempBuffer();

    TempBuffer(const TempBuffer&) = delete;
    TempBuffer& operator=(const TempBuffer&) = delete;

    // Null only when the heap fallback failed too.
    void* Get() const { return mpBuffer; }
    int32_t GetSize() const { return mSize; }
    bool IsFromHeap() const { return mMark < 0; }

private:
    void* mpBuffer;
    int32_t mSize;
    int32_t mMark; // fill mark to restore, or -1 for a heap block
};
