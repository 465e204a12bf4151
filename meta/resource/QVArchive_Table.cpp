// Reading an archive's header and table. Every field is checked, in 64-bit arithmetic, against
// what the file still holds before anything is allocated from it, so a damaged or hostile archive
// costs at most memory in proportion to its size and mounts with no files.
#include "core/EngineHeap.h"
#include "core/CRC32.h"
#include "core/FileInterface.h"
#include "core/HuffmanTree.h"
#include "core/InflateJob.h"
#include "core/TempBuffer.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/QVArchive_local.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The least an entry can take in the table, with an empty name: one length word for a folder;
// length, reserved word, offset and size for a file. A count is tested against these before any
// loop or reservation, so 100 files need at least 1600 bytes left.
constexpr int64_t kFolderEntryMinBytes = 4;
constexpr int64_t kFileEntryMinBytes = 16;

// Scratch memory freed on every way out of a function. A size of zero still gets one byte, so a
// null mpBytes means only that memory ran out, and callers must test for it. The tagged operator
// is called by name because a plain delete[] expression would pick the untagged one.
struct HeapBlock {
    explicit HeapBlock(int64_t size) : mpBytes(new (kHeapTagScratch) uint8_t[size_t(size > 0 ? size : 1)]) {}
    ~HeapBlock() { operator delete[](mpBytes, kHeapTagScratch); }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    uint8_t* mpBytes;
};

// An entry as it lies in the plain table. mpName points into the table buffer and has no
// terminating zero, so it is good only until LoadTable's caller releases that buffer; ParseTable
// copies the name before then.
struct ParsedEntry {
    const uint8_t* mpName;
    int32_t mNameLength;
    int32_t mOffset;
    int32_t mSize;
};

} // namespace

// Reads from the stream's position on; mPosition and mFileSize bound every count.
struct QVArchiveTableReader {
    QVArchive& mArchive;
    FileInterface* mpStream;
    String mName;
    int64_t mPosition = 0;
    int64_t mFileSize = 0;
    int32_t mTableSize = 0;
    int32_t mStoredTableSize = 0;
    uint32_t mStoredCrc = 0;

    QVArchiveTableReader(QVArchive& archive, FileInterface* stream)
        : mArchive(archive), mpStream(stream), mName(archive.GetArchiveName()) {}

    int64_t Left() const { return mFileSize - mPosition; }

    // Reports the field and its value, then answers false so that a check can end with "return
    // Fail(...)". A table size of -5 reads: field "table size" is negative (-5).
    bool Fail(const char* field, const char* problem, int64_t value) {
        QVArchiveReport(mName, "field \"%s\" %s (%lld); the archive serves no files", field, problem,
                        static_cast<long long>(value));
        return false;
    }

    // The one way bytes leave the stream. The count is held against Left() first, which also makes
    // the narrowing to 32 bits harmless, since the file size came from a 32-bit GetSize. mPosition
    // moves only after a full read and so stays in step with the stream.
    bool ReadBytes(const char* field, void* destination, int64_t count) {
        if (count < 0 || count > Left())
            return Fail(field, "runs past the end of the file", count);
        if (mpStream->Read(destination, int32_t(count)) != int32_t(count))
            return Fail(field, "could not be read", count);
        mPosition += count;
        return true;
    }

    bool ReadWord(const char* field, int32_t& value) { return ReadBytes(field, &value, 4); }

    bool ReadFlag(const char* field, bool& flag) {
        int32_t word = 0;
        if (!ReadWord(field, word))
            return false;
        // Any non-zero word counts as set. The writer puts back 1, so an odd value such as 7 does
        // not survive a rewrite.
        flag = word != 0;
        return true;
    }

    bool Read();
    bool ReadHeader();
    bool ReadChunkSizes();
    bool ReadCodeTree();
    bool ReadTableBody();
    bool CheckChunkedData();
    bool LoadTable(uint8_t* table);
    bool ParseTable(const uint8_t* table, int64_t size);
    bool ParseFolders(QVArchiveByteReader& reader);
    bool ParseFiles(QVArchiveByteReader& reader, std::vector<ParsedEntry>& entries, int64_t& nameBytes);
};

