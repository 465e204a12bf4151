#pragma once
#include "core/String.h"

#include <cstddef>
#include <cstdio>

// Replaces a file as one step: the bytes go to a new temporary file in the target's folder (made with
// O_EXCL, given the old file's permission bits, or what fopen would give a new file), which Commit
// flushes, fsyncs and renames over the target. Any failed write, flush, sync or rename removes the
// temporary file and leaves the old file whole. Player data (saves, preferences, the user archive,
// device files opened for writing, copy targets) is written through this class.
//
//     AtomicFileWriter writer;
//     if (writer.Begin(path) && writer.Write(bytes, size) == size && writer.Commit()) ...
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    // An unfinished write is abandoned: the temporary file goes, the target stays as it was.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Opens the temporary file beside `targetPath` ('\' taken as '/'). False, with errno set, when
    // fopen(target, "w") would fail (a folder, not writable) or the temporary file cannot be made.
    bool Begin(const String& targetPath);
    bool IsOpen() const { return mpStream != nullptr; }
    // The temporary file's stream, for callers that write through stdio themselves.
    FILE* GetStream() const { return mpStream; }
    // Answers the bytes written; a short write makes Commit fail.
    size_t Write(const void* bytes, size_t count);
    // Makes Commit fail (a caller's own failed step).
    void MarkFailed() { mbFailed = true; }
    bool HasFailed() const { return mbFailed; }

    // Flush, fsync, close, rename over the target. False (target untouched, temporary file removed)
    // on any failure, or when nothing is open.
    bool Commit();
    void Abandon();

    // Whether a listed file name is one of these temporary files (listings and indexes skip them).
    static bool IsTempName(const char* fileName);

    const String& GetTargetPath() const { return mTargetPath; }
    const String& GetTempPath() const { return mTempPath; }

private:
    bool CheckTarget(unsigned& permissions, bool& exists);
    int CreateTemp(unsigned permissions, bool keepPermissions);

    FILE* mpStream = nullptr;
    String mTargetPath;
    String mTempPath;
    bool mbFailed = false;
};
