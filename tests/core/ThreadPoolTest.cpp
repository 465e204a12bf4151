/*
 * Checks the worker pool: when workers start, on which thread and in what order jobs run, what
 * happens to jobs still queued at shutdown, and how results travel back to the main thread. Timing
 * is controlled with events instead of sleeps: a BlockingJob pins a worker so that the counts
 * around it are stable, and a LoggedJob records its turn under a lock. For the way back, a job
 * pushes a call through an installed ScriptServices queue, which the test drains itself. State
 * that a job points to must stay alive until the pool has finished with it.
 */
#include "common/BoundedWait.h"
#include "core/DeferredCalls.h"
#include "core/ScriptServices.h"
#include "core/Event.h"
#include "core/Mutex.h"
#include "core/Thread.h"
#include "core/ThreadPool_Default.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

// A job that says it started, then holds its worker until the gate opens.
struct BlockingJob {
    // Waiting on this proves the job is on a worker and no longer in the queue.
    Event mStarted;
    Event mGate;
    pthread_t mThread{};
    ThreadPool_Default* mpPostAfterGate = nullptr; // posts one more job once released
    ThreadPool::JobFunction mpLateJob = nullptr;
    bool mbLatePosted = false;

    static void Run(void* pJob) {
        BlockingJob* job = static_cast<BlockingJob*>(pJob);
        // Written before mStarted is set, so whoever has waited on that event can read the thread
        // id.
        job->mThread = pthread_self();
        job->mStarted.Set();
        job->mGate.Wait();
        // Runs after the gate opens, so a test can have the pool already stopping when this post
        // is made.
        if (job->mpPostAfterGate)
            job->mbLatePosted = job->mpPostAfterGate->PostJob(job->mpLateJob, nullptr);
    }
};

// Records the order jobs ran in and on which thread.
struct RunLog {
    // Guards mOrder and mThreads while workers may still be appending.
    Mutex mMutex;
    std::vector<int> mOrder;
    std::vector<pthread_t> mThreads;
    Event mLastDone;
    // Id of the job that sets mLastDone; it has to be chosen before that job is posted.
    int mLast = 0;
};
struct LoggedJob {
    RunLog* mpLog;
    int mId;

    static void Run(void* pJob) {
        LoggedJob* job = static_cast<LoggedJob*>(pJob);
        MutexLock lock(job->mpLog->mMutex);
        job->mpLog->mOrder.push_back(job->mId);
        job->mpLog->mThreads.push_back(pthread_self());
        // The event is set with the mutex still held, so a woken waiter must take the mutex or
        // stop the pool before it reads the vectors.
        if (job->mId == job->mpLog->mLast)
            job->mpLog->mLastDone.Set();
    }
};

std::atomic<int> sDroppedRuns{0};
void CountDroppedRun(void*) { sDroppedRuns.fetch_add(1); }

} // namespace

TEST(ThreadPoolTest, GlobalPoolWithNoWorkerIsDestroyedAtOnce) {
    ThreadPool_Default::Create();
    ThreadPool_Default* pool = ThreadPool_Default::Get();
    ASSERT_NE(pool, nullptr);
    ThreadPool_Default::Create();
    EXPECT_EQ(ThreadPool_Default::Get(), pool) << "one global pool";
    EXPECT_EQ(pool->GetWorkerCount(), 0) << "workers start on demand";
    // With no worker started this is already 1: a thread that the maximum still allows counts as
    // idle.
    EXPECT_EQ(pool->GetIdleThreadCount(), 1);
    ThreadPool_Default::Destroy();
    EXPECT_EQ(ThreadPool_Default::Get(), nullptr);
    ThreadPool_Default::Destroy();
}

TEST(ThreadPoolTest, SettingsAreStoredAndMaxIsAtLeastOne) {
    ThreadPool_Default pool;
    EXPECT_EQ(pool.GetThreadSetting(), 1);
    EXPECT_EQ(pool.GetMaxThreads(), 1);
    EXPECT_TRUE(pool.SetThreadSetting(7));
    EXPECT_EQ(pool.GetThreadSetting(), 7);
    // Zero is accepted but stored as 1, since a pool allowed no threads could never run a job.
    EXPECT_TRUE(pool.SetMaxThreads(0));
    EXPECT_EQ(pool.GetMaxThreads(), 1);
    EXPECT_TRUE(pool.SetMaxThreads(3));
    EXPECT_EQ(pool.GetIdleThreadCount(), 3);
}

TEST(ThreadPoolTest, JobsPostedWhileTheWorkerIsBusyRunInOrderOnThatWorker) {
    ThreadPool_Default::Create();
    ThreadPool_Default* pool = ThreadPool_Default::Get();
    BlockingJob blocker;
    ASSERT_TRUE(pool->PostJob(&BlockingJob::Run, &blocker));
    // Without this wait the blocker could still be queued, and the idle and queued counts below
    // would depend on timing.
    blocker.mStarted.Wait();
    EXPECT_EQ(pool->GetIdleThreadCount(), 0);

    RunLog log;
    log.mLast = 2;
    LoggedJob first{&log, 1}, second{&log, 2};
    ASSERT_TRUE(pool->PostJob(&LoggedJob::Run, &first));
    ASSERT_TRUE(pool->PostJob(&LoggedJob::Run, &second));
    EXPECT_EQ(pool->GetWorkerCount(), 1) << "max threads 1: no second worker";
    EXPECT_EQ(pool->GetQueuedCount(), 2);

    blocker.mGate.Set();
    log.mLastDone.Wait();
    // Destroying the pool first ends the worker, so the log can be read below without its mutex.
    ThreadPool_Default::Destroy();
    ASSERT_EQ(log.mOrder, (std::vector<int>{1, 2}));
    for (pthread_t thread : log.mThreads)
        EXPECT_TRUE(pthread_equal(thread, blocker.mThread));
}

