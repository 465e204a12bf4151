#pragma once

#include <atomic>
#include <pthread.h>

// Manual-reset event: once Set, every Wait returns at once until Reset.
class Event {
public:
    Event();
    ~Event();

    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Wait();
    // Wakes every waiter (a manual-reset event releases them all).
    void Set();
    void Reset();
    // Read without the lock: a hint, exact only when nobody is changing it.
    bool IsSignalled() const { return mbSignalled.load(std::memory_order_acquire); }

private:
    pthread_mutex_t mMutex;
    pthread_cond_t mCondition;
    std::atomic<bool> mbSignalled{false};
};
