// Writing an archive's header and table: the reader's layout, field for field. The plain table is
// laid twice, first into a counting file to learn its size, then into a buffer of that size.
#include "core/CRC32.h"
#include "core/EngineHeap.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/HuffmanTree.h"
#include "core/TempBuffer.h"
#include "meta/MetaStream.h"
#include "meta/resource/DummyFile.h"
#include "meta/resource/QVArchive_local.h"

#include <climits>

namespace {

// A short write counts as failure, and a count that does not fit the 32-bit Write is refused
// rather than cut.
bool PutBytes(FileInterface* output, const void* bytes, int64_t count) {
    return count >= 0 && count <= INT32_MAX && output->Write(bytes, int32_t(count)) == int32_t(count);
}

bool PutWord(FileInterface* output, int32_t value) { return PutBytes(output, &value, 4); }

bool PutName(FileInterface* output, const String& name) {
    return PutWord(output, int32_t(name.size())) && PutBytes(output, name.data(), int64_t(name.size()));
}

// Lays folders, then files, in the order ParseFolders and ParseFiles read them. One folder "data/"
// and one file "a.txt" take 4 + 9 + 4 + 21 = 38 bytes. After a failed write the loops run on, but
// ok keeps them from writing more.
bool PutPlainTable(FileInterface* output, const QVArchive::FolderSet& folders, const QVArchive::FileTable& files) {
    bool ok = PutWord(output, int32_t(folders.size()));
    for (const String& folder : folders)
        ok = ok && PutName(output, QVArchiveLower(folder));
    ok = ok && PutWord(output, int32_t(files.size()));
    for (const QVArchive::FileInfo& entry : files) {
        ok = ok && PutName(output, QVArchiveLower(String(entry.mpName))) && PutWord(output, 0) &&
             PutWord(output, entry.mOffset) && PutWord(output, entry.mSize);
    }
    return ok;
}

struct HeapBytes {
    explicit HeapBytes(size_t size) : mpBytes(new (kHeapTagScratch) char[size > 0 ? size : 1]) {}
    ~HeapBytes() { operator delete[](mpBytes, kHeapTagScratch); }
    HeapBytes(const HeapBytes&) = delete;
    HeapBytes& operator=(const HeapBytes&) = delete;
    char* mpBytes;
};

} // namespace

// The end of the last entry: a plain archive's data size.
int32_t QVArchivePlainDataSize(const QVArchive::FileTable& files) {
    int64_t end = 0;
    for (const QVArchive::FileInfo& entry : files) {
        const int64_t entryEnd = int64_t(entry.mOffset) + entry.mSize;
        end = entryEnd > end ? entryEnd : end;
    }
    return int32_t(end < INT32_MAX ? end : INT32_MAX);
}

bool QVArchive::WriteTable(FileInterface* output) {
    MutexLock lock(mMutex);
    if (!IsChunked())
        mDataSize = QVArchivePlainDataSize(mFiles);
    int32_t dataStart = 0;
    if (!WriteTableOf(mFiles, mDataSize, output, dataStart))
        return false;
    mDataStart = dataStart;
    return true;
}

// Leaves the archive's table, data size and mDataStart alone and hands the new start back through
// dataStart, so a caller can drop the result if a later step fails. The files and data size are
// passed in because a pending table is written while the old one is still live.
bool QVArchive::WriteTableOf(const FileTable& files, int32_t dataSize, FileInterface* output, int32_t& dataStart) {
    if (!output)
        return false;
    DummyFile measure;
    if (!PutPlainTable(&measure, mFolderNames, files))
        return false;
    const int32_t tableSize = measure.Tell();
    TempBuffer buffer(tableSize > 0 ? tableSize : 1, 32);
    if (!buffer.Get())
        return false;
    char* table = static_cast<char*>(buffer.Get());
    FileInterface_MemBuffer laid;
    laid.Init(table, tableSize, 0, true);
    // The second pass must fill the buffer exactly; any other length would make the size written
    // in the header wrong.
    if (!PutPlainTable(&laid, mFolderNames, files) || laid.Tell() != tableSize)
        return false;
    // Has to come before the encryption, which works in place: the reader compares the CRC with
    // the deciphered table.
    const uint32_t crc = CRC32(0, table, size_t(tableSize));
    if (mbEnciphered) {
        mCipher.Initialize();
        mCipher.Encrypt(table, size_t(tableSize - tableSize % 8));
    }
    const int32_t v = mVersion;
    bool ok = PutWord(output, v) && PutWord(output, mbEnciphered ? 1 : 0);
    ok = ok && (v < 2 || PutWord(output, mReservedWord));
    if (ok && v >= 3) {
        ok = PutWord(output, mDataLayout) && PutWord(output, mChunkCount) &&
             PutBytes(output, mpChunkSizes, int64_t(mChunkCount) * 4) && PutWord(output, dataSize);
    }
    // The ignored word is written as 0 whatever was read, while the kept word goes back unchanged.
    ok = ok && (v < 4 || (PutWord(output, 0) && PutWord(output, mKeptWord)));
    ok = ok && (v < 5 || (PutWord(output, mbNoSymbolText ? 1 : 0) && PutWord(output, mbNoSizeBlocks ? 1 : 0)));
    ok = ok && (v < 7 || PutWord(output, mChunkSizeKB));
    if (ok && v >= 8) {
        const uint8_t hasTree = mpCodeTree ? 1 : 0;
        ok = PutBytes(output, &hasTree, 1) && (!mpCodeTree || mpCodeTree->Write(output));
    }
    // This is the plain size even when the table is stored deflated; the deflated size follows as
    // a word of its own.
    ok = ok && (v < 9 || PutBytes(output, &crc, 4)) && PutWord(output, tableSize);
    if (!ok)
        return false;
    if (v >= 6 && IsChunked()) {
        // Starts as the upper bound for the buffer; after RawDeflate it is the length actually
        // used, which is what gets written.
        size_t packedSize = RawDeflateBound(size_t(tableSize));
        HeapBytes packed(packedSize);
        if (!packed.mpBytes || RawDeflate(packed.mpBytes, packedSize, table, size_t(tableSize)) != 0)
            return false;
        ok = PutWord(output, int32_t(packedSize)) && PutBytes(output, packed.mpBytes, int64_t(packedSize));
    } else {
        ok = PutBytes(output, table, tableSize);
    }
    // The data must follow at this very position, with nothing written in between.
    dataStart = output->Tell();
    return ok && dataStart >= 0;
}