// The archive need not begin at byte 0: reading starts where the stream stands. Positions are
// still counted from the start of the stream, which is why mPosition begins at that point and can
// be compared with the full file size.
bool QVArchiveTableReader::Read() {
    const int32_t start = mpStream->Tell();
    mFileSize = mpStream->GetSize();
    if (start < 0 || mFileSize < 0 || start > mFileSize)
        return Fail("version", "cannot be reached in the stream", start);
    mPosition = start;
    return ReadHeader() && ReadTableBody();
}

// Reads the fields in file order, each group present only from a certain version on. The order and
// the version limits must match WriteTableOf exactly; a field added to one side alone shifts
// everything after it.
bool QVArchiveTableReader::ReadHeader() {
    QVArchive& a = mArchive;
    int32_t version = 0;
    if (!ReadWord("version", version))
        return false;
    if (version < 1)
        return Fail("version", "is below 1", version);
    // A version above the highest known one is read with the highest known layout. The lowered
    // number is also the one WriteTableOf stores later.
    a.mVersion = version > QVArchive::kMaxVersion ? QVArchive::kMaxVersion : version;
    if (!ReadFlag("enciphered", a.mbEnciphered))
        return false;
    if (a.mVersion >= 2 && !ReadWord("reserved word", a.mReservedWord))
        return false;
    if (a.mVersion >= 3 &&
        !(ReadWord("data layout", a.mDataLayout) && ReadChunkSizes() && ReadWord("data size", a.mDataSize)))
        return false;
    if (a.mDataSize < 0)
        return Fail("data size", "is negative", a.mDataSize);
    if (a.mVersion >= 4 && !(ReadWord("ignored word", a.mIgnoredWord) && ReadWord("kept word", a.mKeptWord)))
        return false;
    if (a.mVersion >= 5 &&
        !(ReadFlag("symbols without text", a.mbNoSymbolText) && ReadFlag("no size blocks", a.mbNoSizeBlocks)))
        return false;
    if (a.mVersion >= 7 && !ReadWord("chunk size", a.mChunkSizeKB))
        return false;
    if (a.mVersion >= 8 && !ReadCodeTree())
        return false;
    if (a.mVersion >= 9 && !ReadBytes("table crc", &mStoredCrc, 4))
        return false;
    return true;
}

// The size list is checked against the rest of the file before memory is taken for it: a count of
// 1000 needs 4000 bytes left. Both arrays get one element more than the count, because
// mpChunkStarts also holds the end of the last chunk.
bool QVArchiveTableReader::ReadChunkSizes() {
    int32_t count = 0;
    if (!ReadWord("chunk count", count))
        return false;
    if (count < 0 || int64_t(count) * 4 > Left())
        return Fail("chunk count", "is out of range", count);
    QVArchive& a = mArchive;
    a.mpChunkSizes = new (kHeapTagGeneral) int32_t[size_t(count) + 1];
    a.mpChunkStarts = new (kHeapTagGeneral) int64_t[size_t(count) + 1];
    if (!a.mpChunkSizes || !a.mpChunkStarts)
        return Fail("chunk count", "needs more memory than there is", count);
    // Set only when both arrays exist, so a non-zero count never goes with a missing array.
    a.mChunkCount = count;
    return ReadBytes("chunk sizes", a.mpChunkSizes, int64_t(count) * 4);
}

bool QVArchiveTableReader::ReadCodeTree() {
    // This flag is a single byte, unlike the four-byte flags read by ReadFlag.
    uint8_t hasTree = 0;
    if (!ReadBytes("has code tree", &hasTree, 1))
        return false;
    if (!hasTree)
        return true;
    int32_t count = 0;
    if (!ReadWord("code tree", count))
        return false;
    if (count < 0 || int64_t(count) * HuffmanTree::kSymbolRecordBytes > Left())
        return Fail("code tree", "symbol count is out of range", count);
    const int64_t bytes = int64_t(count) * HuffmanTree::kSymbolRecordBytes;
    HeapBlock symbols(bytes);
    if (!symbols.mpBytes)
        return Fail("code tree", "needs more memory than there is", count);
    if (!ReadBytes("code tree", symbols.mpBytes, bytes))
        return false;
    HuffmanTree* tree = new HuffmanTree();
    if (!tree || !tree->ReadSymbolRecords(symbols.mpBytes, count)) {
        delete tree;
        return Fail("code tree", "cannot be built", count);
    }
    // The archive gets the tree only after it was built from all its records; a half-built one is
    // deleted above.
    mArchive.mpCodeTree = tree;
    return true;
}

