#pragma once
#include "meta/resource/FileSys_Directory.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A directory whose files live in memory, for tests, benchmarks and the stream fuzzer: names are
// looked up ignoring case; reads are windows over the stored bytes, writes replace a file's bytes
// when the written file is closed. No sub-folders, no listings.
class MemoryDirectory : public FileSys_Directory {
public:
    explicit MemoryDirectory(const char* path = "memory:/");

    void SetFile(const String& name, const void* bytes, size_t size);
    void SetFile(const String& name, std::vector<uint8_t> bytes);
    // Null when the name is not held.
    const std::vector<uint8_t>* GetFile(const String& name) const;

    bool MakeCurrent() override { return true; }
    FileSys_Directory* AddSubDirectory(const String&) override { return nullptr; }
    FileSys_Directory* FindDirectoryForPath(const String& path) override;
    String GetResourceName(Symbol key) override;
    bool HasResource(const String& name) override;
    // Mode 2 reads the stored bytes (the file must be closed before the name is written again);
    // mode 1 makes an empty file stored at its close. Other modes open nothing.
    FileInterface* OpenFile(const String& name, int32_t mode) override;
    bool CopyFile(const String&, const String&, FileSys_Directory*) override { return false; }
    bool RenameFile(const String&, const String&, FileSys_Directory*) override { return false; }
    bool DeleteFile(const String& name) override;
    String FindFirstDirectory(const String&) override { return String(); }
    String FindNextDirectory(const String&) override { return String(); }
    String FindFirstFile(const String&) override { return String(); }
    String FindNextFile(const String&) override { return String(); }
    int32_t GetAccess(const String& name) override { return HasResource(name) ? 3 : 0; }
    bool SetAccess(const String&, int32_t) override { return false; }

private:
    static std::string Key(const String& name);

    std::map<std::string, std::vector<uint8_t>> mFiles;
};
