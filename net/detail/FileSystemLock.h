#pragma once
// Holds the file system's main mutex for a scope: every file operation of a transfer and of a cloud
// refresh runs under it, as the main thread uses the same directories. Without a file system (a
// client used before the engine start, tests) a lock of the networking code's own stands in.
#include "core/Mutex.h"

class FileSystemLock {
public:
    FileSystemLock();
    ~FileSystemLock() { mpMutex->Unlock(); }
    FileSystemLock(const FileSystemLock&) = delete;
    FileSystemLock& operator=(const FileSystemLock&) = delete;

private:
    Mutex* mpMutex;
};
