// Chunked-read fuzzer: a builder-made v9 header carries the chunk table, stored chunks and cipher
// flag taken from the input (ArchiveFuzzInput.h gives the layout); then the input's (offset,
// length) reads run through the archive's file, on a job manager with 2 workers. A read answers
// all its bytes or none, and the bytes of a read that succeeded must equal a fresh read of them.
// Seeds: tools/archive_builder (archive_seeds); replayed by QVArchiveChunkedFuzzReplayTest.
#include "core/FileInterface_MemBuffer.h"
#include "core/HardwareInfo.h"
#include "core/JobManager.h"
#include "resource/QVArchive.h"
#include "tools/archive_builder/ArchiveFuzzInput.h"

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
    std::vector<uint8_t> first(65536 + 1), second(65536 + 1);
    for (const auto& [offset, length] : fuzzCase.mReads) {
        file->Seek(int32_t(offset), FileInterface::kSeekStart);
        first[length] = 0x5A;
        const int32_t got = file->Read(first.data(), length);
        const int32_t left = int32_t(offset) >= 0 && int32_t(offset) < file->GetSize() ? file->GetSize() - int32_t(offset) : 0;
        if (got != 0 && got != (length < left ? length : left))
            std::abort(); // a read answers all of its bytes or none
        if (first[length] != 0x5A)
            std::abort(); // nothing written past the count
        if (got > 0) {
            file->Seek(int32_t(offset), FileInterface::kSeekStart);
            if (file->Read(second.data(), got) == got && std::memcmp(first.data(), second.data(), size_t(got)) != 0)
                std::abort(); // the cache handed out bytes a fresh read does not give
        }
    }
    archive.CloseFile(file);
    return 0;
}
