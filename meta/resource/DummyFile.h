#pragma once
#include "core/FileInterface.h"

#include <cstdint>

// A file that only counts what is written to it: measures a table before it is written for real.
// Opens and closes successfully, reads nothing, answers 0 to the queries; Tell is the count.
class DummyFile : public FileInterface {
public:
    bool Open(const String& name, int32_t mode, int32_t flags) override { return true; }
    bool Close() override { return true; }
    int32_t Seek(int32_t offset, int32_t whence) override { return 0; }
    int32_t Tell() override { return mWritten; }
    int32_t GetSize() override { return 0; }
    int32_t Read(void* destination, int32_t count) override { return 0; }
    // Counts and reports every byte written; a negative count writes nothing.
    int32_t Write(const void* source, int32_t count) override;
    bool IsNativeFile() const override { return false; }

private:
    int32_t mWritten = 0;
};
