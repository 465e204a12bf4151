#pragma once
#include "core/JobManager.h"
#include "core/Mutex.h"
#include "core/Semaphore.h"

#include <atomic>
#include <cstdint>

class JobSet_Async;
class Thread;
struct AsyncJob;

// One worker thread per processor (at least one), taking jobs from one FIFO queue. Every job is a
// raw inflate (InflateJob) that reports to its set. The semaphore holds one post per queued job;
// the queue is guarded by the mutex. Destroy only when no set is waiting: jobs still queued then
// are dropped without reporting.
class JobManager_Async : public JobManager {
public:
    JobManager_Async();
    ~JobManager_Async() override;

    JobManager_Async(const JobManager_Async&) = delete;
    JobManager_Async& operator=(const JobManager_Async&) = delete;

    JobSet* CreateJobSet() override;

    // Workers that were started.
    int32_t GetWorkerCount() const { return mWorkerCount; }
    // Jobs waiting in the queue (a snapshot).
    int32_t GetQueuedCount();

private:
    friend class JobSet_Async;

    // False when the record cannot be had; nothing is queued then.
    bool Enqueue(JobSet_Async* set, const void* source, int32_t sourceLength, void* destination,
                 int32_t destinationLength);
    AsyncJob* TakeFront();
    static void WorkerLoop(void* manager);

    std::atomic<bool> mbRunning{false};
    Thread** mpWorkers = nullptr;
    int32_t mWorkerCount = 0;
    Mutex mMutex;
    int32_t mJobCount = 0;
    AsyncJob* mpQueueFront = nullptr;
    AsyncJob* mpQueueBack = nullptr;
    Semaphore mSemaphore{0};
};
