// Chunked reads. The uncompressed data is cut into chunks of C bytes, each stored deflated (or raw
// when its stored size is C or more). A read walks the chunks it spans: chunks wanted whole
// inflate on the job manager's workers straight into the caller's buffer; the partial first and
// last chunks inflate into cache entries (at most 8 per archive, least recently used reused), so
// a resource read in small pieces inflates each chunk once. Stored bytes pass through one
// process-wide 1 MB staging buffer; the read waits for the workers only when it would overflow
// and at the end.
//
// Invariants: an entry in the per-chunk array holds that chunk fully inflated; a read that fails
// waits for all its jobs and drops the entries it was filling, so nothing half-inflated stays.
#include "core/EngineHeap.h"
#include "core/FileInterface.h"
#include "core/FixedSizePool.h"
#include "core/InflateJob.h"
#include "core/JobManager.h"
#include "core/JobSet.h"
#include "meta/resource/QVArchive_local.h"

#include <new>

namespace {

char* gpStagingBuffer = nullptr;

FixedSizePool* CacheEntryPool() { return FixedSizePool::FindBySize(sizeof(QVArchiveCacheEntry)); }

QVArchiveCacheEntry* NewCacheEntry() {
    FixedSizePool* pool = CacheEntryPool();
    void* block = pool ? pool->Alloc(sizeof(QVArchiveCacheEntry), "CacheEntry") : nullptr;
    if (!block)
        block = EngineHeap::Alloc(sizeof(QVArchiveCacheEntry));
    return block ? new (block) QVArchiveCacheEntry() : nullptr;
}

void FreeCacheEntry(QVArchiveCacheEntry* entry) {
    operator delete[](entry->mpBuffer, kHeapTagScratch, 128);
    entry->~QVArchiveCacheEntry();
    FixedSizePool* pool = CacheEntryPool();
    if (!pool || !pool->Free(entry))
        EngineHeap::Free(entry);
}

} // namespace

Mutex& QVArchiveChunkMutex() {
    static Mutex sMutex;
    return sMutex;
}

char* QVArchiveStagingBuffer() { return gpStagingBuffer; }

bool QVArchiveMakeStagingBuffer() {
    if (!gpStagingBuffer)
        gpStagingBuffer = new (kHeapTagLongLived, 128) char[QVArchive::kStagingBytes];
    return gpStagingBuffer != nullptr;
}

void QVArchiveFreeStagingBuffer() {
    MutexLock lock(QVArchiveChunkMutex());
    operator delete[](gpStagingBuffer, kHeapTagLongLived, 128);
    gpStagingBuffer = nullptr;
}

// --- Set-up and the cache list ---

bool QVArchive::SetUpChunkLayer() {
    JobManager* manager = GetPlatformJobManager();
    mpJobSet = manager ? manager->CreateJobSet() : nullptr;
    bool staging = false;
    {
        MutexLock chunkLock(QVArchiveChunkMutex());
        staging = QVArchiveMakeStagingBuffer();
    }
    mppChunkEntries = new (kHeapTagGeneral) QVArchiveCacheEntry*[size_t(mChunkCount) + 1]();
    if (mpJobSet && staging && mppChunkEntries)
        return true;
    QVArchiveReport(GetArchiveName(), "cannot set up chunked reads (no job set or no memory)");
    FreeChunkLayer();
    return false;
}

void QVArchive::FreeChunkLayer() {
    while (mpCacheLeastRecent)
        DropCacheEntry(mpCacheLeastRecent);
    operator delete[](mppChunkEntries, kHeapTagGeneral);
    mppChunkEntries = nullptr;
    delete mpJobSet;
    mpJobSet = nullptr;
}

bool QVArchive::IsChunkCached(int32_t index) const {
    return mppChunkEntries && index >= 0 && index < mChunkCount && mppChunkEntries[index];
}

void QVArchive::DropCacheEntry(QVArchiveCacheEntry* entry) {
    if (entry->mpPrev)
        entry->mpPrev->mpNext = entry->mpNext;
    else
        mpCacheLeastRecent = entry->mpNext;
    if (entry->mpNext)
        entry->mpNext->mpPrev = entry->mpPrev;
    else
        mpCacheMostRecent = entry->mpPrev;
    if (mppChunkEntries && entry->mChunk >= 0 && entry->mChunk < mChunkCount)
        mppChunkEntries[entry->mChunk] = nullptr;
    FreeCacheEntry(entry);
    --mCacheCount;
}

