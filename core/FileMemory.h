#pragma once
#include "core/FileInterface.h"

#include <cstdint>
#include <vector>

// A growable file in memory, kept in 64 KB pages from the engine heap. The size is the highest
// position ever written; seeks are clamped to [0, size]. A page never written reads as zeros.
// Open for reading and writing from construction; Close empties it.
class FileMemory : public FileInterface {
public:
    static constexpr int32_t kPageSize = 65536;

    FileMemory();
    ~FileMemory() override;

    bool Open(const String& name, int32_t mode, int32_t flags) override { return true; }
    // Frees every page; position and size become 0. Always true.
    bool Close() override;
    int32_t Seek(int32_t offset, int32_t whence) override;
    int32_t Tell() override { return mPosition; }
    int32_t GetSize() override { return mSize; }
    int32_t Read(void* destination, int32_t count) override;
    // Answers the bytes stored: fewer than asked only when the heap runs out or the size would pass
    // the largest signed 32-bit position.
    int32_t Write(const void* source, int32_t count) override;
    // Writes page by page: whole present pages, a forward seek of a page for a missing one, then the
    // last page up to the size. Answers the bytes the other file took plus the pages skipped.
    int32_t CopyTo(FileInterface* other) override;
    bool IsMemoryResident() const override { return true; }
    bool IsNativeFile() const override { return false; }

    int32_t GetPageCount() const { return mPageCount; }
    bool HasPage(int32_t index) const { return index >= 0 && index < mPageCount && mppPages[index]; }
    // A page's stored bytes, for reading or changing in place without a copy; null for a page never
    // written. Bytes at or past the size are not the file's.
    char* GetPageBytes(int32_t index) { return HasPage(index) ? mppPages[index] : nullptr; }
    // The whole content (missing pages as zeros); the position is unchanged.
    std::vector<uint8_t> GetBytes();

protected:
    // Grows the page table to at least `count` entries (new entries null).
    bool ReservePages(int32_t count);
    char* GetOrMakePage(int32_t index);
    // Frees one page: it reads as never written (derived files and tests).
    void DropPage(int32_t index);

    int32_t mPageCount = 0;
    char** mppPages = nullptr;
    int32_t mPosition = 0;
    int32_t mSize = 0;
};