// Settles both table sizes before the table buffer is allocated. A plain table has to fit in what
// is left of the file. A deflated one is first bounded by its stored size, and its plain size then
// by that stored size times kMaxTableInflation, so a few stored bytes cannot ask for a huge
// buffer.
bool QVArchiveTableReader::ReadTableBody() {
    QVArchive& a = mArchive;
    if (!ReadWord("table size", mTableSize))
        return false;
    if (mTableSize < 0)
        return Fail("table size", "is negative", mTableSize);
    const bool deflated = a.mVersion >= 6 && a.IsChunked();
    // Without deflate the stored and the plain size are the same; only the branch below reads a
    // separate one.
    mStoredTableSize = mTableSize;
    if (deflated) {
        if (!ReadWord("compressed table size", mStoredTableSize))
            return false;
        if (mStoredTableSize < 0 || mStoredTableSize > Left())
            return Fail("compressed table size", "is out of range", mStoredTableSize);
        if (int64_t(mTableSize) > int64_t(mStoredTableSize) * QVArchive::kMaxTableInflation)
            return Fail("table size", "is beyond what the compressed table can hold", mTableSize);
    } else if (mTableSize > Left()) {
        return Fail("table size", "runs past the end of the file", mTableSize);
    }
    TempBuffer table(mTableSize > 0 ? mTableSize : 1, 32);
    if (!table.Get())
        return Fail("table size", "needs more memory than there is", mTableSize);
    return LoadTable(static_cast<uint8_t*>(table.Get()));
}

// Stored table -> plain table (inflate, then decipher), CRC, data checks, entries.
bool QVArchiveTableReader::LoadTable(uint8_t* table) {
    QVArchive& a = mArchive;
    if (a.mVersion >= 6 && a.IsChunked()) {
        HeapBlock stored(mStoredTableSize);
        if (!stored.mpBytes)
            return Fail("compressed table size", "needs more memory than there is", mStoredTableSize);
        if (!ReadBytes("table", stored.mpBytes, mStoredTableSize))
            return false;
        // Versions without a CRC have only this: the stream must end exactly with both sizes.
        if (!RunInflateJob(stored.mpBytes, mStoredTableSize, table, mTableSize))
            return Fail("table", "does not inflate to the table size", mTableSize);
    } else if (!ReadBytes("table", table, mTableSize)) {
        return false;
    }
    if (a.mbEnciphered) {
        a.mCipher.Initialize();
        // Only whole blocks of 8 bytes are enciphered: of a 29-byte table the first 24 bytes are
        // deciphered and the last 5 are used as stored.
        a.mCipher.Decrypt(table, size_t(mTableSize - mTableSize % 8));
    }
    if (a.mVersion >= 9) {
        // The CRC covers the plain table, so it can be compared only after inflating and
        // deciphering.
        const uint32_t crc = CRC32(0, table, size_t(mTableSize));
        if (crc != mStoredCrc)
            return Fail("table crc", "does not match the table", int64_t(crc));
    }
    if (mPosition > INT32_MAX)
        return Fail("table", "ends beyond the largest position", mPosition);
    // The data region begins right behind the stored table. This has to be known before the checks
    // that follow, since chunk starts and the limit for plain entries are counted from it.
    a.mDataStart = int32_t(mPosition);
    if (a.IsChunked() && !CheckChunkedData())
        return false;
    return ParseTable(table, mTableSize);
}

