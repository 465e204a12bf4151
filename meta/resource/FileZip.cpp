/*
 * Reads one zip entry front to back through minizip, on a handle borrowed from the zip's pool.
 * OpenEntry records the pool, slot and handle only once the entry is open, so a set mpPool means
 * there is something to give back, and Close relies on that. A failed read blocks later ones until
 * OpenEntry succeeds again.
 */
#include "meta/resource/FileZip.h"

#include "core/ConsoleGuards.h"
#include "meta/resource/DirectoryZip_local.h"

FileZip::FileZip(int32_t uncompressedSize) : mUncompressedSize(uncompressedSize) {}

FileZip::~FileZip() { Close(); }

bool FileZip::OpenEntry(ZipHandlePool* pool, unsigned long long posInZipDirectory, unsigned long long numOfFile) {
    // An entry still open returns its slot first, so reopening never holds two.
    Close();
    bool busy = false;
    int32_t slot = -1;
    unzFile handle = pool->Acquire(slot, busy);
    QV_GUARD_CAT(!busy, false, kConsoleLevelError, kConsoleCategoryFileSystem,
                 "zip \"%s\": all %d handles busy; \"%s\" not opened", pool->GetZipPath().c_str(),
                 ZipHandlePool::kHandleCount, mName.c_str());
    QV_GUARD_CAT(handle, false, kConsoleLevelError, kConsoleCategoryFileSystem,
                 "zip \"%s\": cannot be opened for \"%s\"", pool->GetZipPath().c_str(), mName.c_str());
    unz_file_pos position{uLong(posInZipDirectory), uLong(numOfFile)};
    const int gone = unzGoToFilePos(handle, &position);
    // A failed move is carried into opened, so the one test below covers both steps and the report
    // shows the first error code.
    const int opened = gone == UNZ_OK ? unzOpenCurrentFile(handle) : gone;
    if (opened != UNZ_OK) {
        pool->Free(slot);
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem,
                      "zip \"%s\": entry \"%s\" cannot be opened (minizip error %d)", pool->GetZipPath().c_str(),
                      mName.c_str(), opened);
        return false;
    }
    pool->AddRef();
    mpPool = pool;
    mSlot = slot;
    mhZip = handle;
    mBytesRead = 0;
    mbFailed = false;
    mFlags |= kFlagInZip | kOpenForRead;
    return true;
}

bool FileZip::Close() {
    if (!mpPool)
        return true;
    // Reports a CRC mismatch found once the whole entry was read.
    const int closed = unzCloseCurrentFile(mhZip);
    if (closed == UNZ_CRCERROR)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "zip \"%s\": entry \"%s\" fails its CRC",
                      mpPool->GetZipPath().c_str(), mName.c_str());
    // The slot goes back while our reference still keeps the pool alive, since Release may drop
    // the last one.
    mpPool->Free(mSlot);
    mpPool->Release();
    mpPool = nullptr;
    mhZip = nullptr;
    mSlot = -1;
    return true;
}

int32_t FileZip::Read(void* destination, int32_t count) {
    if (count <= 0 || !mhZip || mbFailed)
        return 0;
    const int got = unzReadCurrentFile(mhZip, destination, unsigned(count));
    if (got < 0) {
        mbFailed = true;
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem,
                      "zip \"%s\": entry \"%s\" is damaged at byte %d (minizip error %d)", mpPool->GetZipPath().c_str(),
                      mName.c_str(), mBytesRead, got);
        return 0;
    }
    // Near the end got can be less than count: a 100-byte entry read 64 at a time gives 64, 36,
    // then 0.
    mBytesRead += got;
    return got;
}