void QVArchive::TouchCacheEntry(QVArchiveCacheEntry* entry) {
    if (entry == mpCacheMostRecent)
        return;
    if (entry->mpPrev)
        entry->mpPrev->mpNext = entry->mpNext;
    else
        mpCacheLeastRecent = entry->mpNext;
    entry->mpNext->mpPrev = entry->mpPrev;
    entry->mpPrev = mpCacheMostRecent;
    entry->mpNext = nullptr;
    mpCacheMostRecent->mpNext = entry;
    mpCacheMostRecent = entry;
}

// An entry for the chunk at the most recently used end: the least recently used one when the
// cache is full, else a new one. `keep` (an entry this read is still filling) is never taken,
// though cached chunks the read copied from may have pushed it to the least recent end. Null
// when memory runs out.
QVArchiveCacheEntry* QVArchive::TakeCacheEntry(int32_t chunk, const QVArchiveCacheEntry* keep) {
    QVArchiveCacheEntry* entry = nullptr;
    if (mCacheCount >= kMaxCacheEntries) {
        entry = mpCacheLeastRecent == keep ? mpCacheLeastRecent->mpNext : mpCacheLeastRecent;
        mppChunkEntries[entry->mChunk] = nullptr;
        TouchCacheEntry(entry);
    } else {
        entry = NewCacheEntry();
        if (!entry)
            return nullptr;
        entry->mpBuffer = new (kHeapTagScratch, 128) char[size_t(mChunkSizeKB) * 1024];
        if (!entry->mpBuffer) {
            FreeCacheEntry(entry);
            return nullptr;
        }
        entry->mpPrev = mpCacheMostRecent;
        if (mpCacheMostRecent)
            mpCacheMostRecent->mpNext = entry;
        else
            mpCacheLeastRecent = entry;
        mpCacheMostRecent = entry;
        ++mCacheCount;
    }
    entry->mChunk = chunk;
    mppChunkEntries[chunk] = entry;
    return entry;
}

// C, or what is left of the data for the last chunk.
int32_t QVArchive::ChunkLength(int32_t index) const {
    const int64_t chunkBytes = int64_t(mChunkSizeKB) * 1024;
    const int64_t left = int64_t(mDataSize) - int64_t(index) * chunkBytes;
    return int32_t(left < chunkBytes ? left : chunkBytes);
}

// --- Positions and prefetch ---

int32_t QVArchive::SetStreamPosition(int32_t position, int32_t whence) {
    MutexLock lock(mMutex);
    if (!IsChunked())
        return mpStream ? mpStream->Seek(position, whence) : -1;
    if (whence == FileInterface::kSeekStart)
        mLogicalPosition = position;
    return mLogicalPosition;
}

int32_t QVArchive::PrefetchData(int32_t offset, int32_t size, float timeLimit) {
    MutexLock lock(mMutex);
    if (!mpStream)
        return 0;
    if (!IsChunked())
        return mpStream->Prefetch(offset, size, timeLimit);
    const int64_t relative = int64_t(offset) - mDataStart;
    const int64_t chunk = relative / (int64_t(mChunkSizeKB) * 1024);
    if (relative < 0 || chunk >= mChunkCount || !mbTableValid)
        return 0;
    return mpStream->Prefetch(int32_t(mpChunkStarts[chunk]), size, timeLimit);
}

// --- The read ---

// One chunked read: the walk over the spanned chunks and what must happen after the jobs.
struct QVArchiveChunkRead {
    struct PendingCopy {
        const QVArchiveCacheEntry* mpEntry;
        int32_t mFrom;
        char* mpTo;
        int32_t mLength;
    };

    QVArchive& mArchive;
    JobSet& mJobs;
    char* mpStaging;
    char* mpDestination;
    int64_t mChunkBytes;
    int64_t mRemaining;
    int32_t mChunk;
    int32_t mOffset;
    int64_t mStreamPosition = -1; // where the stream stands, when known
    bool mbPrefetched = false;
    int32_t mStagingFill = 0;
    PendingCopy mCopies[2] = {};
    int32_t mCopyCount = 0;
    const char* mpProblem = nullptr; // why Step failed, about chunk mChunk; null: an inflate failed

