#pragma once

#include <atomic>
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
        if (mOwner.load(std::memory_order_relaxed) == self) {
            ++mDepth;
            return;
        }
        if (mbLocked.exchange(true, std::memory_order_acquire))
            Wait();
        mOwner.store(self, std::memory_order_relaxed);
        mDepth = 1;
    }

    void Unlock() {
        if (--mDepth > 0)
            return;
        mOwner.store(0, std::memory_order_relaxed);
        mbLocked.store(false, std::memory_order_release);
    }

private:
    // Any address unique to the calling thread; only the owner ever stores its
    // own, so a relaxed read finds it only when this thread holds the lock.
    static uintptr_t Self() {
        static thread_local char tMarker;
        return reinterpret_cast<uintptr_t>(&tMarker);
    }
    void Wait();

    std::atomic<bool> mbLocked{false};
    int mDepth = 0; // touched only by the holder
    std::atomic<uintptr_t> mOwner{0};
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
