#pragma once
#include "core/AtomicWord.h"

#include <ctime>
#include <pthread.h>

#ifndef QV_THREAD_STACK_KB
#define QV_THREAD_STACK_KB 512
#endif

// One start function run on a POSIX thread with the engine's stack size
// (512 KB; larger in sanitizer builds). Started at most once at a time; the
// owner stops it through its own flag, joins it and deletes it. Join reaps any
// started thread that was not joined yet, even one that has already ended.
class Thread {
public:
    using StartFunction = void (*)(void* pUserData);

    static constexpr size_t kStackBytes = size_t(QV_THREAD_STACK_KB) * 1024;

    Thread(StartFunction pStart, void* pUserData);
    // Joins a thread that is still unjoined, so the object never outlives
    // nothing it runs on.
    ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when already started (and not joined since), or when the system
    // refuses the thread.
    bool Start();
    // 1 when there is nothing to join or the join succeeded, -1 on failure.
    int Join();
    // Joins each thread in order; always 1.
    static int JoinAll(Thread** ppThreads, int count);

    // True from Start until the start function returns.
    bool IsRunning() const { return mbStarted.Load(AtomicOrder::eAcquire); }

    static void Sleep(unsigned milliseconds);
    // The whole seconds and nanoseconds Sleep asks the system for.
    static timespec GetSleepDuration(unsigned milliseconds);

private:
    static void* ThreadMain(void* pThread);

    pthread_t mhThread{};
    AtomicWord<bool> mbHasHandle{false}; // a started thread not yet joined
    StartFunction mpStart;
    void* mpUserData;
    AtomicWord<bool> mbStarted{false};
};

// Records the calling thread as the main thread and makes the main thread's
// temporary-memory record current. The engine start calls it first of all,
// before any other thread exists.
void InitializeMainThread();
bool IsMainThread();
