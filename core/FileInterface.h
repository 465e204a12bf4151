#pragma once
#include "core/Mutex.h"
#include "core/String.h"

#include <cstdint>

class FileSys_Directory;
class HuffmanTree;

// The one abstraction the engine reads and writes bytes through: device files, files inside
// archives, and the memory files. Positions and sizes are signed 32-bit; a negative count moves
// nothing. Operations do not lock: callers that share a file between threads use Lock/Unlock.
class FileInterface {
public:
    // Flag word.
    static constexpr int32_t kLocationKindMask = 0x1 | 0x2 | 0x4 | 0x40; // the source directory's kind
    static constexpr int32_t kOpenForRead = 0x10;
    static constexpr int32_t kOpenForWrite = 0x20;   // write and append modes
    static constexpr int32_t kFlagInArchive = 0x100; // a file inside an archive
    static constexpr int32_t kFlagInZip = 0x200;     // a file inside a zip folder
    // The archive holding the file had to seek for the last chunked read of its stream.
    static constexpr int32_t kFlagSeekedOnRead = 0x800;

    // Open modes. 3 is not a mode.
    static constexpr int32_t kModeWrite = 1; // creating or truncating
    static constexpr int32_t kModeRead = 2;
    static constexpr int32_t kModeAppend = 4;

    // Seek origins.
    static constexpr int32_t kSeekStart = 0;
    static constexpr int32_t kSeekCurrent = 1;
    static constexpr int32_t kSeekEnd = 2;

    FileInterface() = default;
    FileInterface(const FileInterface&) = delete;
    FileInterface& operator=(const FileInterface&) = delete;
    virtual ~FileInterface();

    virtual bool Open(const String& name, int32_t mode, int32_t flags) = 0;
    virtual bool Close() = 0;
    virtual int32_t StreamingHook() { return 0; }
    virtual FileInterface* Clone() { return nullptr; }
    // Answers the new position (negative on a device error).
    virtual int32_t Seek(int32_t offset, int32_t whence) = 0;
    virtual int32_t Tell() = 0;
    virtual int32_t GetSize() = 0;
    virtual int32_t Prefetch(int32_t offset, int32_t size, float timeLimit) { return 0; }
    // Answer the bytes moved.
    virtual int32_t Read(void* destination, int32_t count) = 0;
    virtual int32_t Write(const void* source, int32_t count) = 0;
    virtual void* GetNativeHandle() { return nullptr; }
    virtual String GetName() const { return mName; }
    virtual void SetName(const String& name) { mName = name; }
    virtual void SetFlags(int32_t flags) { mFlags = flags; }
    // The location kind of the directory that opened the file (FileSys_Directory's kFlagLocation*).
    virtual bool IsLocationHome() const { return (mFlags & 0x2) != 0; }
    virtual bool IsLocationUser() const { return (mFlags & 0x4) != 0; }
    virtual bool IsLocationUnassigned() const { return (mFlags & 0x40) != 0; }
    virtual bool IsInArchive() const { return (mFlags & kFlagInArchive) != 0; }
    virtual bool IsInZip() const { return (mFlags & kFlagInZip) != 0; }
    virtual bool IsMemoryResident() const { return false; }
    virtual bool IsOpenForRead() const { return (mFlags & kOpenForRead) != 0; }
    virtual bool IsOpenForWrite() const { return (mFlags & kOpenForWrite) != 0; }
    virtual bool HasSymbolText() const { return true; }
    virtual bool HasSizeBlocks() const { return true; }
    virtual HuffmanTree* GetHuffmanTree() const { return nullptr; }
    virtual void Lock() { mMutex.Lock(); }
    virtual void Unlock() { mMutex.Unlock(); }
    // Equal sizes and bytes; both positions are kept. A read that yields nothing early ends unequal.
    virtual bool CompareContents(FileInterface* other);
    // Writes this file's bytes from the start to the other file at its position; this file's position
    // is kept. Answers the bytes the other file took; stops at the first short read or write.
    virtual int32_t CopyTo(FileInterface* other);
    virtual void SetSeekedOnRead(bool on);
    virtual bool HasSeekedOnRead() const { return (mFlags & kFlagSeekedOnRead) != 0; }
    virtual bool IsValid() const { return true; }
    virtual bool IsNativeFile() const = 0;

    int32_t GetFlags() const { return mFlags; }
    // The directory that opened the file; set by the file system after a successful open.
    FileSys_Directory* GetDirectory() const { return mpDirectory; }
    void SetDirectory(FileSys_Directory* directory) { mpDirectory = directory; }

protected:
    int32_t mFlags = 0;
    String mName;
    Mutex mMutex;
    FileSys_Directory* mpDirectory = nullptr; // not owned: directories are not counted
};
