#pragma once
#include "core/FileInterface.h"
#include "meta/resource/AtomicFileWriter.h"

#include <cstdio>

// A device file over a C stream. Mode 2 reads, mode 4 appends in place; mode 1 writes a temporary
// file beside the target that Close renames over it (AtomicFileWriter), so a failed write leaves the
// old file whole and Close answers false. Paths are handed to the C library with '\' as '/'.
class FileiPhone : public FileInterface {
public:
    FileiPhone() = default;
    // An unclosed stream is closed; an unclosed mode-1 write is abandoned (the target untouched).
    ~FileiPhone() override;

    // Takes the caller's location kind as flags, then opens; any mode but 1, 2 and 4 opens nothing.
    bool Open(const String& path, int32_t mode, int32_t flags) override;
    // False without a stream, or when closing (for mode 1: flush, sync and rename) failed.
    bool Close() override;
    int32_t Seek(int32_t offset, int32_t whence) override;
    int32_t Tell() override;
    int32_t GetSize() override;
    int32_t Read(void* destination, int32_t count) override;
    int32_t Write(const void* source, int32_t count) override;
    bool IsNativeFile() const override { return true; }

    bool IsOpen() const { return mpStream != nullptr; }

private:
    FILE* mpStream = nullptr;
    AtomicFileWriter mWriter; // mode 1 only
    bool mbReplacing = false;
    // The stream's position as last asked of it and moved by whole reads since; -1 when unknown
    // (after opening, a write or a short read). Asking the C stream costs a system call, and a
    // transformed stream asks before every block it reads.
    long mKnownPosition = -1;
};
