#pragma once
// The input language of the chunked-read fuzz target: a chunk table, stored chunks and reads,
// laid behind a builder-made header so that every input reaches the read path.
//
//   u8   flags: bit 0 enciphered; bits 1-2 chunk size 1, 4, 16 or 64 KB, plus bits 3-6 KB (0-15);
//        bit 7 data size free
//   u8   chunk count N (taken mod 32)
//   u32  data size: free, taken mod N × C + 1; else in the range N chunks hold, (N - 1) × C + 1
//        + value mod C (0 when N is 0)
//   N × u16 stored size v (m = 1 + v mod (C + 8))
//   the chunks' stored bytes in order (zeros where the input ends)
//   reads: up to 64 of (u32 data offset, u16 length)
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct ChunkedFuzzCase {
    bool mbEnciphered = false;
    int32_t mChunkKB = 1;
    int32_t mDataSize = 0;
    std::vector<std::vector<uint8_t>> mChunks;
    std::vector<std::pair<uint32_t, uint16_t>> mReads;
};

ChunkedFuzzCase DecodeChunkedFuzzInput(const uint8_t* data, size_t size);
// The inverse for seeds; a stored size, chunk size or data size the language cannot express is
// clamped.
std::vector<uint8_t> EncodeChunkedFuzzInput(const ChunkedFuzzCase& fuzzCase);
// A v9 chunked archive holding the case's chunks as stored, with one entry "d.bin" over the data.
std::vector<uint8_t> BuildChunkedFuzzArchive(const ChunkedFuzzCase& fuzzCase);
