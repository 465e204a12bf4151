#pragma once

#include <cstddef>
#include <cstdint>

struct Tlsf;

// One TLSF region with a used-byte counter and an address-range test. Not
// thread-safe: each owner serialises its calls. Blocks count their payload
// plus 16 bytes.
class TlsfHeap {
public:
    struct Usage {
        float mUsedFraction; // used / size
        float mSize;         // region bytes
    };

    TlsfHeap() = default;
    ~TlsfHeap() = default; // the region belongs to the caller

    // [pFirst, pLast) becomes the region; pFirst must be 8-aligned. False
    // when the region is unusable (too small or misaligned).
    bool Initialize(int id, void* pFirst, void* pLast);

    void* Alloc(size_t size);
    void* Realloc(void* pBlock, size_t size);
    void Free(void* pBlock);
    // Payload + 16; 16 for null.
    size_t GetAllocationSize(const void* pBlock) const;
    bool Contains(const void* pAddress) const;
    Usage GetUsage() const;

    int GetId() const { return mId; }
    uint32_t GetUsed() const { return mUsed; }
    uint32_t GetSize() const { return mSize; }
    Tlsf* GetHandle() const { return mpHandle; }

private:
    int mId = -1;
    Tlsf* mpHandle = nullptr;
    uint32_t mSize = 0;
    uint32_t mUsed = 0;
    const char* mpFirst = nullptr;
    const char* mpLast = nullptr;
};
