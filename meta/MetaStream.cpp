// Opening and closing streams, the header and the version table. Bytes, blocks and the transform
// are in MetaStream_Bytes.cpp, producing the file at Close in MetaStream_Write.cpp.
#include "meta/MetaStream.h"

#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/FileInterface.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "core/TempBuffer.h"
#include "meta/MetaStream_local.h"
#include "meta/TypeDescription.h"
#include "meta/TypeName.h"
#include "meta/TypeRegistry.h"
#include "meta/TypeVersionRecord.h"
#include "meta/resource/FileSysBase.h"

#include <algorithm>
#include <cstring>

namespace {

// Deflate never shrinks data by more than about 1032:1; a larger claim is a lie.
constexpr uint64_t kMaxInflateRatio = 1032;
// Slack for very small bodies: 10 deflated bytes may claim up to 10 * 1032 + 64 = 10384 bytes
// before InflateBody refuses the size.
constexpr uint64_t kInflateSlack = 64;

// The inflated body of a deflated stream, answering for the file it came from: an archive entry's
// "no size blocks" and "symbols without text" flags and its name tree hold for the body too.
class InflatedBodyFile final : public FileInterface_MemBuffer {
public:
    // The answers are copied rather than the reference kept, because InflateBody may close the
    // source file as soon as this window exists.
    explicit InflatedBodyFile(const FileInterface& source)
        : mbSymbolText(source.HasSymbolText()), mbSizeBlocks(source.HasSizeBlocks()), mpTree(source.GetHuffmanTree()) {}
    bool HasSymbolText() const override { return mbSymbolText; }
    bool HasSizeBlocks() const override { return mbSizeBlocks; }
    HuffmanTree* GetHuffmanTree() const override { return mpTree; }

private:
    bool mbSymbolText;
    bool mbSizeBlocks;
    HuffmanTree* mpTree; // the archive's, which outlives every stream read from it
};

} // namespace

// A short read counts as failure, and so do a null file and a negative count, so callers need a
// single test.
bool ReadExactly(FileInterface* file, void* destination, int32_t count) {
    return file && count >= 0 && file->Read(destination, count) == count;
}

bool WriteExactly(FileInterface* file, const void* source, int32_t count) {
    return file && count >= 0 && file->Write(source, count) == count;
}

// ---- Tables ------------------------------------------------------------------------------------

template <class T>
bool MetaStream::Table<T>::Push(const T& item) {
    // Capacity goes 64, 128, 256 and so on. The item must not refer into this table: growing frees
    // the old array before the item is copied in.
    if (mCount == mCapacity) {
        int32_t capacity = mCapacity == 0 ? 64 : (mCapacity < 5 ? mCapacity + 4 : mCapacity * 2);
        auto* grown = static_cast<T*>(EngineHeap::Alloc(sizeof(T) * size_t(capacity)));
        // The old array and both counts are still untouched here, so a failed growth loses no
        // entries; the callers turn it into the stream's error flag.
        if (!grown)
            return false;
        // An empty table may have no array yet, and memcpy must not be given a null source.
        if (mCount)
            memcpy(static_cast<void*>(grown), mpItems, sizeof(T) * size_t(mCount));
        EngineHeap::Free(mpItems);
        mpItems = grown;
        mCapacity = capacity;
    }
    mpItems[mCount++] = item;
    return true;
}

// Unlike Clear, which keeps the array for the next use, this gives the memory back; a later Push
// would start again at 64.
template <class T>
void MetaStream::Table<T>::Free() {
    EngineHeap::Free(mpItems);
    mpItems = nullptr;
    mCount = mCapacity = 0;
}

// Push and Free are defined only in this source file, so both entry types are instantiated here
// for the other source files that use the tables.
template struct MetaStream::Table<uint32_t>;
template struct MetaStream::Table<MetaStream::VersionInfo>;

// ---- Life cycle --------------------------------------------------------------------------------

MetaStream::MetaStream() { memset(mBlockBuffer, 0, sizeof(mBlockBuffer)); }

MetaStream::~MetaStream() {
    mReadFill = mReadTaken = 0; // a caller's file may be gone by now: it is not moved
    // A stream still open for writing produces its file here and the result is lost. A caller that
    // must know whether writing worked calls Close itself; this call then finds no file.
    Close();
    mBlockStack.Free();
    mVersions.Free();
}

