// Producing a stream file at Close: the body was gathered in a memory file; header, version table
// and body are written to the destination together.
#include "meta/MetaStream.h"

#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/FileInterface.h"
#include "core/FileMemory.h"
#include "meta/MetaStream_local.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/FileSys_Directory.h"
#include "meta/resource/FileSysBase.h"

#include <algorithm>
#include <cstring>

namespace {

// Heap bytes that free themselves.
struct HeapBytes {
    uint8_t* mpBytes;
    explicit HeapBytes(size_t size) : mpBytes(static_cast<uint8_t*>(EngineHeap::Alloc(size ? size : 1))) {}
    ~HeapBytes() { EngineHeap::Free(mpBytes); }
    HeapBytes(const HeapBytes&) = delete;
    HeapBytes& operator=(const HeapBytes&) = delete;
};

} // namespace

FileInterface* MetaStream::OpenDestination() {
    FileSysBase* fileSystem = FileSysBase::Get();
    FileSys_Directory* directory = fileSystem ? fileSystem->FindDirectoryForPath(mDirectoryPath) : nullptr;
    if (!directory || directory->IsDisabled()) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "MetaStream \"%s\": no folder to write to",
                      mFullPath.c_str());
        return nullptr;
    }
    fileSystem->SetCurrentDirectory(directory);
    FileInterface* file = directory->OpenFile(mName, FileInterface::kModeWrite);
    if (!file) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "MetaStream \"%s\": cannot create the file",
                      mFullPath.c_str());
        return nullptr;
    }
    file->SetDirectory(directory);
    return file;
}

int32_t MetaStream::CloseWrite() {
    FlushStage();
    auto* body = static_cast<FileMemory*>(mpFile); // a write stream gathers its body in the memory file it made
    bool ok = !HasError();
    if (!ok)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "MetaStream \"%s\": body incomplete, not written",
                      mFullPath.c_str());
    FileInterface* destination = nullptr;
    if (ok)
        destination = mpCallerFile ? mpCallerFile : OpenDestination();
    ok = ok && destination && WriteStream(destination, body);
    mbTransformWrites = false;
    mpFile = body;
    body->Close();
    delete body;
    mpFile = nullptr;
    if (destination && destination != mpCallerFile) {
        bool closed = FileSysBase::Get()->CloseFile(destination);
        if (!closed)
            ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "MetaStream \"%s\": writing the file failed",
                          mFullPath.c_str());
        ok = ok && closed;
    }
    return ok ? 1 : 0;
}

bool MetaStream::WriteStream(FileInterface* destination, FileMemory* body) {
    int32_t bodySize = body->Tell();
    body->Seek(0, FileInterface::kSeekStart);
    mpFile = destination;
    int32_t start = destination->Tell();
    uint32_t magic = mMagic;
    bool ok = WriteExactly(destination, &magic, 4);
    if (mbCompressed)
        ok = ok && WriteExactly(destination, &bodySize, 4);
    if (mbTransformed)
        InitCipher();
    mbTransformWrites = mbTransformed;
    ok = ok && WriteVersionTable();
    FlushStage(); // the table may sit in the gathering buffer; what follows goes to the file directly
    if (!ok)
        return false;
    if (!mbCompressed)
        return WritePlainBody(body, bodySize);
    HeapBytes bytes{size_t(bodySize)};
    if (!bytes.mpBytes || !ReadExactly(body, bytes.mpBytes, bodySize)) {
        SetError();
        return false;
    }
    return WriteDeflatedBody(destination, bytes.mpBytes, uint32_t(bodySize), uint32_t(destination->Tell() - start));
}

// The body passes from the memory file to the destination: whole when nothing is transformed, else
// the block the table left unfinished is completed, whole blocks follow, and the unfinished last
// block goes as it is.
bool MetaStream::WritePlainBody(FileMemory* body, int32_t size) {
    if (!mbTransformWrites) {
        if (size > 0 && body->CopyTo(mpFile) != size)
            SetError();
        return !HasError();
    }
    int32_t blockSize = int32_t(mSettings.mBlockSize);
    int32_t done = 0;
    if (mBlockFill > 0) {
        int32_t take = std::min(blockSize - mBlockFill, size);
        if (ReadExactly(body, mBlockBuffer + mBlockFill, take))
            mBlockFill += take;
        else
            SetError();
        done = take;
        if (mBlockFill == blockSize && !HasError()) {
            TransformBlock(mBlockBuffer, uint32_t(mBlockIndex++), true);
            if (!WriteExactly(mpFile, mBlockBuffer, blockSize))
                SetError();
            mBlockFill = 0;
        }
    }
    int32_t wholeEnd = done + (size - done) / blockSize * blockSize;
    if (!HasError() && wholeEnd > done && !WriteTransformedRun(body, done, wholeEnd))
        SetError();
    done = wholeEnd;
    if (!HasError() && done < size) {
        body->Seek(done, FileInterface::kSeekStart);
        if (ReadExactly(body, mBlockBuffer + mBlockFill, size - done))
            mBlockFill += size - done;
        else
            SetError();
    }
    mbTransformWrites = false;
    FlushBlockPlain();
    return !HasError();
}