bool QVArchiveTableReader::CheckChunkedData() {
    QVArchive& a = mArchive;
    // Versions before 7 store no chunk size, so the default applies to them.
    if (a.mVersion < 7)
        a.mChunkSizeKB = QVArchive::kDefaultChunkKB;
    if (a.mChunkSizeKB < 1 || a.mChunkSizeKB > QVArchive::kMaxChunkKB)
        return Fail("chunk size", "is out of range", a.mChunkSizeKB);
    // Turns the stored sizes into absolute start positions. With the data at 1000 and sizes 300
    // and 200 the starts become 1000, 1300 and, as the extra last element, the end 1500.
    int64_t stored = a.mDataStart;
    for (int32_t i = 0; i < a.mChunkCount; ++i) {
        const int32_t size = a.mpChunkSizes[i];
        if (size < 1 || size > QVArchive::kStagingBytes)
            return Fail("chunk sizes", "holds a stored chunk out of range", size);
        a.mpChunkStarts[i] = stored;
        stored += size;
    }
    a.mpChunkStarts[a.mChunkCount] = stored;
    // The chunks are the data region: any other sum means a size or count was damaged.
    if (stored != mFileSize)
        return Fail("chunk sizes",
                    stored > mFileSize ? "add up past the end of the file" : "add up to less than the data region",
                    stored - a.mDataStart);
    // Every chunk holds C bytes but the last, which holds 1 to C: a chunk count or chunk size that
    // disagrees with the data size would have reads inflate the wrong chunks.
    const int64_t chunkBytes = int64_t(a.mChunkSizeKB) * 1024;
    // Rounds up to whole chunks. With 64 KB chunks, 150000 bytes give (150000 + 65535) / 65536 =
    // 3: two full chunks and one of 18928 bytes. A data size of 0 needs no chunk at all.
    const int64_t needed = (int64_t(a.mDataSize) + chunkBytes - 1) / chunkBytes;
    char problem[160];
    if (needed > a.mChunkCount) {
        std::snprintf(problem, sizeof(problem), "is more than %d chunks of %d KB hold", a.mChunkCount, a.mChunkSizeKB);
        return Fail("data size", problem, a.mDataSize);
    }
    if (needed != a.mChunkCount) {
        std::snprintf(problem, sizeof(problem), "is not the %lld the data size (%d bytes) needs in %d KB chunks",
                      static_cast<long long>(needed), a.mDataSize, a.mChunkSizeKB);
        return Fail("chunk count", problem, a.mChunkCount);
    }
    // Positions in the unpacked data are counted from mDataStart in 32 bits, so the end of the
    // last byte must fit there as well.
    if (int64_t(a.mDataStart) + a.mDataSize > INT32_MAX)
        return Fail("data size", "ends beyond the largest position", a.mDataSize);
    return true;
}

// Parses everything before the first file is added, because only then is the total length of the
// names known. One block then takes all names, each with its zero: "a.txt" and "b" need 6 + 2 = 8
// bytes. The file entries point into that block, so it has to live as long as they do.
bool QVArchiveTableReader::ParseTable(const uint8_t* table, int64_t size) {
    QVArchiveByteReader reader{table, size};
    std::vector<ParsedEntry> entries;
    int64_t nameBytes = 0;
    if (!ParseFolders(reader) || !ParseFiles(reader, entries, nameBytes))
        return false;
    QVArchive& a = mArchive;
    a.mpNamePool = new (kHeapTagGeneral, 32) char[size_t(nameBytes > 0 ? nameBytes : 1)];
    if (!a.mpNamePool)
        return Fail("file count", "needs more memory than there is", int64_t(entries.size()));
    char* name = a.mpNamePool;
    for (const ParsedEntry& entry : entries) {
        std::memcpy(name, entry.mpName, size_t(entry.mNameLength));
        name[entry.mNameLength] = '\0';
        // The end is merely a hint on where to insert, cheap when the entries come in sorted
        // order; the container finds the right place for others by itself.
        a.mFiles.insert(a.mFiles.end(), QVArchive::FileInfo{name, entry.mOffset, entry.mSize});
        name += entry.mNameLength + 1;
    }
    return true;
}

