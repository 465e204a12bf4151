/*
 * Gives each buffer a heap block of its own: construction by copy, assignment and resizing all go
 * through SetData, which frees the old block before taking another.
 */
#include "core/BinaryBuffer.h"

#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"

#include <cstring>

BinaryBuffer::BinaryBuffer(const BinaryBuffer& other) { SetData(other.mDataSize, other.mpData); }

BinaryBuffer& BinaryBuffer::operator=(const BinaryBuffer& other) {
    // SetData frees the old block before it copies, so self-assignment would read freed bytes.
    if (this != &other)
        SetData(other.mDataSize, other.mpData);
    return *this;
}

BinaryBuffer::~BinaryBuffer() { EngineHeap::Free(mpData); }

bool BinaryBuffer::SetData(int32_t size, const void* source) {
    EngineHeap::Free(mpData);
    mpData = nullptr;
    mDataSize = 0;
    if (size <= 0)
        return true;
    mpData = static_cast<uint8_t*>(EngineHeap::AllocAligned(size_t(size), 32));
    QV_GUARD(mpData, false, "BinaryBuffer: no memory for %d bytes", size);
    mDataSize = size;
    if (source)
        memcpy(mpData, source, size_t(size));
    return true;
}