    bool Step();
    bool Finish();
    bool ReadStored(int32_t stored);
    void Prefetch();
    bool Fail();
    int32_t FindBadChunk(int32_t first, int32_t end);
    void Report(int32_t first, int32_t count, int64_t at);
};

bool QVArchiveChunkRead::Fail() {
    mJobs.Wait();
    for (int32_t i = 0; i < mCopyCount; ++i) {
        QVArchiveCacheEntry* entry = const_cast<QVArchiveCacheEntry*>(mCopies[i].mpEntry);
        mArchive.DropCacheEntry(entry);
    }
    mCopyCount = 0;
    return false;
}

// Asks the file layer for the stored bytes of the chunks the rest of the read needs, 256 KB at
// least, once per read.
void QVArchiveChunkRead::Prefetch() {
    QVArchive& a = mArchive;
    const int64_t chunks = (mRemaining + mChunkBytes - 1) / mChunkBytes;
    const int64_t last = mChunk + chunks < a.mChunkCount ? mChunk + chunks : a.mChunkCount;
    int64_t bytes = a.mpChunkStarts[last] - a.mpChunkStarts[mChunk];
    if (bytes < QVArchive::kMinPrefetchBytes)
        bytes = QVArchive::kMinPrefetchBytes;
    a.mpStream->Prefetch(int32_t(a.mpChunkStarts[mChunk]), int32_t(bytes < INT32_MAX ? bytes : INT32_MAX), 1000.0f);
    mbPrefetched = true;
}

// The chunk's stored bytes into the staging buffer (deciphered), seeking only when the stream is
// not already there.
bool QVArchiveChunkRead::ReadStored(int32_t stored) {
    QVArchive& a = mArchive;
    FileInterface* stream = a.mpStream;
    const int64_t position = a.mpChunkStarts[mChunk];
    if (mStreamPosition < 0)
        mStreamPosition = stream->Tell();
    mpProblem = "cannot be read from the file";
    if (mStreamPosition != position) {
        if (stream->Seek(int32_t(position), FileInterface::kSeekStart) != position)
            return false;
        stream->SetSeekedOnRead(true);
    }
    if (!mbPrefetched)
        Prefetch();
    if (mStagingFill + stored > QVArchive::kStagingBytes) {
        if (!mJobs.Wait()) {
            mpProblem = nullptr;
            return false;
        }
        mStagingFill = 0;
    }
    char* bytes = mpStaging + mStagingFill;
    const int32_t read = stream->Read(bytes, stored);
    mStreamPosition = read > 0 ? position + read : -1;
    if (read != stored)
        return false;
    mpProblem = nullptr;
    if (a.mbEnciphered)
        a.mCipher.Decrypt(bytes, size_t(stored - stored % 8));
    return true;
}

bool QVArchiveChunkRead::Step() {
    QVArchive& a = mArchive;
    int32_t take = int32_t(mRemaining < mChunkBytes - mOffset ? mRemaining : mChunkBytes - mOffset);
    if (QVArchiveCacheEntry* cached = a.mppChunkEntries[mChunk]) {
        std::memcpy(mpDestination, cached->mpBuffer + mOffset, size_t(take));
        a.TouchCacheEntry(cached);
        mJobs.MarkDone();
    } else {
        const int32_t stored = a.mpChunkSizes[mChunk];
        if (!ReadStored(stored))
            return false;
        const char* bytes = mpStaging + mStagingFill;
        if (stored >= mChunkBytes) {
            std::memcpy(mpDestination, bytes + mOffset, size_t(take));
            mJobs.MarkDone();
        } else if (mOffset == 0 && mRemaining >= mChunkBytes) {
            mJobs.Submit(bytes, stored, mpDestination, a.ChunkLength(mChunk));
            take = int32_t(mChunkBytes);
        } else {
            QVArchiveCacheEntry* entry = a.TakeCacheEntry(mChunk, mCopyCount > 0 ? mCopies[0].mpEntry : nullptr);
            if (!entry) {
                mpProblem = "finds no memory for a cache entry";
                return false;
            }
            mCopies[mCopyCount++] = {entry, mOffset, mpDestination, take};
            mJobs.Submit(bytes, stored, entry->mpBuffer, a.ChunkLength(mChunk));
        }
        mStagingFill += stored;
    }
    mpDestination += take;
    mRemaining -= take;
    mOffset = 0;
    ++mChunk;
    return true;
}

