/*
 * Comparison and copying for any file, built on the virtual Read, Write, Seek, Tell and GetSize.
 * Both start at byte 0, work in bounded pieces and put the position back afterwards. Neither takes
 * the file's lock, so callers sharing a file must hold it throughout.
 */
#include "core/FileInterface.h"

#include "core/EngineHeap.h"
#include "core/TempBuffer.h"

#include <cstring>

namespace {

constexpr int32_t kCompareHalf = 8192;
constexpr int32_t kCopyChunk = 65536;

} // namespace

FileInterface::~FileInterface() = default;

void FileInterface::SetSeekedOnRead(bool on) {
    if (on)
        mFlags |= kFlagSeekedOnRead;
    else
        mFlags &= ~kFlagSeekedOnRead;
}

bool FileInterface::CompareContents(FileInterface* other) {
    if (!other)
        return false;
    const int32_t size = GetSize();
    if (size != other->GetSize())
        return false;
    // One block serves both files, 8192 bytes each.
    TempBuffer scratch(2 * kCompareHalf, 32);
    char* mine = static_cast<char*>(scratch.Get());
    if (!mine)
        return false;
    char* theirs = mine + kCompareHalf;
    const int32_t myPosition = Tell();
    const int32_t otherPosition = other->Tell();
    Seek(0, kSeekStart);
    other->Seek(0, kSeekStart);
    bool equal = true;
    for (int32_t compared = 0; compared < size;) {
        const int32_t want = size - compared < kCompareHalf ? size - compared : kCompareHalf;
        const int32_t got = Read(mine, want);
        // The order matters: memcmp runs only once both reads delivered the same positive count.
        // Stopping at zero also keeps the loop from spinning without progress.
        if (got <= 0 || got != other->Read(theirs, want) || std::memcmp(mine, theirs, size_t(got)) != 0) {
            equal = false;
            break;
        }
        compared += got;
    }
    Seek(myPosition, kSeekStart);
    other->Seek(otherPosition, kSeekStart);
    return equal;
}

int32_t FileInterface::CopyTo(FileInterface* other) {
    const int32_t size = GetSize();
    if (!other || size <= 0)
        return 0;
    // Small files get a buffer of their own size; 150000 bytes go as 65536, 65536 and 18928.
    const int32_t chunk = size < kCopyChunk ? size : kCopyChunk;
    char* buffer = static_cast<char*>(EngineHeap::AllocAligned(size_t(chunk), 32));
    if (!buffer)
        return 0;
    const int32_t position = Tell();
    Seek(0, kSeekStart);
    int32_t written = 0;
    while (written < size) {
        const int32_t want = size - written < chunk ? size - written : chunk;
        const int32_t got = Read(buffer, want);
        if (got <= 0)
            break;
        const int32_t put = other->Write(buffer, got);
        // A partial write still counts before the loop stops, while a negative result must not
        // reduce the total.
        if (put > 0)
            written += put;
        if (put != got)
            break;
    }
    Seek(position, kSeekStart);
    EngineHeap::Free(buffer);
    return written;
}
