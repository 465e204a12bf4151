#pragma once
#include "core/Mutex.h"
#include "core/Semaphore.h"
#include "core/ThreadPool.h"

#include <atomic>
#include <cstdint>

class Thread;
struct PoolJobNode;

// The engine's general pool. It starts with no worker; a job posted while every worker is busy
// starts another, up to the maximum (1 unless set). Jobs run in posting order when one worker
// serves them. The semaphore holds one post per posted job; the job list (nodes from the 32-byte
// size pool) is guarded by the mutex.
//
// Destruction stops the workers after the job each is running: jobs still queued then, and jobs
// posted while stopping, are dropped without being called (their user data stays the poster's).
class ThreadPool_Default : public ThreadPool {
public:
    ThreadPool_Default();
    ~ThreadPool_Default() override;

    ThreadPool_Default(const ThreadPool_Default&) = delete;
    ThreadPool_Default& operator=(const ThreadPool_Default&) = delete;

    // The global pool: made by the engine start, deleted by its shutdown. Create does nothing when
    // the pool exists; Get answers null when there is none.
    static void Create();
    static ThreadPool_Default* Get();
    static void Destroy();

    // Max threads minus the workers running a job.
    int32_t GetIdleThreadCount() override;
    // Stored and reported; nothing else reads it.
    int32_t GetThreadSetting() override { return mThreadSetting.load(std::memory_order_relaxed); }
    int32_t GetMaxThreads() override { return mMaxThreads.load(std::memory_order_relaxed); }
    bool SetThreadSetting(int32_t setting) override;
    // Below 1 is taken as 1. Workers already started stay.
    bool SetMaxThreads(int32_t count) override;
    // False only when the job cannot be kept (no memory) or no worker exists and none can be
    // started; the job is then not queued.
    bool PostJob(JobFunction function, void* userData) override;

    int32_t GetWorkerCount();
    int32_t GetQueuedCount();
    bool IsStopping() const { return mbStopping.load(std::memory_order_acquire); }

private:
    bool AddWorker();
    PoolJobNode* TakeFront();
    void Unlink(PoolJobNode* node);
    static void WorkerLoop(void* pool);

    std::atomic<int32_t> mThreadSetting{1};
    std::atomic<int32_t> mMaxThreads{1};
    std::atomic<bool> mbStopping{false};
    std::atomic<int32_t> mBusy{0};
    Thread** mpWorkers = nullptr;
    int32_t mWorkerCount = 0;
    int32_t mWorkerCapacity = 0;
    PoolJobNode* mpJobFront = nullptr;
    PoolJobNode* mpJobBack = nullptr;
    int32_t mJobCount = 0;
    Semaphore mSemaphore{0};
    Mutex mMutex;
};