// After a failed batch: the first chunk in [first, end) whose stored bytes do not inflate to its
// length, found by reading and inflating them again on this thread (no job is running now); -1 when
// every one does. Only the failure path pays for this.
int32_t QVArchiveChunkRead::FindBadChunk(int32_t first, int32_t end) {
    QVArchive& a = mArchive;
    FileInterface* stream = a.mpStream;
    char* inflated = new (kHeapTagScratch, 128) char[size_t(mChunkBytes)];
    int32_t bad = -1;
    for (int32_t i = first; inflated && bad < 0 && i < end; ++i) {
        const int32_t stored = a.mpChunkSizes[i];
        if (stored >= mChunkBytes)
            continue;
        const int64_t position = a.mpChunkStarts[i];
        if (stream->Seek(int32_t(position), FileInterface::kSeekStart) != position ||
            stream->Read(mpStaging, stored) != stored) {
            bad = i;
            break;
        }
        if (a.mbEnciphered)
            a.mCipher.Decrypt(mpStaging, size_t(stored - stored % 8));
        if (!RunInflateJob(mpStaging, stored, inflated, a.ChunkLength(i)))
            bad = i;
    }
    operator delete[](inflated, kHeapTagScratch, 128);
    return bad;
}

// The console line of a failed read: the chunk that failed and why.
void QVArchiveChunkRead::Report(int32_t first, int32_t count, int64_t at) {
    QVArchive& a = mArchive;
    const String name = a.GetArchiveName();
    const long long position = static_cast<long long>(at);
    if (mpProblem) {
        QVArchiveReport(name, "chunk %d %s; read of %d bytes at %lld fails", mChunk, mpProblem, count, position);
        return;
    }
    const int32_t bad = FindBadChunk(first, mChunk);
    if (bad >= 0)
        QVArchiveReport(name, "chunk %d does not inflate to its %d bytes; read of %d bytes at %lld fails", bad,
                        a.ChunkLength(bad), count, position);
    else
        QVArchiveReport(name, "an inflate job failed; read of %d bytes at %lld fails", count, position);
}

bool QVArchiveChunkRead::Finish() {
    if (!mJobs.Wait())
        return false;
    for (int32_t i = 0; i < mCopyCount; ++i) {
        const PendingCopy& copy = mCopies[i];
        std::memcpy(copy.mpTo, copy.mpEntry->mpBuffer + copy.mFrom, size_t(copy.mLength));
    }
    return true;
}

int32_t QVArchive::ReadChunked(void* destination, int32_t count) {
    MutexLock chunkLock(QVArchiveChunkMutex());
    if (!mbTableValid || !mpJobSet || !destination || count < 0)
        return 0;
    const int64_t chunkBytes = int64_t(mChunkSizeKB) * 1024;
    const int64_t relative = int64_t(mLogicalPosition) - mDataStart;
    if (relative < 0 || relative + count > mDataSize) {
        QVArchiveReport(GetArchiveName(), "read of %d bytes at %lld lies outside the data", count,
                        static_cast<long long>(relative));
        return 0;
    }
    const int32_t first = int32_t(relative / chunkBytes);
    QVArchiveChunkRead read{
        *this, *mpJobSet, QVArchiveStagingBuffer(),      static_cast<char*>(destination), chunkBytes,
        count, first,     int32_t(relative % chunkBytes)};
    mpJobSet->Begin(count == 0 ? 0 : int32_t((read.mOffset + int64_t(count) + chunkBytes - 1) / chunkBytes));
    bool ok = true;
    while (ok && read.mRemaining > 0)
        ok = read.Step();
    if (ok && read.Finish()) {
        mLogicalPosition += count;
        return count;
    }
    read.Fail();
    read.Report(first, count, relative);
    return 0;
}

int32_t QVArchive::ReadData(void* destination, int32_t count) {
    MutexLock lock(mMutex);
    if (!mpStream)
        return 0;
    mpStream->SetSeekedOnRead(false);
    if (!IsChunked())
        return mpStream->Read(destination, count);
    return ReadChunked(destination, count);
}