// Whole blocks of the body from `from` to `end`, transformed from the memory file's pages into a run
// buffer and written from there: the body's bytes are read once and the buffer stays in cache. A
// block that spans two pages is put together in the block buffer first.
bool MetaStream::WriteTransformedRun(FileMemory* body, int32_t from, int32_t end) {
    const int32_t blockSize = int32_t(mSettings.mBlockSize);
    constexpr int32_t kRunBytes = 64 * 1024;
    const int32_t runBytes = std::max(kRunBytes / blockSize, 1) * blockSize;
    HeapBytes run{size_t(runBytes)};
    if (!run.mpBytes)
        return false;
    int32_t filled = 0;
    for (int32_t at = from; at < end; at += blockSize) {
        const int32_t inPage = at % FileMemory::kPageSize;
        const int32_t pageRoom = FileMemory::kPageSize - inPage;
        const auto* page = reinterpret_cast<const uint8_t*>(body->GetPageBytes(at / FileMemory::kPageSize));
        if (!page)
            return false; // the body is written whole, so this is a lost page
        const uint8_t* source = page + inPage;
        if (pageRoom < blockSize) {
            const auto* next = reinterpret_cast<const uint8_t*>(body->GetPageBytes(at / FileMemory::kPageSize + 1));
            if (!next)
                return false;
            memcpy(mBlockBuffer, source, size_t(pageRoom));
            memcpy(mBlockBuffer + pageRoom, next, size_t(blockSize - pageRoom));
            source = mBlockBuffer;
        }
        TransformBlock(run.mpBytes + filled, source, uint32_t(mBlockIndex++), true);
        filled += blockSize;
        if (filled == runBytes || at + blockSize == end) {
            if (!WriteExactly(mpFile, run.mpBytes, filled))
                return false;
            filled = 0;
        }
    }
    return true;
}

bool MetaStream::WriteVersionTable() {
    uint32_t count = uint32_t(mVersions.mCount);
    WriteBytes(&count, 4);
    for (int32_t i = 0; i < mVersions.mCount; ++i) {
        VersionInfo& entry = mVersions.mpItems[i];
        if (mbTextNames) {
            TypeDescription* description = FindTypeDescription(entry.mTypeSymbol);
            String name = description ? description->GetTypeName() : String();
            SerializeString(name);
        } else {
            WriteBytes(&entry.mTypeSymbol.mCrc64, 8);
        }
        WriteBytes(&entry.mVersionCrc, 4);
    }
    return !HasError();
}

// The table's last block is completed with zeros and transformed; the body is transformed in memory
// continuing the block count (its unfinished last block plain), then deflated as one piece.
bool MetaStream::WriteDeflatedBody(FileInterface* destination, uint8_t* body, uint32_t size, uint32_t headerLength) {
    if (mbTransformed && mBlockFill > 0) {
        static const uint8_t kZeros[kMetaStreamMaxTransformBlock] = {};
        WriteBytes(kZeros, mSettings.mBlockSize - uint32_t(mBlockFill));
    }
    mbTransformWrites = false;
    FlushStage();
    if (HasError())
        return false;
    if (mbTransformed) {
        uint32_t blockSize = mSettings.mBlockSize;
        for (uint32_t offset = 0; offset + blockSize <= size; offset += blockSize)
            TransformBlock(body + offset, uint32_t(mBlockIndex++), true);
    }
    size_t packedSize = RawDeflateBound(size);
    HeapBytes packed(packedSize);
    if (!packed.mpBytes || RawDeflate(packed.mpBytes, packedSize, body, size) != 0 ||
        uint64_t(headerLength) + packedSize > uint64_t(INT32_MAX)) {
        SetError();
        return false;
    }
    return WriteExactly(destination, packed.mpBytes, int32_t(packedSize));
}
