#pragma once
#include "core/TypeDescriptionFwd.h"

#include <cstdint>

// An owned block of bytes, serialised as a u32 size and the raw bytes. Blocks come from the engine
// heap, 32-byte aligned; an empty buffer holds no block.
class BinaryBuffer {
public:
    BinaryBuffer() = default;
    // Copies the bytes into a block of its own (empty when the block cannot be had).
    BinaryBuffer(const BinaryBuffer& other);
    BinaryBuffer& operator=(const BinaryBuffer& other);
    ~BinaryBuffer();

    // Frees the old block; when size > 0 takes a new one and copies size bytes from the source when
    // one is given (without a source the bytes are left as they come). False when the block cannot
    // be had: the buffer is then empty.
    bool SetData(int32_t size, const void* source);

    uint8_t* GetData() { return mpData; }
    const uint8_t* GetData() const { return mpData; }
    int32_t GetSize() const { return mDataSize; }

    uint8_t* mpData = nullptr;
    int32_t mDataSize = 0;
};

QV_DECLARE_TYPE_DESCRIPTION(BinaryBuffer);
