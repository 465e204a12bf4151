// Chunked-read fuzzer: a builder-made v9 header carries the chunk table, stored chunks and cipher
// flag taken from the input (ArchiveFuzzInput.h gives the layout); then the input's (offset,
// length) reads run through the archive's file, on a job manager with 2 workers. A read answers
// all its bytes or none, and the bytes of a read that succeeded must be the data as the format
// defines it, decoded here apart from the engine: a read that touches a chunk which does not decode
// must fail. Seeds: tools/archive_builder (archive_seeds), damaged chunk tables among them;
// replayed by QVArchiveChunkedFuzzReplayTest.
#include "core/FileInterface_MemBuffer.h"
#include "core/HardwareInfo.h"
#include "core/JobManager.h"
#include "meta/resource/QVArchive.h"
#include "tools/archive_builder/ArchiveBuilder.h"
#include "tools/archive_builder/ArchiveFuzzInput.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void TwoProcessors(HardwareInfo& info) { info.mProcessorCount = 2; }

// An archive that lives for the whole run keeps the process-wide staging buffer from being freed
// and made again for every input.
QVArchive* const gpKeepStaging = new QVArchive();

// The job manager is made on first use; it must see two processors.
bool gSetUp = [] {
    SetHardwareInfoSource(&TwoProcessors);
    return GetPlatformJobManager() != nullptr;
}();

// The uncompressed data, chunk by chunk, as the format defines it; an empty chunk did not decode.
// A stored chunk of C bytes or more holds the chunk raw; a shorter one is a raw deflate stream that
// ends exactly at its last byte having produced exactly the chunk's length.
std::vector<std::vector<uint8_t>> DecodeChunks(const ChunkedFuzzCase& fuzzCase) {
    const int64_t chunkBytes = int64_t(fuzzCase.mChunkKB) * 1024;
    std::vector<std::vector<uint8_t>> chunks;
    for (size_t i = 0; i < fuzzCase.mChunks.size(); ++i) {
        std::vector<uint8_t> stored = fuzzCase.mChunks[i];
        const int64_t length = std::min<int64_t>(chunkBytes, fuzzCase.mDataSize - int64_t(i) * chunkBytes);
        std::vector<uint8_t> plain;
        if (fuzzCase.mbEnciphered)
            ArchiveDecipher(stored.data(), stored.size());
        if (length > 0 && int64_t(stored.size()) >= chunkBytes) {
            plain.assign(stored.begin(), stored.begin() + length);
        } else if (length > 0) {
            plain.resize(size_t(length));
            z_stream stream{};
            inflateInit2(&stream, -15);
            stream.next_in = stored.data();
            stream.avail_in = uInt(stored.size());
            stream.next_out = plain.data();
            stream.avail_out = uInt(plain.size());
            const bool exact =
                inflate(&stream, Z_FINISH) == Z_STREAM_END && stream.avail_in == 0 && stream.total_out == plain.size();
            inflateEnd(&stream);
            if (!exact)
                plain.clear();
        }
        chunks.push_back(std::move(plain));
    }
    return chunks;
}

// Whether `bytes` are the data at `offset`.
bool MatchesData(const std::vector<std::vector<uint8_t>>& chunks, int64_t chunkBytes, int64_t offset,
                 const uint8_t* bytes, int64_t count) {
    while (count > 0) {
        const size_t chunk = size_t(offset / chunkBytes);
        const int64_t within = offset % chunkBytes;
        if (chunk >= chunks.size() || int64_t(chunks[chunk].size()) <= within)
            return false;
        const int64_t take = std::min<int64_t>(count, int64_t(chunks[chunk].size()) - within);
        if (std::memcmp(bytes, chunks[chunk].data() + within, size_t(take)) != 0)
            return false;
        bytes += take;
        offset += take;
        count -= take;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ChunkedFuzzCase fuzzCase = DecodeChunkedFuzzInput(data, size);
    std::vector<uint8_t> bytes = BuildChunkedFuzzArchive(fuzzCase);
    QVArchive archive;
    FileInterface_MemBuffer* stream = new FileInterface_MemBuffer();
    stream->Init(bytes.data(), int32_t(bytes.size()), 0, false);
    stream->SetName("chunked.qvarch");
    if (!archive.ReadTable(stream))
        return 0;
    FileInterface* file = archive.OpenFile("d.bin", FileInterface::kModeRead);
    if (!file)
        return 0;
    const std::vector<std::vector<uint8_t>> chunks = DecodeChunks(fuzzCase);
    const int64_t chunkBytes = int64_t(fuzzCase.mChunkKB) * 1024;
    std::vector<uint8_t> first(65536 + 1), second(65536 + 1);
    for (const auto& [offset, length] : fuzzCase.mReads) {
        file->Seek(int32_t(offset), FileInterface::kSeekStart);
        first[length] = 0x5A;
        const int32_t got = file->Read(first.data(), length);
        const int32_t left =
            int32_t(offset) >= 0 && int32_t(offset) < file->GetSize() ? file->GetSize() - int32_t(offset) : 0;
        if (got != 0 && got != (length < left ? length : left))
            std::abort(); // a read answers all of its bytes or none
        if (first[length] != 0x5A)
            std::abort(); // nothing written past the count
        if (got > 0 && !MatchesData(chunks, chunkBytes, int64_t(offset), first.data(), got))
            std::abort(); // bytes that are not the data, or from a chunk that does not decode
        if (got > 0) {
            file->Seek(int32_t(offset), FileInterface::kSeekStart);
            if (file->Read(second.data(), got) == got && std::memcmp(first.data(), second.data(), size_t(got)) != 0)
                std::abort(); // the cache handed out bytes a fresh read does not give
        }
    }
    archive.CloseFile(file);
    return 0;
}
