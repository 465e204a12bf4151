#pragma once
#include "core/FileInterface.h"

#include <cstdint>

class QVArchive;

// A file of an archive: a window [start, start + size) on the archive's data, read through the
// archive (plain archives from its stream, chunked ones through its chunk cache). Read-only. The
// archive outlives its files. Every operation but Open, GetSize and the header queries holds the
// archive's mutex.
class QVArchive_File : public FileInterface {
public:
    QVArchive_File(QVArchive* archive, int32_t start, int32_t size) : mStart(start), mSize(size), mpArchive(archive) {}

    bool Open(const String& name, int32_t mode, int32_t flags) override;
    // Answers true; the caller deletes the object (the file system's CloseFile does).
    bool Close() override { return true; }
    FileInterface* Clone() override;
    // Origin 0 sets, 1 moves, 2 sets size - offset; any other keeps the position.
    int32_t Seek(int32_t offset, int32_t whence) override;
    int32_t Tell() override;
    int32_t GetSize() override { return mSize; }
    int32_t Prefetch(int32_t offset, int32_t size, float timeLimit) override;
    // 0 when the position is outside [0, size); else at most size - position bytes.
    int32_t Read(void* destination, int32_t count) override;
    int32_t Write(const void* source, int32_t count) override { return 0; }
    bool HasSymbolText() const override;
    bool HasSizeBlocks() const override;
    HuffmanTree* GetHuffmanTree() const override;
    bool IsNativeFile() const override { return false; }

    QVArchive* GetArchive() const { return mpArchive; }
    int32_t GetStart() const { return mStart; }

private:
    int32_t mStart;
    int32_t mSize;
    int32_t mPosition = 0;
    QVArchive* mpArchive;
};
