/*
 * Checks the threading primitives: starting and joining a Thread, its stack size and sleep
 * arithmetic, and then Mutex, Event and Semaphore. Small static functions serve as thread bodies
 * and report through the pointer they are given, which the test reads once the thread has ended.
 * Several properties show up as a wait that returns; if one broke, the test would hang and not
 * report a failure.
 */
#include "common/BoundedWait.h"
#include "core/Event.h"
#include "core/Mutex.h"
#include "core/Semaphore.h"
#include "core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/stat.h>
#include <thread>

// ---- Thread ----

static void WaitForEvent(void* pEvent) { static_cast<Event*>(pEvent)->Wait(); }

TEST(ThreadTest, StartTwiceFailsWhileRunning) {
    Event release;
    Thread thread(&WaitForEvent, &release);
    ASSERT_TRUE(thread.Start());
    // The thread is held by the unset event, so it is certain to be running at this second Start.
    EXPECT_FALSE(thread.Start());
    release.Set();
    EXPECT_EQ(thread.Join(), 1);
}

TEST(ThreadTest, JoinOfANeverStartedThreadIsOne) {
    Thread thread(&WaitForEvent, nullptr);
    // The body is never entered, so its null argument does no harm, and a join with nothing to
    // wait for still reports 1.
    EXPECT_EQ(thread.Join(), 1);
}

static void CountOnce(void* pCounter) { static_cast<std::atomic<int>*>(pCounter)->fetch_add(1); }

TEST(ThreadTest, JoinReapsAThreadThatHasAlreadyEnded) {
    std::atomic<int> runs{0};
    Thread thread(&CountOnce, &runs);
    ASSERT_TRUE(thread.Start());
    // Polls until the body has ended, so that Join meets a finished thread and not a running one.
    ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); })) << "the thread never ended";
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(thread.Join(), 1);
    EXPECT_EQ(thread.Join(), 1) << "nothing left to join";
    // Reaped, so the object can run again.
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(thread.Join(), 1);
    // One run for each successful Start.
    EXPECT_EQ(runs.load(), 2);
}

static void RecordStackSize(void* pSize) {
    pthread_attr_t attributes;
    size_t size = 0;
    // Asks for the attributes of the running thread, so the size is the real one. If the call
    // fails the size stays 0 and the lower bound in the test catches it.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    *static_cast<size_t*>(pSize) = size;
}

TEST(ThreadTest, RunsOnTheEngineStackSize) {
    size_t stackSize = 0;
    Thread thread(&RecordStackSize, &stackSize);
    ASSERT_TRUE(thread.Start());
    thread.Join();
    EXPECT_GE(stackSize, Thread::kStackBytes);
    // Leaves less than 65536 bytes of slack for a stack made a little larger than asked.
    EXPECT_LT(stackSize, Thread::kStackBytes + 65536);
    EXPECT_GE(Thread::kStackBytes, 512u * 1024u);
}

TEST(ThreadTest, JoinAllJoinsEveryThread) {
    std::atomic<int> runs{0};
    Thread first(&CountOnce, &runs), second(&CountOnce, &runs), third(&CountOnce, &runs);
    Thread* threads[] = {&first, &second, &third};
    for (Thread* pThread : threads)
        ASSERT_TRUE(pThread->Start());
    EXPECT_EQ(Thread::JoinAll(threads, 3), 1);
    EXPECT_EQ(runs.load(), 3);
}

