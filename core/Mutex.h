#pragma once

#include <pthread.h>

// The engine's one lock type: a POSIX mutex that is always recursive, so a
// thread holding it may lock it again (the heap and the pools rely on this).
// Constant-initialised, so a Mutex with static storage is usable during static
// initialisation before any constructor has run.
class Mutex {
public:
    constexpr Mutex() : mMutex(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP) {}
    ~Mutex() { pthread_mutex_destroy(&mMutex); }

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() { pthread_mutex_lock(&mMutex); }
    void Unlock() { pthread_mutex_unlock(&mMutex); }
    bool TryLock() { return pthread_mutex_trylock(&mMutex) == 0; }

private:
    pthread_mutex_t mMutex;
};

// Holds a Mutex for the lifetime of the scope.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : mMutex(mutex) { mMutex.Lock(); }
    ~MutexLock() { mMutex.Unlock(); }

    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mMutex;
};

// Storage for a Mutex that is never destroyed: locks that blocks freed by late
// static destructors and exit handlers still need (the heap, the string pool).
class ImmortalMutex {
public:
    constexpr ImmortalMutex() : mMutex() {}
    ~ImmortalMutex() {}

    Mutex& Get() { return mMutex; }

private:
    union {
        Mutex mMutex;
    };
};
