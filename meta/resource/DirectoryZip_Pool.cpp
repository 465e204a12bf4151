/*
 * Hands out minizip handles to readers of one zip file and counts who still needs them. Acquire
 * picks a slot and marks it busy, Free only clears the mark so the open handle is reused, and the
 * last Release deletes the pool, which closes what was opened.
 */
#include "meta/resource/DirectoryZip_local.h"

ZipHandlePool::~ZipHandlePool() {
    for (unzFile& handle : mHandles) {
        if (handle)
            unzClose(handle);
        handle = nullptr;
    }
}

void ZipHandlePool::Release() {
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

unzFile ZipHandlePool::Acquire(int32_t& slot, bool& busy) {
    MutexLock lock(mMutex);
    slot = -1;
    busy = false;
    if (mbOpening)
        return nullptr;
    int32_t chosen = -1;
    for (int32_t i = 0; i < kHandleCount && chosen < 0; ++i) {
        if (!mbBusy[i] && mHandles[i])
            chosen = i; // an opened handle first: no new open of the zip
    }
    for (int32_t i = 0; i < kHandleCount && chosen < 0; ++i) {
        if (!mbBusy[i])
            chosen = i;
    }
    if (chosen < 0) {
        busy = true;
        return nullptr;
    }
    if (!mHandles[chosen]) {
        mbOpening = true;
        mHandles[chosen] = OpenZipThroughFileSystem(mZipPath);
        mbOpening = false;
        // A failed open leaves the slot empty and unmarked, so a later call tries again.
        if (!mHandles[chosen])
            return nullptr;
    }
    mbBusy[chosen] = true;
    slot = chosen;
    return mHandles[chosen];
}

void ZipHandlePool::Free(int32_t slot) {
    MutexLock lock(mMutex);
    // The -1 that a failed Acquire leaves in its slot is ignored here.
    if (slot >= 0 && slot < kHandleCount)
        mbBusy[slot] = false;
}

int32_t ZipHandlePool::GetBusyCount() {
    MutexLock lock(mMutex);
    int32_t count = 0;
    for (bool busy : mbBusy)
        count += busy ? 1 : 0;
    return count;
}
