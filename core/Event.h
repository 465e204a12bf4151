#pragma once
#include "core/AtomicWord.h"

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
    // True once Set has returned as far as this event is concerned: a true answer waits for a Set
    // still inside the lock, so the caller may then destroy the event.
    bool IsSignalled() const;

private:
    mutable pthread_mutex_t mMutex;
    pthread_cond_t mCondition;
    AtomicWord<bool> mbSignalled{false};
};
