#pragma once
#include "core/Blowfish.h"
#include "core/ByteOrder.h"
#include "core/CipherSettings.h"
#include "core/String.h"
#include "core/Symbol.h"

#include <cstddef>
#include <cstdint>

class DebugString;
class FileInterface;
class FileMemory;
class TypeDescription;
struct TypeVersionRecord;

// Stream variants: the magic, stored little-endian in the first four bytes. They differ in whether
// the version table names types by text or by Symbol, which transform set scrambles the bytes after
// the header, and whether the body is raw-deflated.
constexpr uint32_t kMetaMagicTextPlain = 0x4D42494E;       // "MBIN": text names
constexpr uint32_t kMetaMagicTextA = 0x4D424553;           // "MBES": text names, set A
constexpr uint32_t kMetaMagicSymbolPlain = 0x4D545245;     // "MTRE": Symbols
constexpr uint32_t kMetaMagicSymbolDeflated = 0x4D434F4D;  // "MCOM": Symbols, deflated body
constexpr uint32_t kMetaMagicSymbolB = 0x64AFDEAA;         // Symbols, set B (what the engine writes)
constexpr uint32_t kMetaMagicSymbolBDeflated = 0x64AFDEBB; // Symbols, set B, deflated body
constexpr uint32_t kMetaMagicTextC = 0x64AFDEFB;           // text names, set C
constexpr uint32_t kMetaMagicTextC2 = 0xEB794091;          // text names, set C
constexpr uint32_t kMetaMagicTextC3 = 0xFB4A1764;          // text names, set C
inline constexpr uint32_t kMetaStreamMagics[9] = {
    kMetaMagicTextPlain,       kMetaMagicTextA, kMetaMagicSymbolPlain, kMetaMagicSymbolDeflated, kMetaMagicSymbolB,
    kMetaMagicSymbolBDeflated, kMetaMagicTextC, kMetaMagicTextC2,      kMetaMagicTextC3,
};

// The serialisation stream every resource is read and written through. Layout of a stream file:
//   magic u32 | [uncompressed body size u32] | version count u32 | entries | [fill] | body
// Entries are {type name string or Symbol u64, version CRC u32}, one per type whose layout the body
// uses. Serialisers (eMetaOpSerialize) see only the byte, string and block calls and the mode.
//
// Reading never trusts the data: every length, count and block size is checked against the bytes
// left; a read past the end zero-fills what it could not deliver and sets the error flag, and once
// the flag is set every further read delivers zeros only. Writing goes to memory; Close writes the
// file in one piece. A stream belongs to one thread (the main thread) at a time.
class MetaStream {
public:
    enum Mode : uint32_t { eModeRead = 0, eModeWrite = 1 };
    static constexpr uint8_t kFlagError = 0x2;
    static constexpr uint8_t kFlagVersionsMatch = 0x8;
    static constexpr uint8_t kFlagErrorReported = 0x10;
    static constexpr uint32_t kMaxVersionCount = 1000;

    struct VersionInfo {
        Symbol mTypeSymbol;
        uint32_t mVersionCrc = 0;
    };

    MetaStream();
    ~MetaStream(); // closes
    MetaStream(const MetaStream&) = delete;
    MetaStream& operator=(const MetaStream&) = delete;

    // Opens a stream by resource name through the search list. Reading: offset is where the stream
    // starts inside a larger file (a deflated variant there is refused). Writing: the name's folder
    // part picks the directory; compress asks for the deflated variant 0x64AFDEBB. False for a
    // missing name (no error flag), a bad header (error flag, console line), or offset with compress.
    bool Open(const String& path, uint32_t mode, int32_t offset = 0, bool compress = false);
    // The same over a file the caller holds and keeps (never closed here; Close writes into it).
    // Reading refuses the deflated variants unless allowDeflated is set and the stream is the whole
    // file (it starts at the file's start and runs to its end); the caller's file is then left where
    // inflating left it, not at the stream's position.
    bool OpenFile(FileInterface* file, uint32_t mode, bool allowDeflated = false);
    // Reading: releases the file (a caller's file is left at the stream's position); 1. Writing:
    // produces the file; 1, or 0 when writing it failed. The destructor closes without touching a
    // caller's file that is read.
    int32_t Close();

