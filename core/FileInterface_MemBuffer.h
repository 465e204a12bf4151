#pragma once
#include "core/FileInterface.h"

// A file window over a block of memory somebody else owns (never freed here). The block holds the
// file bytes [base offset, base offset + size). The position is not clamped; reads and writes at a
// position outside the block move nothing.
class FileInterface_MemBuffer : public FileInterface {
public:
    FileInterface_MemBuffer() = default;

    // A null block or a negative size gives an empty window.
    void Init(void* data, int32_t size, int32_t baseOffset, bool writable);

    bool Open(const String& name, int32_t mode, int32_t flags) override { return false; }
    bool Close() override { return false; }
    // Origin 2 sets the position to size - offset; an unknown origin keeps the position.
    int32_t Seek(int32_t offset, int32_t whence) override;
    int32_t Tell() override { return mPosition; }
    int32_t GetSize() override { return mSize; }
    int32_t Read(void* destination, int32_t count) override;
    // 0 when the window is read-only.
    int32_t Write(const void* source, int32_t count) override;
    bool IsMemoryResident() const override { return true; }
    bool IsNativeFile() const override { return false; }

private:
    // Bytes between the position and the block's end, 0 outside the block.
    int32_t Available(int32_t count) const;

    char* mpData = nullptr;
    int32_t mBaseOffset = 0;
    int32_t mSize = 0;
    int32_t mWritable = 0;
    int32_t mPosition = 0;
};