// Call this after Abandon, which needs the old mode. The tables keep their memory, and of the
// flags only the versions-match one is cleared: the error flags survive.
void MetaStream::ResetForOpen(uint32_t mode) {
    mVersions.Clear();
    mBlockStack.Clear();
    mbCompressed = false;
    mbTransformed = false;
    mbTransformWrites = false;
    mUncompressedSize = 0xFFFFFFFFu;
    // Minus one means no file is attached for reading yet, which keeps BeginBlock off its inline
    // path.
    mStreamEnd = -1;
    mbFileSizeBlocks = true;
    mStageFill = mStageRoom = 0;
    mReadFill = mReadTaken = 0;
    mpReadBuffer = mStage;
    mMode = mode;
    mFlags &= uint8_t(~kFlagVersionsMatch);
    ReleaseInflated();
}

bool MetaStream::SelectVariant(uint32_t magic) {
    // Cleared before the magic is known to be valid, so even a refused magic changes this flag.
    // SetWriteMagic repairs that by selecting the previous magic again.
    mbCompressed = false;
    switch (magic) {
    case kMetaMagicTextPlain:
        mbTextNames = true, mbTransformed = false;
        break;
    case kMetaMagicTextA:
        mbTextNames = true, mbTransformed = true, mSettings = kMetaStreamTransformA;
        break;
    case kMetaMagicSymbolPlain:
        mbTextNames = false, mbTransformed = false;
        break;
    case kMetaMagicSymbolDeflated:
        mbTextNames = false, mbTransformed = false, mbCompressed = true;
        break;
    case kMetaMagicSymbolB:
        mbTextNames = false, mbTransformed = true, mSettings = kMetaStreamTransformB;
        break;
    case kMetaMagicSymbolBDeflated:
        mbTextNames = false, mbTransformed = true, mSettings = kMetaStreamTransformB, mbCompressed = true;
        break;
    case kMetaMagicTextC:
    case kMetaMagicTextC2:
    case kMetaMagicTextC3:
        mbTextNames = true, mbTransformed = true, mSettings = kMetaStreamTransformC;
        break;
    default:
        return false;
    }
    mMagic = magic;
    return true;
}

// Runs once the plain header words are read and before the version table, so block 0 starts at the
// version count. With no bytes held, the next ReadBytes takes the slow path.
void MetaStream::InitCipher() {
    mCipher.Initialize();
    memset(mBlockBuffer, 0, sizeof(mBlockBuffer));
    mBlockIndex = 0;
    mBlockFill = 0;
    mReadFill = mReadTaken = 0;
}

bool MetaStream::SetWriteMagic(uint32_t magic) {
    if (!IsWriting() || !mpFile)
        return false;
    // The body gathered so far is unaffected, since the transform is applied only while Close
    // writes; the variant can therefore change at any point before that.
    uint32_t previous = mMagic;
    if (!SelectVariant(magic)) {
        SelectVariant(previous);
        return false;
    }
    return true;
}

// ---- Opening -----------------------------------------------------------------------------------

bool MetaStream::Open(const String& path, uint32_t mode, int32_t offset, bool compress) {
    // Refused before Abandon, so a stream already open on this object carries on undisturbed.
    if (offset != 0 && compress)
        return false;
    // Must come before ResetForOpen: the old mode tells whether mpFile is a memory file to delete
    // or a read file to release.
    Abandon();
    ResetForOpen(mode);
    mName = path.GetFileName();
    FileSysBase* fileSystem = FileSysBase::Get();
    if (mode == eModeWrite) {
        String folder = path.GetPath();
        if (fileSystem && !fileSystem->SetCurrentDirectoryByPath(folder)) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem,
                          "MetaStream \"%s\": no folder \"%s\", writing to home", path.c_str(), folder.c_str());
            fileSystem->SetCurrentLocation(FileSysBase::kLocationHome);
        }
        // Asked after the fallback above, so the remembered directory is the one really selected.
        // The name is appended without adding a separator.
        mDirectoryPath = fileSystem ? fileSystem->GetCurrentDirectoryPath() : String();
        mFullPath = mDirectoryPath;
        mFullPath += mName;
        SelectVariant(compress ? kMetaMagicSymbolBDeflated : kMetaMagicSymbolB);
        // The body gathers in memory because the version table stands before it in the file, yet
        // its entries are known only once the objects have been written.
        mpFile = new FileMemory();
        mFlags |= kFlagVersionsMatch;
        return true;
    }
    mpFile = fileSystem ? fileSystem->OpenFile(path, FileInterface::kModeRead) : nullptr;
    if (!mpFile) {
        ConsoleReport(kConsoleLevelWarning, nullptr, "MetaStream \"%s\": not found", path.c_str());
        return false;
    }
    mFullPath = fileSystem->GetCurrentDirectoryPath();
    mFullPath += mName;
    // Landing anywhere but on the requested offset is a failure, so the magic is never looked for
    // at a wrong place.
    if (offset > 0 && mpFile->Seek(offset, FileInterface::kSeekStart) != offset)
        return FailOpen("offset past the end of the file");
    return ReadHeader(true, offset);
}