    // Writing, before Close: the variant to produce (any of kMetaStreamMagics; deflated ones over a
    // caller's file too). False for another value or a read stream.
    bool SetWriteMagic(uint32_t magic);
    uint32_t GetMagic() const { return mMagic; }

    // Raw bytes by direction; a count of 0 does nothing. Reading answers the bytes delivered. Small
    // transfers are served inline from the read-ahead or into the gathering buffer.
    uint32_t ReadBytes(void* destination, uint32_t count) {
        if (count - 1 < uint32_t(mReadFill - mReadTaken) && !(mFlags & kFlagError)) {
            __builtin_memcpy(destination, mpReadBuffer + mReadTaken, count);
            mReadTaken += int32_t(count);
            return count;
        }
        return ReadBytesSlow(destination, count);
    }
    uint32_t WriteBytes(const void* source, uint32_t count) {
        if (count - 1 < kStageLimit - 1 && int32_t(count) <= mStageRoom && !mbTransformWrites) {
            __builtin_memcpy(mStage + mStageFill, source, count);
            mStageFill += int32_t(count);
            mStageRoom -= int32_t(count);
            return count;
        }
        return WriteBytesSlow(source, count);
    }
    // Reads into or writes from data by the mode.
    void SerializeBytes(void* data, uint32_t count) {
        if (mMode == eModeRead)
            ReadBytes(data, count);
        else
            WriteBytes(data, count);
    }
    // Words and values go as their host bytes: little-endian on every host (core/ByteOrder.h).
    void SerializeUInt32(uint32_t& value) { SerializeBytes(&value, 4); }
    void SerializeInt32(int32_t& value) { SerializeBytes(&value, 4); }
    // u32 length and the bytes, no terminator. A length beyond the bytes left sets the error flag
    // and leaves the text empty.
    void SerializeString(String& text);
    // A stored element count: the one rule every container read follows. Writing writes count.
    // Reading: a count of 0 or less, as a signed word, reads as empty (count 0, true) and the read
    // goes on; a positive count whose elements, at leastBytesPerElement each (0: no bound), could not
    // fit in the bytes left is damage: a console line naming the stream, the error flag, count 0,
    // false. A stream already failed answers false.
    bool SerializeCount(uint32_t& count, uint32_t leastBytesPerElement = 1);
    void SerializeDebugString(DebugString& text);

    // Size blocks: a u32 byte count (including itself) before the bytes written between the calls.
    // Reading moves to the block's end at EndBlock whatever the member's reader consumed; a block
    // that would end before its own count or past the stream sets the error flag.
    void BeginBlock() {
        // Reading with the size word in the window and a free table slot: the same checks as the full
        // path, inline; anything else (writing, a refused size, a refill, a full table) goes there.
        if (mMode == eModeRead && mReadFill - mReadTaken >= 4 && !(mFlags & kFlagError) && mpFile && mStreamEnd >= 0 &&
            mBlockStack.mCount < mBlockStack.mCapacity) {
            uint32_t size;
            __builtin_memcpy(&size, mpReadBuffer + mReadTaken, 4);
            const uint64_t end = uint64_t(uint32_t(mReadBase + mReadTaken)) + size;
            if (size >= 4 && end <= uint64_t(mStreamEnd)) {
                mReadTaken += 4;
                mBlockStack.mpItems[mBlockStack.mCount++] = uint32_t(end);
                return;
            }
        }
        BeginBlockSlow();
    }
    void EndBlock() {
        // Reading a block whose reader stopped exactly at its end: nothing to move.
        if (mMode == eModeRead && mBlockStack.mCount > 0 && mReadFill > 0 && mpFile &&
            uint32_t(mReadBase + mReadTaken) == mBlockStack.mpItems[mBlockStack.mCount - 1]) {
            --mBlockStack.mCount;
            return;
        }
        EndBlockSlow();
    }
    // Reading: gives up on the rest of the innermost block (EndBlock still closes it).
    void SkipToBlockEnd();
    int32_t GetBlockDepth() const { return mBlockStack.mCount; }

