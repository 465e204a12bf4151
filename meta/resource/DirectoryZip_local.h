#pragma once
// Private to the zip directory: the file functions minizip reads the zip file through, and the
// pool of handles the zip's files read through.
#include "core/Mutex.h"
#include "core/String.h"

#include <minizip/unzip.h>

#include <atomic>
#include <cstdint>

// The file-function table handed to unzOpen2: the zip file is opened through FileSysBase (by its
// file name along the search list; straight from the disk when there is no file system) and read
// through its FileInterface. The error test answers 0.
zlib_filefunc_def MakeZipFileFunctions();

// Opens a zip through the table above; null when minizip refuses it.
unzFile OpenZipThroughFileSystem(const String& zipPath);

// Up to kHandleCount minizip handles on one zip file, each opened when first needed and marked
// busy while a FileZip reads through it. Counted: the directory holds one reference and each
// FileZip holding a handle another; the last Release closes the handles.
//
// Lock order: the file system's main mutex (taken by the directory around Acquire) before the
// pool's own mutex, which guards the marks and the handle slots.
class ZipHandlePool {
public:
    static constexpr int32_t kHandleCount = 8;

    explicit ZipHandlePool(const String& zipPath) : mZipPath(zipPath) {}
    ZipHandlePool(const ZipHandlePool&) = delete;
    ZipHandlePool& operator=(const ZipHandlePool&) = delete;

    void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // A free handle, opened now when its slot is empty, marked busy; its slot in `slot`. Null when
    // all are busy (`busy` set) or the zip cannot be opened.
    unzFile Acquire(int32_t& slot, bool& busy);
    void Free(int32_t slot);
    int32_t GetBusyCount();
    const String& GetZipPath() const { return mZipPath; }

private:
    ~ZipHandlePool();

    Mutex mMutex;
    String mZipPath;
    std::atomic<int32_t> mRefCount{1};
    unzFile mHandles[kHandleCount] = {};
    bool mbBusy[kHandleCount] = {};
    bool mbOpening = false; // the zip's own open must not come back here for a handle
};
