/*
 * Runs inflate jobs on a pool of worker threads fed by one linked queue. A set hands its job to
 * Enqueue, which links a heap record at the back and posts the semaphore. A worker woken by a post
 * takes the front record, runs it and reports the result to the set. The mutex covers the links
 * and the count, and the running flag decides whether a woken worker takes a job or leaves.
 */
#include "core/JobManager_Async.h"

#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/HardwareInfo.h"
#include "core/InflateJob.h"
#include "core/JobManager_Async_local.h"
#include "core/JobSet_Async.h"
#include "core/Thread.h"
#include "core/WorkerThreads_local.h"

#include <new>

JobManager_Async::JobManager_Async() {
    HardwareInfo info;
    GetHardwareInfo(info);
    int32_t count = info.mProcessorCount < 1 ? 1 : info.mProcessorCount;

    mpWorkers = static_cast<Thread**>(EngineHeap::Alloc(sizeof(Thread*) * size_t(count)));
    if (!mpWorkers) {
        ConsoleReport(kConsoleLevelError, nullptr, "JobManager_Async: no memory for %d workers; running one", count);
        count = 1;
        mpWorkers = static_cast<Thread**>(EngineHeap::Alloc(sizeof(Thread*)));
        if (!mpWorkers)
            return;
    }
    // Raised before the first worker starts, because a worker that wakes and reads false returns
    // for good.
    mbRunning.store(true, std::memory_order_release);
    for (int32_t i = 0; i < count; ++i) {
        Thread* worker = StartWorkerThread(&JobManager_Async::WorkerLoop, this, "JobManager_Async", i);
        if (!worker)
            break;
        // Counts started workers only, so a failed start leaves a smaller pool.
        mpWorkers[mWorkerCount++] = worker;
    }
}

JobManager_Async::~JobManager_Async() {
    mbRunning.store(false, std::memory_order_release);
    StopWorkerThreads(mSemaphore, mpWorkers, mWorkerCount);
    // Nobody waits on what is left (see the class comment).
    while (AsyncJob* job = TakeFront())
        EngineHeap::Free(job);
}

JobSet* JobManager_Async::CreateJobSet() { return new (std::nothrow) JobSet_Async(this); }

int32_t JobManager_Async::GetQueuedCount() {
    MutexLock lock(mMutex);
    return mJobCount;
}

bool JobManager_Async::Enqueue(JobSet_Async* set, const void* source, int32_t sourceLength, void* destination,
                               int32_t destinationLength) {
    // With no worker the job would never finish and its set would wait forever; on false, Submit
    // fails the piece instead.
    if (mWorkerCount == 0)
        return false;
    AsyncJob* job = static_cast<AsyncJob*>(EngineHeap::Alloc(sizeof(AsyncJob)));
    if (!job)
        return false;
    *job = AsyncJob{nullptr, nullptr, kJobKindInflate, set, source, sourceLength, destination, destinationLength};
    {
        MutexLock lock(mMutex);
        job->mpPrev = mpQueueBack;
        if (mpQueueBack)
            mpQueueBack->mpNext = job;
        else
            mpQueueFront = job;
        mpQueueBack = job;
        ++mJobCount;
    }
    // Posted after the record is linked, so the woken worker has something to take.
    mSemaphore.Post();
    return true;
}

AsyncJob* JobManager_Async::TakeFront() {
    MutexLock lock(mMutex);
    AsyncJob* job = mpQueueFront;
    if (!job)
        return nullptr;
    mpQueueFront = job->mpNext;
    if (mpQueueFront)
        mpQueueFront->mpPrev = nullptr;
    else
        mpQueueBack = nullptr;
    --mJobCount;
    return job;
}

void JobManager_Async::WorkerLoop(void* pManager) {
    JobManager_Async* manager = static_cast<JobManager_Async*>(pManager);
    for (;;) {
        manager->mSemaphore.Wait();
        if (!manager->mbRunning.load(std::memory_order_acquire))
            return;
        AsyncJob* job = manager->TakeFront();
        if (!job)
            continue;
        // The copy lets the record go back to the heap before the long inflate. CompleteJob comes
        // last because it may release the waiter, who may then delete the set and the buffers.
        AsyncJob copy = *job;
        EngineHeap::Free(job);
        bool bSucceeded = copy.mKind == kJobKindInflate &&
                          RunInflateJob(copy.mpSource, copy.mSourceLength, copy.mpDestination, copy.mDestinationLength);
        copy.mpSet->CompleteJob(bSucceeded);
    }
}