    // The logical position: a transformed read stream counts the bytes taken from its block.
    uint32_t GetPosition();
    // Reading: bytes between the position and the stream's end. Writing: 0xFFFFFFFF.
    uint32_t GetBytesLeft();
    // Moves the file (origin 0 start, 1 current, 2 end); nothing on a transformed read stream.
    void Seek(int32_t offset, int32_t origin);
    // Reading: copies the next count (1 to 8) bytes without taking them, also inside a transformed
    // stream's block window. False (nothing copied, no error flag) when fewer are left or the
    // stream failed.
    bool PeekBytes(void* destination, uint32_t count);
    // Relative move; a transformed read stream reads and discards forward and cannot go back.
    void Advance(int32_t count);

    // Writing: appends {Symbol, CRC} unless that Symbol is listed already.
    void AddVersionInfo(const TypeVersionRecord& record);
    // The entry for the description's name Symbol, or null.
    const VersionInfo* GetVersionInfo(const TypeDescription* description) const;
    int32_t GetVersionCount() const { return mVersions.mCount; }
    const VersionInfo& GetVersionEntry(int32_t index) const { return mVersions.mpItems[index]; }

    // Called by serialisers that meet an inconsistent value; no effect.
    MetaStream& NoteProblem() { return *this; }

    uint32_t GetMode() const { return mMode; }
    bool IsReading() const { return mMode == eModeRead; }
    bool IsWriting() const { return mMode == eModeWrite; }
    uint8_t GetFlags() const { return mFlags; }
    bool HasError() const { return (mFlags & kFlagError) != 0; }
    void SetError() { mFlags |= kFlagError; }
    // The error, set by a reader that named its cause on the console (level 0): the readers around
    // it add no line of their own.
    void SetReportedError() { mFlags |= kFlagError | kFlagErrorReported; }
    bool IsErrorReported() const { return (mFlags & kFlagErrorReported) != 0; }
    bool VersionsMatch() const { return (mFlags & kFlagVersionsMatch) != 0; }
    bool IsTransformed() const { return mbTransformed; }
    bool IsCompressed() const { return mbCompressed; }
    // The file read or written now: the opened file, the memory file while writing, or the memory
    // file over an inflated body. Serialisers ask it HasSizeBlocks / HasSymbolText, and never move
    // bytes through it: the stream gathers small writes and reads through its transform.
    FileInterface* GetFile() const { return mpFile; }
    // Reading: MetaStreamFileHasSizeBlocks, answered from the file when it was attached (a file's
    // answer comes from its kind or its archive's header and never changes while it is open).
    bool FileHasSizeBlocks() const { return !mpFile || mbFileSizeBlocks; }
    const String& GetName() const { return mName; }
    const String& GetFullPath() const { return mFullPath; }

private:
    // A growable array of trivially copyable entries: capacity 64 at construction, then +4 while
    // fewer than 5 are held, else doubling.
    template <class T>
    struct Table {
        T* mpItems = nullptr;
        int32_t mCount = 0;
        int32_t mCapacity = 0;
        bool Push(const T& item);
        void Clear() { mCount = 0; }
        void Free();
    };

