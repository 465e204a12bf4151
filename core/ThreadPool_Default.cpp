/*
 * Keeps posted jobs in a doubly linked list and runs them on workers started on demand. PostJob
 * appends a node under the mutex, adds a worker if all are busy, and posts the semaphore;
 * WorkerLoop waits on it, takes the front node under the same mutex and calls the job with the
 * mutex released. The mutex also covers the worker array and both counts, while the settings, busy
 * count and stop flag are atomics readable without it.
 */
#include "core/ThreadPool_Default.h"

#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/FixedSizePool.h"
#include "core/PoolTable.h"
#include "core/Thread.h"
#include "core/WorkerThreads_local.h"

#include <cstring>
#include <new>

// A posted job in the list; one block of the 32-byte size pool.
struct PoolJobNode {
    PoolJobNode* mpPrev;
    PoolJobNode* mpNext;
    ThreadPool::JobFunction mpFunction;
    void* mpUserData;
};
static_assert(sizeof(PoolJobNode) <= 32, "job nodes come from the 32-byte pool");

namespace {

std::atomic<ThreadPool_Default*> spGlobalPool{nullptr};

FixedSizePool& NodePool() { return PoolTable::Get(ePoolBlock32); }

} // namespace

ThreadPool_Default::ThreadPool_Default() = default;

ThreadPool_Default::~ThreadPool_Default() {
    {
        // Setting the flag under the mutex means a concurrent AddWorker has either finished or
        // will see it and refuse, so the worker array no longer changes when it is read below
        // without the lock.
        MutexLock lock(mMutex);
        mbStopping.store(true, std::memory_order_release);
    }
    StopWorkerThreads(mSemaphore, mpWorkers, mWorkerCount);
    while (PoolJobNode* node = TakeFront())
        NodePool().Free(node);
}

void ThreadPool_Default::Create() {
    if (spGlobalPool.load(std::memory_order_acquire))
        return;
    ThreadPool_Default* pool = new (std::nothrow) ThreadPool_Default();
    ThreadPool_Default* expected = nullptr;
    // Two racing Create calls can both build a pool; the exchange keeps the first one stored and
    // the loser deletes its own, which has no workers yet.
    if (!spGlobalPool.compare_exchange_strong(expected, pool, std::memory_order_acq_rel))
        delete pool;
}

ThreadPool_Default* ThreadPool_Default::Get() { return spGlobalPool.load(std::memory_order_acquire); }

void ThreadPool_Default::Destroy() { delete spGlobalPool.exchange(nullptr, std::memory_order_acq_rel); }

int32_t ThreadPool_Default::GetIdleThreadCount() { return GetMaxThreads() - mBusy.load(std::memory_order_acquire); }

bool ThreadPool_Default::SetThreadSetting(int32_t setting) {
    mThreadSetting.store(setting, std::memory_order_relaxed);
    return true;
}

bool ThreadPool_Default::SetMaxThreads(int32_t count) {
    mMaxThreads.store(count < 1 ? 1 : count, std::memory_order_relaxed);
    return true;
}

int32_t ThreadPool_Default::GetWorkerCount() {
    MutexLock lock(mMutex);
    return mWorkerCount;
}

int32_t ThreadPool_Default::GetQueuedCount() {
    MutexLock lock(mMutex);
    return mJobCount;
}

bool ThreadPool_Default::PostJob(JobFunction function, void* userData) {
    PoolJobNode* node = static_cast<PoolJobNode*>(NodePool().Alloc());
    QV_GUARD(node, false, "ThreadPool_Default: no memory for a job");
    *node = PoolJobNode{nullptr, nullptr, function, userData};

    MutexLock lock(mMutex);
    node->mpPrev = mpJobBack;
    if (mpJobBack)
        mpJobBack->mpNext = node;
    else
        mpJobFront = node;
    mpJobBack = node;
    ++mJobCount;
    // Every worker busy: one more may start. A worker between jobs counts as free.
    if (mWorkerCount < GetMaxThreads() && mWorkerCount == mBusy.load(std::memory_order_acquire) && !AddWorker() &&
        mWorkerCount == 0 && !IsStopping()) {
        // With no worker at all nothing would serve the job, so it is taken back out before the
        // semaphore counts it. If at least one worker exists, a failed start is tolerated and the
        // job stays queued.
        Unlink(node);
        NodePool().Free(node);
        return false;
    }
    mSemaphore.Post();
    return true;
}

// Under the mutex.
bool ThreadPool_Default::AddWorker() {
    if (IsStopping())
        return false;
    // Capacity goes 4, 8, 16; the old array is released only after the new one is filled, so a
    // failed allocation leaves the pool as it was.
    if (mWorkerCount == mWorkerCapacity) {
        int32_t capacity = mWorkerCapacity < 4 ? 4 : mWorkerCapacity * 2;
        Thread** grown = static_cast<Thread**>(EngineHeap::Alloc(sizeof(Thread*) * size_t(capacity)));
        QV_GUARD(grown, false, "ThreadPool_Default: no memory for worker %d", mWorkerCount);
        if (mWorkerCount)
            memcpy(grown, mpWorkers, sizeof(Thread*) * size_t(mWorkerCount));
        EngineHeap::Free(mpWorkers);
        mpWorkers = grown;
        mWorkerCapacity = capacity;
    }
    Thread* worker = StartWorkerThread(&ThreadPool_Default::WorkerLoop, this, "ThreadPool_Default", mWorkerCount);
    if (!worker)
        return false;
    mpWorkers[mWorkerCount++] = worker;
    return true;
}

// Under the mutex.
PoolJobNode* ThreadPool_Default::TakeFront() {
    PoolJobNode* node = mpJobFront;
    if (node)
        Unlink(node);
    return node;
}

// Under the mutex.
void ThreadPool_Default::Unlink(PoolJobNode* node) {
    (node->mpPrev ? node->mpPrev->mpNext : mpJobFront) = node->mpNext;
    (node->mpNext ? node->mpNext->mpPrev : mpJobBack) = node->mpPrev;
    --mJobCount;
}

void ThreadPool_Default::WorkerLoop(void* pPool) {
    ThreadPool_Default* pool = static_cast<ThreadPool_Default*>(pPool);
    for (;;) {
        pool->mSemaphore.Wait();
        pool->mMutex.Lock();
        // Checked before a job is taken, so a post left over from a queued job cannot start it
        // once stopping.
        if (pool->IsStopping()) {
            pool->mMutex.Unlock();
            return;
        }
        PoolJobNode* node = pool->TakeFront();
        pool->mMutex.Unlock();
        if (!node)
            continue;
        // Copied out because the node goes back to the pool before the call, where another post
        // may reuse it at once.
        JobFunction function = node->mpFunction;
        void* userData = node->mpUserData;
        NodePool().Free(node);
        if (!function)
            continue;
        pool->mBusy.fetch_add(1, std::memory_order_acq_rel);
        function(userData);
        pool->mBusy.fetch_sub(1, std::memory_order_acq_rel);
    }
}
