#pragma once
#include "core/FileInterface.h"

#include <cstdint>

class ZipHandlePool;

// One entry of a zip file, inflated as it is read from the start to the end; it cannot seek.
// A FileZip is opened only by its DirectoryZip and holds one handle of the zip's pool (and a
// reference on the pool) from its opening to its Close.
class FileZip : public FileInterface {
public:
    explicit FileZip(int32_t uncompressedSize);
    ~FileZip() override; // closes

    bool Open(const String& name, int32_t mode, int32_t flags) override { return false; }
    // Takes a free handle of the pool and starts reading the entry there. False (a level-0
    // "FileSystem" line, no handle kept) when every handle is busy or the entry cannot be opened.
    bool OpenEntry(ZipHandlePool* pool, unsigned long long posInZipDirectory, unsigned long long numOfFile);
    // Gives the handle back to the pool. True.
    bool Close() override;
    // A FileZip does not move: both answer the bytes read so far.
    int32_t Seek(int32_t offset, int32_t whence) override { return mBytesRead; }
    int32_t Tell() override { return mBytesRead; }
    int32_t GetSize() override { return mUncompressedSize; }
    // The bytes inflated. A damaged entry answers 0, adds nothing and reports a level-0
    // "FileSystem" line; every later read answers 0.
    int32_t Read(void* destination, int32_t count) override;
    int32_t Write(const void* source, int32_t count) override { return 0; }
    bool IsNativeFile() const override { return false; }

    bool HasHandle() const { return mhZip != nullptr; }

private:
    int32_t mUncompressedSize = 0;
    void* mhZip = nullptr; // the pool's handle, positioned on the entry
    int32_t mBytesRead = 0;
    ZipHandlePool* mpPool = nullptr;
    int32_t mSlot = -1;
    bool mbFailed = false;
};
