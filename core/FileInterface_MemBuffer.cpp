/*
 * Serves file reads and writes from a caller's memory block that stands for a stretch of a larger
 * file. Init sets the window and puts the position at 0, so with a positive base offset a seek
 * must come before any bytes move. Seek may leave the position outside the block; Available alone
 * decides how many bytes Read and Write copy.
 */
#include "core/FileInterface_MemBuffer.h"

#include <cstdint>
#include <cstring>

void FileInterface_MemBuffer::Init(void* data, int32_t size, int32_t baseOffset, bool writable) {
    const bool valid = data && size > 0;
    mpData = valid ? static_cast<char*>(data) : nullptr;
    mSize = valid ? size : 0;
    // The block's end must be a representable position.
    if (int64_t(baseOffset) + mSize > INT32_MAX)
        mSize = INT32_MAX - baseOffset;
    mBaseOffset = baseOffset;
    mWritable = writable ? 1 : 0;
    mPosition = 0;
}

int32_t FileInterface_MemBuffer::Seek(int32_t offset, int32_t whence) {
    // 64-bit sums: a wild offset must not overflow into a position inside the block.
    int64_t position = mPosition;
    if (whence == kSeekStart)
        position = offset;
    else if (whence == kSeekCurrent)
        position = int64_t(mPosition) + offset;
    else if (whence == kSeekEnd)
        position = int64_t(mSize) - offset;
    if (position > INT32_MAX || position < INT32_MIN)
        return mPosition;
    mPosition = int32_t(position);
    return mPosition;
}

// With base offset 100, size 50 and position 140, start is 40 and a request for 20 bytes gets 10;
// position 150 gets 0.
int32_t FileInterface_MemBuffer::Available(int32_t count) const {
    const int64_t start = int64_t(mPosition) - mBaseOffset;
    if (count <= 0 || !mpData || start < 0 || start >= mSize)
        return 0;
    const int64_t left = int64_t(mSize) - start;
    return int32_t(count < left ? count : left);
}

int32_t FileInterface_MemBuffer::Read(void* destination, int32_t count) {
    const int32_t n = Available(count);
    if (n == 0)
        return 0;
    std::memcpy(destination, mpData + (int64_t(mPosition) - mBaseOffset), size_t(n));
    mPosition += n;
    return n;
}

int32_t FileInterface_MemBuffer::Write(const void* source, int32_t count) {
    if (!mWritable)
        return 0;
    const int32_t n = Available(count);
    if (n == 0)
        return 0;
    // The source may overlap the block, which memmove allows and memcpy does not.
    std::memmove(mpData + (int64_t(mPosition) - mBaseOffset), source, size_t(n));
    mPosition += n;
    return n;
}