bool MetaStream::OpenFile(FileInterface* file, uint32_t mode, bool allowDeflated) {
    Abandon();
    ResetForOpen(mode);
    if (!file)
        return false;
    // Marks who owns the file. When reading, mpFile equals this pointer and CloseRead leaves the
    // file open; when writing, mpFile is a separate memory file.
    mpCallerFile = file;
    mFullPath = file->GetName();
    mName = mFullPath.GetFileName();
    if (mode == eModeWrite) {
        SelectVariant(kMetaMagicSymbolB);
        mpFile = new FileMemory();
        mFlags |= kFlagVersionsMatch;
        return true;
    }
    mpFile = file;
    // A deflated body runs to the end of the file: only a stream at the file's start may have one.
    return ReadHeader(allowDeflated, allowDeflated ? file->Tell() : 0);
}

bool MetaStream::FailOpen(const char* cause) {
    ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "MetaStream \"%s\": %s", mFullPath.c_str(), cause);
    Close();
    SetReportedError();
    return false;
}

// The magic and the size word are plain bytes taken straight from the file. From the version count
// on, reading goes through ReadBytes, so the end, the buffer and the cipher must be set first.
bool MetaStream::ReadHeader(bool allowDeflated, int32_t offset) {
    // A negative size becomes 0, because later bounds checks treat the end as a valid position.
    mStreamEnd = std::max(mpFile->GetSize(), 0);
    mbFileSizeBlocks = mpFile->HasSizeBlocks();
    uint32_t magic = 0;
    if (!ReadExactly(mpFile, &magic, 4) || !SelectVariant(magic))
        return FailOpen("not a stream (unknown magic)");
    mpReadBuffer = mbTransformed ? mBlockBuffer : mStage;
    if (mbCompressed && !allowDeflated)
        return FailOpen("deflated stream over a caller's file");
    if (mbCompressed && !ReadExactly(mpFile, &mUncompressedSize, 4))
        return FailOpen("header cut short");
    if (mbTransformed)
        InitCipher();
    // The table reader has already named the cause and set the error. The file stays attached
    // until Close, a reopening or the destructor releases it.
    if (!ReadVersionTable())
        return false;
    if (!mbCompressed)
        return true;
    DropReadAhead(); // a transformed table's last block is done: the deflate data starts after it
    if (offset > 0)
        return FailOpen("deflated stream inside a larger file");
    if (!InflateBody())
        return FailOpen("deflated body damaged");
    return true;
}

