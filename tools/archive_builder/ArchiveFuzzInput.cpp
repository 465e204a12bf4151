/*
 * Converts between fuzz input bytes and a chunked-read case, and lays a case out as an archive.
 * Decoding reads through a Cursor that gives zeros past the end, so input of any length yields a
 * case. Encoding must put the fields in the order decoding takes them, so the two change together.
 * The archive takes the chunks and the data size; the reads are left for the caller to perform.
 */
#include "tools/archive_builder/ArchiveFuzzInput.h"

#include "tools/archive_builder/ArchiveBuilder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kChunkKBChoices[4] = {1, 4, 16, 64};
constexpr uint32_t kFlagDataSizeFree = 0x80;
constexpr size_t kMaxReads = 64;

struct Cursor {
    const uint8_t* mpData;
    size_t mLeft;

    // Little-endian, for at most 4 bytes, since the value is 32 bits wide. With only the byte 34
    // left, Take(2) gives 0x0034.
    uint32_t Take(size_t bytes) {
        uint32_t value = 0;
        for (size_t i = 0; i < bytes; ++i) {
            const uint32_t byte = mLeft ? *mpData++ : 0;
            mLeft -= mLeft ? 1 : 0;
            value |= byte << (8 * i);
        }
        return value;
    }
};

void Put(std::vector<uint8_t>& out, uint32_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

ChunkedFuzzCase DecodeChunkedFuzzInput(const uint8_t* data, size_t size) {
    Cursor cursor{data, size};
    ChunkedFuzzCase fuzzCase;
    const uint32_t flags = cursor.Take(1);
    fuzzCase.mbEnciphered = flags & 1;
    // Flags 0x2C select 16 KB and add 5, giving 21 KB; the largest possible size is 79 KB.
    fuzzCase.mChunkKB = kChunkKBChoices[(flags >> 1) & 3] + int32_t((flags >> 3) & 15);
    const uint32_t count = cursor.Take(1) % 32;
    const int64_t chunkBytes = int64_t(fuzzCase.mChunkKB) * 1024;
    const uint32_t dataSize = cursor.Take(4);
    // The added 1 keeps the modulus above zero when there are no chunks. In the other form, 3
    // chunks of 1024 bytes give a data size from 2049 to 3072.
    if (flags & kFlagDataSizeFree)
        fuzzCase.mDataSize = int32_t(dataSize % uint64_t(count * chunkBytes + 1));
    else
        fuzzCase.mDataSize = count ? int32_t((count - 1) * chunkBytes + 1 + dataSize % chunkBytes) : 0;
    // The whole size table comes before the first chunk's bytes, hence two loops. Sizes may pass
    // the chunk size by up to 8, so both deflated and raw chunks can occur.
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < count; ++i)
        sizes.push_back(1 + cursor.Take(2) % uint32_t(chunkBytes + 8));
    for (uint32_t stored : sizes) {
        std::vector<uint8_t> chunk(stored, 0);
        const size_t available = std::min<size_t>(stored, cursor.mLeft);
        // Skips the copy once the input has run out, as the pointer may be null for empty input;
        // the chunk then stays zeros.
        if (available)
            std::memcpy(chunk.data(), cursor.mpData, available);
        cursor.mpData += available;
        cursor.mLeft -= available;
        fuzzCase.mChunks.push_back(std::move(chunk));
    }
    // A read cut short by the end of the input still counts, with zeros for its missing bytes.
    while (cursor.mLeft > 0 && fuzzCase.mReads.size() < kMaxReads) {
        const uint32_t offset = cursor.Take(4);
        fuzzCase.mReads.emplace_back(offset, uint16_t(cursor.Take(2)));
    }
    return fuzzCase;
}

std::vector<uint8_t> EncodeChunkedFuzzInput(const ChunkedFuzzCase& fuzzCase) {
    std::vector<uint8_t> out;
    // The choices ascend, so the last one that fits wins: 21 KB becomes 16 plus 5, and 40 KB is
    // clamped to 16 plus 15.
    uint32_t selector = 0;
    for (uint32_t i = 0; i < 4; ++i)
        selector = kChunkKBChoices[i] <= fuzzCase.mChunkKB ? i : selector;
    const uint32_t extraKB = uint32_t(std::min(fuzzCase.mChunkKB - kChunkKBChoices[selector], 15));
    const int64_t chunkBytes = int64_t(kChunkKBChoices[selector] + int32_t(extraKB)) * 1024;
    const int64_t count = int64_t(fuzzCase.mChunks.size());
    const int64_t dataSize = fuzzCase.mDataSize;
    // Tested against the clamped chunk size, which is the one decoding will use. For 46244 bytes
    // in 3 chunks of 16384 the range is 32769 to 49152, and 13475 is stored.
    const bool inRange = count ? dataSize > (count - 1) * chunkBytes && dataSize <= count * chunkBytes : dataSize == 0;
    Put(out, (fuzzCase.mbEnciphered ? 1u : 0u) | selector << 1 | extraKB << 3 | (inRange ? 0 : kFlagDataSizeFree), 1);
    Put(out, uint32_t(count), 1);
    Put(out, uint32_t(inRange && count ? dataSize - (count - 1) * chunkBytes - 1 : dataSize), 4);
    // Stored less 1, because decoding adds it back.
    for (const std::vector<uint8_t>& chunk : fuzzCase.mChunks)
        Put(out, uint32_t(std::min<size_t>(std::max<size_t>(chunk.size(), 1) - 1, 0xFFFF)), 2);
    for (const std::vector<uint8_t>& chunk : fuzzCase.mChunks)
        out.insert(out.end(), chunk.begin(), chunk.end());
    for (const auto& [offset, length] : fuzzCase.mReads) {
        Put(out, offset, 4);
        Put(out, length, 2);
    }
    return out;
}

std::vector<uint8_t> BuildChunkedFuzzArchive(const ChunkedFuzzCase& fuzzCase) {
    ArchiveBuildOptions options;
    options.mbChunked = true;
    options.mbEnciphered = fuzzCase.mbEnciphered;
    options.mChunkSizeKB = fuzzCase.mChunkKB;
    ArchiveBuilder builder(options);
    builder.SetStoredChunks(fuzzCase.mChunks, fuzzCase.mDataSize);
    // Listed without adding bytes: the given chunks and data size stand in for the builder's own
    // data.
    builder.AddEntry("d.bin", 0, fuzzCase.mDataSize);
    return builder.Build();
}
