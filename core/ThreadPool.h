#pragma once
#include <cstdint>

// Runs posted {function, user data} jobs on worker threads. Job functions must not touch
// main-thread-only state (temporary memory, the console); they hand results back with
// PushDeferredCall (core/DeferredCalls.h).
class ThreadPool {
public:
    using JobFunction = void (*)(void* userData);

    virtual ~ThreadPool() = default;

    virtual int32_t GetIdleThreadCount() = 0;
    virtual int32_t GetThreadSetting() = 0;
    virtual int32_t GetMaxThreads() = 0;
    virtual bool SetThreadSetting(int32_t setting) = 0;
    virtual bool SetMaxThreads(int32_t count) = 0;
    virtual bool PostJob(JobFunction function, void* userData) = 0;
};