bool MetaStream::ReadVersionTable() {
    uint32_t count = 0;
    ReadBytes(&count, 4);
    // The smallest possible entry: a text name takes a 4-byte length, perhaps no characters, and a
    // 4-byte CRC; a Symbol takes 8 bytes plus 4. So 100 Symbol entries need at least 1200 bytes
    // left.
    uint32_t minimumEntry = mbTextNames ? 8 : 12;
    if (HasError() || count > kMaxVersionCount || uint64_t(count) * minimumEntry > GetBytesLeft()) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "MetaStream \"%s\": version count %u refused",
                      mFullPath.c_str(), count);
        SetReportedError();
        return false;
    }
    // An empty table leaves this true, so a stream that lists no types counts as matching.
    bool allMatch = true;
    for (uint32_t i = 0; i < count; ++i) {
        VersionInfo entry;
        if (mbTextNames)
            ReadVersionName(entry.mTypeSymbol);
        else
            ReadBytes(&entry.mTypeSymbol.mCrc64, 8);
        ReadBytes(&entry.mVersionCrc, 4);
        // One test covers both reads above, as the error flag stays set once a read fails. A
        // failed table growth ends here too.
        if (HasError() || !mVersions.Push(entry)) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem,
                          "MetaStream \"%s\": version entry %u cut short", mFullPath.c_str(), i);
            SetReportedError();
            return false;
        }
        TypeDescription* description = FindTypeDescription(entry.mTypeSymbol);
        // An unknown type or a different layout does not stop the opening; it only withholds the
        // versions-match flag.
        if (!description || GetTypeVersionRecord(description)->mVersionCrc != entry.mVersionCrc)
            allMatch = false;
    }
    if (allMatch)
        mFlags |= kFlagVersionsMatch;
    return true;
}

// A stored name finds its type as written, in canonical form, or under its current name.
bool MetaStream::ReadVersionName(Symbol& symbol) {
    String name;
    SerializeString(name);
    if (HasError())
        return false;
    // Each try overwrites the symbol, so the entry keeps the one that found a type, or the last
    // one tried.
    symbol = Symbol(name.c_str());
    if (FindTypeDescription(symbol))
        return true;
    String canonical = CleanTypeName(name.c_str());
    symbol = Symbol(canonical.c_str());
    if (FindTypeDescription(symbol))
        return true;
    symbol = Symbol(UpdateLegacyTypeName(canonical.c_str()).c_str());
    if (FindTypeDescription(symbol))
        return true;
    // Not an error: the body may still be readable, so the entry is kept and only a notice is
    // printed.
    ConsoleReport(kConsoleLevelNotice, nullptr, "MetaStream \"%s\": unknown type \"%s\"", mFullPath.c_str(),
                  name.c_str());
    return true;
}

// Everything after the header is one raw deflate stream. The inflated body goes after a copy of the
// header bytes, so positions count from the start of the file as in a stream that is not deflated.
bool MetaStream::InflateBody() {
    // Relies on ReadHeader having dropped the read-ahead, which leaves the file exactly where the
    // deflate data begins.
    int32_t headerLength = mpFile->Tell();
    int32_t fileSize = mpFile->GetSize();
    if (headerLength <= 0 || fileSize <= headerLength)
        return false;
    uint32_t compressedBytes = uint32_t(fileSize - headerLength);
    // Checked before anything is allocated. The first bound keeps header plus body within int32_t;
    // the second refuses a false size word: 1000 deflated bytes can claim at most 1032064.
    if (uint64_t(mUncompressedSize) > uint64_t(INT32_MAX) - uint64_t(headerLength) ||
        uint64_t(mUncompressedSize) > kMaxInflateRatio * compressedBytes + kInflateSlack)
        return false;
    TempBuffer packed(int32_t(compressedBytes), 16);
    if (!packed.Get() || !ReadExactly(mpFile, packed.Get(), int32_t(compressedBytes)))
        return false;
    // With a 120-byte header and a 5000-byte body the buffer holds 5120 bytes, and the body starts
    // at position 120.
    size_t total = size_t(headerLength) + mUncompressedSize;
    auto* inflated = static_cast<uint8_t*>(EngineHeap::Alloc(total));
    if (!inflated)
        return false;
    // Goes in as the room available and comes out as the bytes produced; anything but the promised
    // size is damage.
    size_t produced = mUncompressedSize;
    bool ok = mpFile->Seek(0, FileInterface::kSeekStart) == 0 && ReadExactly(mpFile, inflated, headerLength) &&
              RawInflate(inflated + headerLength, produced, packed.Get(), compressedBytes) == 0 &&
              produced == mUncompressedSize;
    if (!ok) {
        EngineHeap::Free(inflated);
        return false;
    }
    auto* window = new InflatedBodyFile(*mpFile);
    // Only a file the stream opened itself is closed. The window was built first because it copies
    // its answers from this file.
    if (mpFile != mpCallerFile && FileSysBase::Get())
        FileSysBase::Get()->CloseFile(mpFile);
    window->Init(inflated, int32_t(total), 0, false);
    window->SetName(mFullPath);
    window->Seek(headerLength, FileInterface::kSeekStart);
    // The stream keeps the buffer and frees it in ReleaseInflated. A set pointer also tells
    // CloseRead that mpFile is the window.
    mpInflated = inflated;
    mpFile = window;
    mbFileSizeBlocks = window->HasSizeBlocks();
    // From here on, lengths and blocks are checked against the inflated size, not that of the
    // deflated file.
    mStreamEnd = int32_t(total);
    return true;
}

