#pragma once

#include "core/AtomicWord.h"

#include <cstdint>

// The lock of one pool. A pool operation is a few dozen instructions, so the
// lock's own cost dominates it: taking this lock is one atomic exchange and
// dropping it a plain release store, where a futex mutex pays a second atomic
// on release. Recursive like Mutex: the owner may take it again (the heap
// behind a growing pool may reach the pools while one is held). A waiter spins
// briefly, then yields, so a holder that was preempted or is building a chunk
// still runs.
class FixedSizePoolLock {
public:
    constexpr FixedSizePoolLock() = default;

    FixedSizePoolLock(const FixedSizePoolLock&) = delete;
    FixedSizePoolLock& operator=(const FixedSizePoolLock&) = delete;

    void Lock() {
        uintptr_t self = Self();
        if (mOwner.Load(AtomicOrder::eRelaxed) == self) {
            ++mDepth;
            return;
        }
        if (mbLocked.Exchange(true, AtomicOrder::eAcquire))
            Wait();
        mOwner.Store(self, AtomicOrder::eRelaxed);
        mDepth = 1;
    }

    void Unlock() {
        if (--mDepth > 0)
            return;
        mOwner.Store(0, AtomicOrder::eRelaxed);
        mbLocked.Store(false, AtomicOrder::eRelease);
    }

private:
    // Any address unique to the calling thread; only the owner ever stores its
    // own, so a relaxed read finds it only when this thread holds the lock.
    static uintptr_t Self() {
        static thread_local char tMarker;
        return reinterpret_cast<uintptr_t>(&tMarker);
    }
    void Wait();

    AtomicWord<bool> mbLocked{false};
    int mDepth = 0; // touched only by the holder
    AtomicWord<uintptr_t> mOwner{0};
};

// Holds a FixedSizePoolLock for the lifetime of the scope.
class FixedSizePoolLockScope {
public:
    explicit FixedSizePoolLockScope(FixedSizePoolLock& lock) : mLock(lock) { mLock.Lock(); }
    ~FixedSizePoolLockScope() { mLock.Unlock(); }

    FixedSizePoolLockScope(const FixedSizePoolLockScope&) = delete;
    FixedSizePoolLockScope& operator=(const FixedSizePoolLockScope&) = delete;

private:
    FixedSizePoolLock& mLock;
};
