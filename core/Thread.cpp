/*
 * Runs a start function on a POSIX thread and remembers which thread is the main one. mbStarted
 * drops once the start function returns, while mbHasHandle stays set until Join reaps the thread,
 * so a finished but unjoined thread still makes Start return false.
 */
#include "core/Thread.h"

#include "core/FastTempAllocator.h"

#include <atomic>
#include <cerrno>

Thread::Thread(StartFunction pStart, void* pUserData) : mpStart(pStart), mpUserData(pUserData) {}

Thread::~Thread() { Join(); }

bool Thread::Start() {
    if (mbHasHandle.Load(AtomicOrder::eAcquire))
        return false;

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setstacksize(&attributes, kStackBytes);
    // Set before pthread_create, because the new thread may finish and clear the flag before that
    // call returns; setting it afterwards could leave it true for good.
    mbStarted.Store(true, AtomicOrder::eRelease);
    int error = pthread_create(&mhThread, &attributes, &Thread::ThreadMain, this);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        mbStarted.Store(false, AtomicOrder::eRelease);
        return false;
    }
    mbHasHandle.Store(true, AtomicOrder::eRelease);
    return true;
}

void* Thread::ThreadMain(void* pThread) {
    Thread* pSelf = static_cast<Thread*>(pThread);
    if (pSelf->mpStart)
        pSelf->mpStart(pSelf->mpUserData);
    pSelf->mbStarted.Store(false, AtomicOrder::eRelease);
    return nullptr;
}

int Thread::Join() {
    if (!mbHasHandle.Load(AtomicOrder::eAcquire))
        return 1;
    int error = pthread_join(mhThread, nullptr);
    if (error != 0)
        return -1;
    // Cleared only after a successful join, which lets Start run again.
    mbHasHandle.Store(false, AtomicOrder::eRelease);
    return 1;
}

int Thread::JoinAll(Thread** ppThreads, int count) {
    for (int i = 0; i < count; ++i) {
        if (ppThreads[i])
            ppThreads[i]->Join();
    }
    return 1;
}

timespec Thread::GetSleepDuration(unsigned milliseconds) {
    timespec duration;
    // 1500 ms gives 1 s and 500000000 ns; the remainder keeps tv_nsec below one second.
    duration.tv_sec = time_t(milliseconds / 1000);
    duration.tv_nsec = long(milliseconds % 1000) * 1000000L;
    return duration;
}

void Thread::Sleep(unsigned milliseconds) {
    timespec remaining = GetSleepDuration(milliseconds);
    // A signal can cut the sleep short; nanosleep then writes back the time left, and the loop
    // sleeps only that.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

static std::atomic<pthread_t> sMainThread{};
static std::atomic<bool> sbMainThreadKnown{false};

void InitializeMainThread() {
    sMainThread.store(pthread_self(), std::memory_order_relaxed);
    // The release store publishes the id written above; until it is seen, IsMainThread returns
    // false on every thread.
    sbMainThreadKnown.store(true, std::memory_order_release);
    MemoryContext::MakeMainThreadCurrent();
}

bool IsMainThread() {
    if (!sbMainThreadKnown.load(std::memory_order_acquire))
        return false;
    return pthread_equal(sMainThread.load(std::memory_order_relaxed), pthread_self()) != 0;
}