// The window reading this buffer must be gone first, so Close and Abandon call this after
// releasing mpFile.
void MetaStream::ReleaseInflated() {
    if (!mpInflated)
        return;
    EngineHeap::Free(mpInflated);
    mpInflated = nullptr;
}

// ---- Closing -----------------------------------------------------------------------------------

int32_t MetaStream::Close() {
    int32_t result = IsWriting() && mpFile ? CloseWrite() : CloseRead();
    // With no room left, a write after Close cannot slip into the gathering buffer by the inline
    // path.
    mStageRoom = 0;
    // Makes a second Close harmless: it takes the reading path, finds no file and answers 1. The
    // version entries stay available.
    mpFile = nullptr;
    mpCallerFile = nullptr;
    mbTransformWrites = false;
    mBlockStack.Clear();
    ReleaseInflated();
    return result;
}

// Reopening without Close: an unfinished write is dropped, not written.
void MetaStream::Abandon() {
    // Forgetting the bytes read ahead first means CloseRead does not move a caller's file.
    mStageFill = mStageRoom = 0;
    mReadFill = mReadTaken = 0;
    // While writing, mpFile is the stream's own memory file in both ways of opening, so deleting
    // it leaves the destination untouched.
    if (IsWriting() && mpFile)
        delete mpFile;
    else
        CloseRead();
    mpFile = nullptr;
    mpCallerFile = nullptr;
    ReleaseInflated();
}

int32_t MetaStream::CloseRead() {
    if (!mpFile)
        return 1;
    DropReadAhead(); // Close leaves a caller's file at the stream's position
    if (mpInflated) {
        delete mpFile; // the window over the inflated buffer
    } else if (mpFile != mpCallerFile) {
        if (FileSysBase::Get())
            FileSysBase::Get()->CloseFile(mpFile);
        else
            delete mpFile;
    }
    return 1;
}

// ---- Version table -----------------------------------------------------------------------------

// Runs for every object written, so the slot hint answers the common case without the scan.
void MetaStream::AddVersionInfo(const TypeVersionRecord& record) {
    // Symbols 66 and 130 both fall on slot 2 (remainder by 64). If both are in use they displace
    // each other's hint, which costs a scan but never a wrong answer.
    uint16_t& slot = mVersionSlot[record.mTypeSymbol.mCrc64 % kVersionSlots];
    // Slots outlive a reopening while the table is emptied, so the index is checked against the
    // count before the entry is compared.
    if (slot != 0 && slot <= mVersions.mCount && mVersions.mpItems[slot - 1].mTypeSymbol == record.mTypeSymbol)
        return;
    for (int32_t i = 0; i < mVersions.mCount; ++i) {
        if (mVersions.mpItems[i].mTypeSymbol == record.mTypeSymbol) {
            // A slot holds index + 1 in 16 bits, so 65534 is the last index it can point to; later
            // entries are found by the scan alone.
            if (i < 0xFFFF)
                slot = uint16_t(i + 1);
            return;
        }
    }
    VersionInfo entry;
    entry.mTypeSymbol = record.mTypeSymbol;
    entry.mVersionCrc = record.mVersionCrc;
    if (!mVersions.Push(entry)) {
        SetError();
        return;
    }
    if (mVersions.mCount <= 0xFFFF)
        slot = uint16_t(mVersions.mCount);
}

// The pointer leads into the table's array, so use it before another entry is added or the stream
// is reopened or destroyed.
const MetaStream::VersionInfo* MetaStream::GetVersionInfo(const TypeDescription* description) const {
    if (!description)
        return nullptr;
    for (int32_t i = 0; i < mVersions.mCount; ++i) {
        if (mVersions.mpItems[i].mTypeSymbol == description->mNameSymbol)
            return &mVersions.mpItems[i];
    }
    return nullptr;
}