TEST(ThreadTest, SleepSplitsIntoSecondsAndNanoseconds) {
    struct Case {
        unsigned mMilliseconds;
        time_t mSeconds;
        long mNanoseconds;
    };
    // 1500 ms is 1 s and 500 ms, or 500 * 1000000 ns. For the largest unsigned value, 4294967 s
    // and 295 ms remain; turning the whole into nanoseconds in 32 bits would overflow.
    const Case cases[] = {
        {1500, 1, 500000000}, {999, 0, 999000000}, {1000, 1, 0}, {0, 0, 0}, {4294967295u, 4294967, 295000000}};
    for (const Case& c : cases) {
        timespec duration = Thread::GetSleepDuration(c.mMilliseconds);
        EXPECT_EQ(duration.tv_sec, c.mSeconds) << c.mMilliseconds;
        EXPECT_EQ(duration.tv_nsec, c.mNanoseconds) << c.mMilliseconds;
    }
}

static void RecordIsMainThread(void* pAnswer) { *static_cast<int*>(pAnswer) = IsMainThread() ? 1 : 0; }

TEST(ThreadTest, OnlyTheInitialisingThreadIsMain) {
    EXPECT_TRUE(IsMainThread());
    // Neither possible answer, so a body that never ran cannot pass for a false one.
    int answer = -1;
    Thread thread(&RecordIsMainThread, &answer);
    ASSERT_TRUE(thread.Start());
    thread.Join();
    EXPECT_EQ(answer, 0);
}

// ---- Mutex ----

TEST(ThreadTest, MutexIsRecursive) {
    Mutex mutex;
    mutex.Lock();
    // The second hold by the same thread; the scoped lock adds and drops a third, and the two
    // Unlock calls match Lock and TryLock.
    EXPECT_TRUE(mutex.TryLock());
    { MutexLock lock(mutex); }
    mutex.Unlock();
    mutex.Unlock();
    // Fully released: another thread can take it.
    std::atomic<bool> bTaken{false};
    // It takes a different thread to show this, because the owner of a recursive mutex could lock
    // it again in any case.
    std::thread other([&] {
        bTaken = mutex.TryLock();
        if (bTaken)
            mutex.Unlock();
    });
    other.join();
    EXPECT_TRUE(bTaken.load());
}

struct CounterJob {
    Mutex* mpMutex;
    long* mpCounter;
    int mRounds;
};

static void CountUnderLock(void* pJob) {
    CounterJob* pCounter = static_cast<CounterJob*>(pJob);
    for (int i = 0; i < pCounter->mRounds; ++i) {
        MutexLock outer(*pCounter->mpMutex);
        // Locks the same mutex a second time, so leaving the inner scope must not release the
        // outer hold.
        MutexLock inner(*pCounter->mpMutex);
        // The counter is a plain long, so two threads inside the lock at once could lose
        // increments and miss the expected total of 80000.
        ++*pCounter->mpCounter;
    }
}

TEST(ThreadTest, MutexSerialisesFourThreads) {
    Mutex mutex;
    long counter = 0;
    CounterJob job{&mutex, &counter, 20000};
    Thread a(&CountUnderLock, &job), b(&CountUnderLock, &job), c(&CountUnderLock, &job), d(&CountUnderLock, &job);
    Thread* threads[] = {&a, &b, &c, &d};
    for (Thread* pThread : threads)
        ASSERT_TRUE(pThread->Start());
    Thread::JoinAll(threads, 4);
    EXPECT_EQ(counter, 4 * 20000);
}

// ---- Event ----

TEST(ThreadTest, EventStaysSetUntilReset) {
    Event event;
    EXPECT_FALSE(event.IsSignalled());
    event.Set();
    for (int i = 0; i < 3; ++i)
        event.Wait(); // each returns at once
    EXPECT_TRUE(event.IsSignalled());
    event.Reset();
    EXPECT_FALSE(event.IsSignalled());
}

TEST(ThreadTest, EventSetReleasesEveryWaiter) {
    Event event;
    std::atomic<int> released{0};
    auto waiter = [&] {
        // A waiter may arrive before or after Set. Both cases pass, because the event stays
        // signalled.
        event.Wait();
        released.fetch_add(1);
    };
    std::thread first(waiter), second(waiter), third(waiter);
    event.Set();
    first.join();
    second.join();
    third.join();
    EXPECT_EQ(released.load(), 3);
}

