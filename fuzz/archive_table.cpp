// Archive mount fuzzer: the input is an archive file on a memory file. It is mounted, listed, and
// every entry is opened and read (bounded per entry and per input, since a hostile table may
// describe far more data than the input holds). Seeds: tools/archive_builder (archive_seeds); the
// same entry point is replayed over them by tests/resource/QVArchiveTableFuzzReplayTest.
#include "core/FileInterface_MemBuffer.h"
#include "meta/resource/QVArchive.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kPieceBytes = 4096;
constexpr int32_t kMaxBytesPerEntry = 262144;
constexpr int32_t kMaxEntries = 64;

// An archive that lives for the whole run keeps the process-wide staging buffer from being freed
// and made again for every input.
QVArchive* const gpKeepStaging = new QVArchive();

void ReadEntry(QVArchive& archive, const String& name, std::vector<uint8_t>& buffer) {
    FileInterface* file = archive.OpenFile(name, FileInterface::kModeRead);
    if (!file)
        return;
    int32_t total = 0;
    while (total < kMaxBytesPerEntry) {
        const int32_t got = file->Read(buffer.data(), kPieceBytes);
        if (got <= 0)
            break;
        total += got;
    }
    file->Seek(file->GetSize() / 2, FileInterface::kSeekStart);
    file->Read(buffer.data(), kPieceBytes);
    archive.CloseFile(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x1000000)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    QVArchive archive;
    FileInterface_MemBuffer* stream = new FileInterface_MemBuffer();
    stream->Init(bytes.data(), int32_t(bytes.size()), 0, false);
    stream->SetName("fuzz.qvarch");
    if (!archive.ReadTable(stream))
        return 0;
    std::vector<uint8_t> buffer(kPieceBytes);
    int32_t opened = 0;
    for (String name = archive.FindFirstFile("*"); !name.empty() && opened < kMaxEntries;
         name = archive.FindNextFile("*"), ++opened)
        ReadEntry(archive, name, buffer);
    return 0;
}
