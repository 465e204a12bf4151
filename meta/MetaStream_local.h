#pragma once
// Private helpers of the stream's source files.
#include <cstdint>

class FileInterface;

// Whole-or-nothing plain transfers on a file (the header fields that are never transformed).
bool ReadExactly(FileInterface* file, void* destination, int32_t count);
bool WriteExactly(FileInterface* file, const void* source, int32_t count);

// Little-endian fields: the engine runs on little-endian machines only, so memory order is file
// order; the assertion keeps it that way.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stream fields are written in memory order");

#include "core/CipherSettings.h"

// Transform blocks are whole cipher units and fit the stream's block buffer.
constexpr bool IsUsableTransform(const MetaStreamTransformSettings& settings) {
    return settings.mBlockSize % 8 == 0 && settings.mBlockSize > 0 &&
           settings.mBlockSize <= kMetaStreamMaxTransformBlock && settings.mCipherEvery > 0 && settings.mPlainEvery > 0;
}
static_assert(IsUsableTransform(kMetaStreamTransformA) && IsUsableTransform(kMetaStreamTransformB) &&
              IsUsableTransform(kMetaStreamTransformC));