TEST(ThreadPoolTest, ASecondWorkerStartsWhenEveryWorkerIsBusyAndTheMaxAllows) {
    // The jobs' state outlives the pool, whose destructor waits for the jobs to return.
    BlockingJob blocker;
    RunLog log;
    log.mLast = 1;
    LoggedJob job{&log, 1};

    // Declared last and so destroyed first, while the jobs it points to still exist.
    ThreadPool_Default pool;
    pool.SetMaxThreads(2);
    ASSERT_TRUE(pool.PostJob(&BlockingJob::Run, &blocker));
    blocker.mStarted.Wait();
    ASSERT_TRUE(pool.PostJob(&LoggedJob::Run, &job));
    // With a single worker this would never return, because the gate opens only further down.
    log.mLastDone.Wait(); // runs while the first worker is still held
    EXPECT_EQ(pool.GetWorkerCount(), 2);
    {
        MutexLock lock(log.mMutex);
        EXPECT_FALSE(pthread_equal(log.mThreads[0], blocker.mThread));
    }
    // Must come before the end of the scope, where the pool's destructor waits for this worker.
    blocker.mGate.Set();
}

TEST(ThreadPoolTest, JobsQueuedAtDestroyAreDropped) {
    // The counter is static, so a repeated run in the same process would otherwise start from the
    // old count.
    sDroppedRuns = 0;
    auto* pool = new ThreadPool_Default();
    BlockingJob blocker;
    blocker.mpPostAfterGate = pool;
    blocker.mpLateJob = &CountDroppedRun;
    ASSERT_TRUE(pool->PostJob(&BlockingJob::Run, &blocker));
    blocker.mStarted.Wait();
    ASSERT_TRUE(pool->PostJob(&CountDroppedRun, nullptr));

    // The delete blocks until the held worker returns, and this thread has to open the gate, so
    // the delete needs a thread of its own.
    std::thread destroyer([pool] { delete pool; });
    // The pool stays alive until its held worker returns, so it can be watched until it stops.
    const bool stopping = WaitUntil([pool] { return pool->IsStopping(); });
    blocker.mGate.Set(); // before failing: the destroyer waits for the held worker
    destroyer.join();
    ASSERT_TRUE(stopping) << "the pool never started stopping";

    EXPECT_TRUE(blocker.mbLatePosted) << "a job posted while stopping is taken but never run";
    // Covers both dropped jobs: the one queued behind the blocker and the one it posted late.
    EXPECT_EQ(sDroppedRuns.load(), 0);
}

namespace {

// The test's stand-in for the script manager's queue of deferred calls.
struct DeferredQueue {
    // Workers push while the main thread drains, so both sides take this lock.
    Mutex mMutex;
    std::vector<std::pair<DeferredCallFunction, void*>> mCalls;
} sDeferred;

// The script manager's queue, as core sees it.
struct TestQueue final : ScriptServices {
    bool PushDeferredCall(DeferredFunction function, void* userData) override {
        MutexLock lock(sDeferred.mMutex);
        sDeferred.mCalls.emplace_back(function, userData);
        return true;
    }
};

struct Download {
    int mInput = 0;
    int mResult = 0;    // written by the worker
    int mDelivered = 0; // written by the deferred call on the main thread
    bool mbMainThread = false;
    // Set after the push, so the waiting test knows the call is in the queue.
    Event mPushed;
};

void Deliver(void* pDownload) {
    Download* download = static_cast<Download*>(pDownload);
    download->mDelivered = download->mResult;
    download->mbMainThread = IsMainThread();
}

void Work(void* pDownload) {
    Download* download = static_cast<Download*>(pDownload);
    // The result has to be stored before the push, since Deliver may run as soon as the call is
    // queued.
    download->mResult = download->mInput * 2;
    EXPECT_TRUE(PushDeferredCall(&Deliver, download));
    download->mPushed.Set();
}

} // namespace

TEST(ThreadPoolTest, JobsHandResultsBackThroughDeferredCalls) {
    Download download;
    download.mInput = 21;
    // Also leaves the queue empty, so the later size of 1 counts just the job's own push.
    EXPECT_FALSE(PushDeferredCall(&Deliver, &download)) << "nothing installed: refused";

    TestQueue queue;
    ScriptServices* previous = ScriptServices::Install(&queue);
    ThreadPool_Default::Create();
    ASSERT_TRUE(ThreadPool_Default::Get()->PostJob(&Work, &download));
    download.mPushed.Wait();
    // The pool goes before the old services return: after this no worker is left that could push
    // into the local queue object.
    ThreadPool_Default::Destroy();
    // queue dies with this test, so the installed pointer must not outlive it.
    ScriptServices::Install(previous);

    // The main thread runs the queue.
    std::vector<std::pair<DeferredCallFunction, void*>> calls;
    {
        MutexLock lock(sDeferred.mMutex);
        // Swapping under the lock empties the shared queue and lets the calls run with the lock
        // free.
        calls.swap(sDeferred.mCalls);
    }
    ASSERT_EQ(calls.size(), 1u);
    calls[0].first(calls[0].second);
    // 21 doubled by the worker, then copied by the deferred call.
    EXPECT_EQ(download.mDelivered, 42);
    EXPECT_TRUE(download.mbMainThread);
}