bool QVArchiveTableReader::ParseFolders(QVArchiveByteReader& reader) {
    int32_t count = 0;
    if (!reader.ReadInt(count) || count < 0 || int64_t(count) * kFolderEntryMinBytes > reader.mLeft)
        return Fail("folder count", "is out of range", count);
    FileSysBase* fileSys = FileSysBase::Get();
    const String home = fileSys ? fileSys->GetLocationPath(FileSysBase::kLocationHome) : String();
    for (int32_t i = 0; i < count; ++i) {
        int32_t length = 0;
        const uint8_t* bytes = nullptr;
        if (!reader.ReadInt(length) || !reader.Take(length, bytes))
            return Fail("folder entries", "hold a name running past the table", i);
        const String folder = QVArchiveLower(String(reinterpret_cast<const char*>(bytes), size_t(length)));
        // The bare name is kept for WriteTableOf, which writes mFolderNames. The set below holds
        // the name behind the home location, which depends on the machine and so stays out of the
        // file.
        mArchive.mFolderNames.insert(folder);
        mArchive.mFolders.insert(QVArchiveLower(home + folder));
    }
    return true;
}

bool QVArchiveTableReader::ParseFiles(QVArchiveByteReader& reader, std::vector<ParsedEntry>& entries,
                                      int64_t& nameBytes) {
    int32_t count = 0;
    if (!reader.ReadInt(count) || count < 0 || int64_t(count) * kFileEntryMinBytes > reader.mLeft)
        return Fail("file count", "is out of range", count);
    const QVArchive& a = mArchive;
    // Entries of a chunked archive are offsets into the unpacked data and are bounded by the data
    // size. Those of a plain archive are offsets into the file behind the table, so the bytes
    // really there are the bound and the stored data size is not consulted.
    const int64_t limit = a.IsChunked() ? int64_t(a.mDataSize) : mFileSize - a.mDataStart;
    entries.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        ParsedEntry entry{};
        int32_t reserved = 0;
        if (!reader.ReadInt(entry.mNameLength) || !reader.Take(entry.mNameLength, entry.mpName) ||
            !reader.ReadInt(reserved) || !reader.ReadInt(entry.mOffset) || !reader.ReadInt(entry.mSize))
            return Fail("file entries", "hold an entry running past the table", i);
        // The sum is taken in 64 bits: offset 2000000000 with size 2000000000 would wrap in 32
        // bits and could pass as small. An empty file may sit exactly at the limit.
        if (entry.mOffset < 0 || entry.mSize < 0 || int64_t(entry.mOffset) + entry.mSize > limit)
            return Fail("file entries", "hold an entry outside the data", i);
        // One byte more than the name, for the terminating zero that ParseTable adds.
        nameBytes += int64_t(entry.mNameLength) + 1;
        entries.push_back(entry);
    }
    return true;
}

// Replaces whatever table the archive had, under its mutex. The stream becomes the archive's
// before anything is read from it, and a different old stream is closed first. False means that
// there is no stream, the table failed a check or the chunk layer could not be set up.
bool QVArchive::ReadTable(FileInterface* stream) {
    MutexLock lock(mMutex);
    FreeChunkLayer();
    ClearTable();
    if (mpStream && mpStream != stream)
        CloseStream(); // the memory image, if any, belongs to the new stream when there is no old one
    mpStream = stream;
    mLogicalPosition = 0;
    mDataStart = 0;
    if (!stream)
        return false;
    if (mPath.empty())
        mPath = stream->GetName();
    QVArchiveTableReader reader(*this, stream);
    if (!reader.Read()) {
        ClearTable();
        return false;
    }
    mbTableValid = true;
    mLogicalPosition = mDataStart;
    LinkFallback();
    if (IsChunked() && !SetUpChunkLayer()) {
        ClearTable();
        return false;
    }
    return true;
}

// The first global archive whose file name, less its first six characters ("global"), occurs in
// this archive's file name. A link that would close a loop of fallbacks is not made.
void QVArchive::LinkFallback() {
    mpFallback = nullptr;
    const String name = GetArchiveName();
    for (QVArchive* global = GetFirstArchive(); global; global = GetNextArchive(global)) {
        if (!global->mbGlobal || global == this)
            continue;
        const String globalName = global->GetArchiveName();
        const String remainder = globalName.size() > 6 ? globalName.substr(6) : String();
        if (!name.Contains(remainder))
            continue;
        // Follows the candidate's own chain of fallbacks. If this archive is on it, linking would
        // make lookups run in circles, so the search ends with no fallback at all; later globals
        // are not tried.
        for (QVArchive* link = global; link; link = link->mpFallback) {
            if (link == this)
                return;
        }
        mpFallback = global;
        return;
    }
}
