#pragma once
#include "core/FileInterface.h"

#include <cstdint>

// The steps of writing an archive file that can fail, in the order a rewrite takes them.
enum class QVArchiveIoStep { eCreate, eWrite, eSync, eRename };

// Fault injection for tests: called before each step; answering false makes the step fail as the system call
// would (EIO). Null (the default) fails nothing.
using QVArchiveIoFaultHook = bool (*)(QVArchiveIoStep step);
QVArchiveIoFaultHook SetQVArchiveIoFaultHookForTests(QVArchiveIoFaultHook hook);

// A new file made by the archive writer, never one that was there before: created with
// O_EXCL | O_NOFOLLOW and mode 0600, so neither a planted symbolic link nor a file of another
// owner is ever written through. Every write is checked to its last byte. A file made as a
// replacement is renamed over its target only by Commit, after an fsync; Abandon (also the
// destructor) removes it.
class QVArchive_OutputFile : public FileInterface {
public:
    QVArchive_OutputFile() = default;
    ~QVArchive_OutputFile() override;

    // A uniquely named temporary file in the target's folder, to be renamed over the target.
    bool CreateReplacement(const String& targetPath);
    // A file of this very name made afresh for reading and writing: an old regular file of the
    // name is removed first; a symbolic link (or anything but a regular file) is refused.
    bool CreateFresh(const String& path);

    bool Open(const String& name, int32_t mode, int32_t flags) override { return false; }
    // Closes the descriptor; the file stays.
    bool Close() override;
    int32_t Seek(int32_t offset, int32_t whence) override;
    int32_t Tell() override;
    int32_t GetSize() override;
    int32_t Read(void* destination, int32_t count) override;
    // All or fewer bytes; fewer marks the file failed.
    int32_t Write(const void* source, int32_t count) override;
    bool IsNativeFile() const override { return true; }

    // fsync, close, rename over the target, fsync the folder. False (the temporary file removed,
    // the target untouched) when any step but the folder's fsync fails or a write fell short.
    bool Commit();
    void Abandon();
    bool HasFailed() const { return mbFailed; }
    const String& GetFilePath() const { return mFilePath; }

private:
    bool CreateAt(const String& path, bool readable);

    int mFd = -1;
    String mFilePath;
    String mTargetPath;
    bool mbFailed = false;
};