    void ResetForOpen(uint32_t mode);
    bool SelectVariant(uint32_t magic);
    void InitCipher();
    bool ReadHeader(bool allowDeflated, int32_t offset);
    bool ReadVersionTable();
    bool ReadVersionName(Symbol& symbol);
    bool InflateBody();
    bool FailOpen(const char* cause);
    uint32_t ReadBytesSlow(void* destination, uint32_t count);
    void BeginBlockSlow();
    void EndBlockSlow();
    uint32_t WriteBytesSlow(const void* source, uint32_t count);
    uint32_t ReadTransformed(uint8_t* destination, uint32_t count);
    uint32_t ReadPlain(uint8_t* destination, uint32_t count);
    void DropReadAhead();
    void LoadNextBlock();
    // Transforms the block at source into block: the same bytes, or a block that does not overlap them.
    void TransformBlock(uint8_t* block, const uint8_t* source, uint32_t index, bool encode) const;
    void TransformBlock(uint8_t* block, uint32_t index, bool encode) const {
        TransformBlock(block, block, index, encode);
    }
    uint32_t WriteTransformed(const uint8_t* source, uint32_t count);
    void FlushBlockPlain();
    void FlushStage();
    void DiscardTo(uint32_t end);
    uint32_t GetStreamEnd();
    void Abandon();
    int32_t CloseRead();
    int32_t CloseWrite();
    bool WriteStream(FileInterface* destination, FileMemory* body);
    bool WritePlainBody(FileMemory* body, int32_t size);
    bool WriteTransformedRun(FileMemory* body, int32_t from, int32_t end);
    bool WriteVersionTable();
    bool WriteDeflatedBody(FileInterface* destination, uint8_t* body, uint32_t size, uint32_t headerLength);
    FileInterface* OpenDestination();
    void ReleaseInflated();

    uint32_t mMode = eModeRead;
    FileInterface* mpFile = nullptr;
    FileInterface* mpCallerFile = nullptr;
    String mName;
    String mFullPath;
    String mDirectoryPath;
    Table<uint32_t> mBlockStack;
    Table<VersionInfo> mVersions;
    // Where a type's entry was last placed, by the low bits of its symbol (index + 1, 0 for none):
    // a hint checked against the table, so a stale or shared slot only falls back to the scan.
    static constexpr uint32_t kVersionSlots = 64;
    uint16_t mVersionSlot[kVersionSlots] = {};
    uint8_t mFlags = 0;
    bool mbTransformed = false;
    bool mbTextNames = false;
    bool mbCompressed = false;
    bool mbTransformWrites = false; // on only while Close writes the version table and body
    bool mbFileSizeBlocks = true;   // reading: the attached file's HasSizeBlocks
    uint32_t mMagic = kMetaMagicSymbolB;
    Blowfish mCipher;
    MetaStreamTransformSettings mSettings = kMetaStreamTransformA;
    int32_t mBlockIndex = 0;
    int32_t mBlockFill = 0;  // writing: bytes gathered in mBlockBuffer
    int32_t mStreamEnd = -1; // reading: the file's size, taken once the file is attached
    uint32_t mUncompressedSize = 0xFFFFFFFFu;
    uint8_t* mpInflated = nullptr;
    uint8_t mBlockBuffer[kMetaStreamMaxTransformBlock];
    // Writing the body: small writes gather here before they reach the memory file, whose position
    // is always the end of what was handed over. Reading: the window of bytes after the position,
    // never past the stream's end (read ahead into mStage, or the decoded mBlockBuffer).
    static constexpr int32_t kStageSize = 4096;
    static constexpr uint32_t kStageLimit = 256; // larger transfers go straight through
    int32_t mStageFill = 0;
    int32_t mStageRoom = 0; // free bytes of mStage while writes may gather there, else 0
    uint8_t* mpReadBuffer = mStage;
    int32_t mReadBase = 0;  // the file position of mpReadBuffer[0]
    int32_t mReadFill = 0;  // bytes held
    int32_t mReadTaken = 0; // of them, bytes delivered
    uint8_t mStage[kStageSize];
};

// One-shot raw deflate (level 9, window bits -15, memory level 8, default strategy) and raw inflate
// (window bits -15). destinationSize is the room going in and the bytes produced coming out. 0 on
// success; -5 when a size exceeds 32 bits or the output did not fit; -3 for damaged or unfinished
// input; other zlib codes pass through.
int32_t RawDeflate(void* destination, size_t& destinationSize, const void* source, size_t sourceSize);
int32_t RawInflate(void* destination, size_t& destinationSize, const void* source, size_t sourceSize);
// The room RawDeflate needs for a source of that size.
size_t RawDeflateBound(size_t sourceSize);

// Reading: whether the stream's file holds size blocks (archive files may say no). Serialisers that
// write blocks of their own skip them when reading such a file.
bool MetaStreamFileHasSizeBlocks(MetaStream& stream);