// ---- Semaphore ----

TEST(ThreadTest, PostCountPassesThatManyWaits) {
    Semaphore semaphore(0);
    ASSERT_TRUE(semaphore.IsValid());
    // One call has to add three to the count; with less, one of the three waits below would block
    // for good.
    semaphore.Post(3);
    semaphore.Wait();
    semaphore.Wait();
    semaphore.Wait();
    Semaphore primed(2);
    primed.Wait();
    primed.Wait();
}

static bool SharedMemoryFolderExists() {
    struct stat info;
    // On Linux, glibc keeps named semaphores as files in this folder, so without it there are none
    // to create.
    return stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(ThreadTest, SemaphoreNamesDifferAndLeaveNothingBehind) {
    if (!SharedMemoryFolderExists())
        GTEST_SKIP() << "no /dev/shm: semaphores are unnamed here";
    Semaphore first(0), second(0);
    ASSERT_TRUE(first.IsNamed());
    ASSERT_TRUE(second.IsNamed());
    EXPECT_STRNE(first.GetName(), second.GetName());
    EXPECT_EQ(std::string(first.GetName()).rfind("K3Sem", 0), 0u) << first.GetName();
    // 30 characters in all, whatever the values in the name.
    EXPECT_EQ(strlen(first.GetName()), 5u + 8u + 1u + 16u);
    for (const Semaphore* pSemaphore : {&first, &second}) {
        struct stat info;
        // glibc stores a semaphore under its name with "sem." in front. Both objects are still
        // alive here, so a missing file means the name was removed while the semaphore stayed
        // usable.
        std::string path = std::string("/dev/shm/sem.") + pSemaphore->GetName();
        EXPECT_NE(stat(path.c_str(), &info), 0) << path << " outlived its creation";
    }
}

TEST(ThreadTest, SemaphoreFallsBackToUnnamed) {
    Semaphore::SetNamedAllowed(false);
    Semaphore semaphore(1);
    // The switch is shared by all semaphores, so it goes back on before an assertion can leave the
    // test early.
    Semaphore::SetNamedAllowed(true);
    ASSERT_TRUE(semaphore.IsValid());
    EXPECT_FALSE(semaphore.IsNamed());
    EXPECT_STREQ(semaphore.GetName(), "");
    // The initial 1 passes this wait, and the 2 posted afterwards pass the last two.
    semaphore.Wait();
    semaphore.Post(2);
    semaphore.Wait();
    semaphore.Wait();
}

struct HandOff {
    Semaphore mItems{0};
    Mutex mMutex;
    long mTaken = 0;
    // Consumers times this number must equal the posts, or a consumer waits forever and JoinAll
    // never returns.
    int mPerConsumer = 0;
};

static void Consume(void* pHandOff) {
    HandOff* pState = static_cast<HandOff*>(pHandOff);
    for (int i = 0; i < pState->mPerConsumer; ++i) {
        // Waits before taking the mutex, so a consumer without an item does not stop the others
        // from counting theirs.
        pState->mItems.Wait();
        MutexLock lock(pState->mMutex);
        ++pState->mTaken;
    }
}

TEST(ThreadTest, SemaphoreHandsItemsToWorkers) {
    HandOff state;
    state.mPerConsumer = 500;
    Thread a(&Consume, &state), b(&Consume, &state), c(&Consume, &state), d(&Consume, &state);
    Thread* threads[] = {&a, &b, &c, &d};
    for (Thread* pThread : threads)
        ASSERT_TRUE(pThread->Start());
    // 2000 single posts for four consumers that take 500 each; how they are shared out at any
    // moment does not matter.
    for (int i = 0; i < 4 * 500; ++i)
        state.mItems.Post(1);
    Thread::JoinAll(threads, 4);
    EXPECT_EQ(state.mTaken, 4 * 500);
}
