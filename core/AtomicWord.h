#pragma once
// A word shared between threads, over the compiler's atomic built-ins. It does what std::atomic does
// for the lock-free scalar and pointer types, for headers that nearly every unit reaches (the pool
// lock, service groups), where <atomic> would add about 11,000 lines to each. Headers that few
// units include use std::atomic.

enum class AtomicOrder : int {
    eRelaxed = __ATOMIC_RELAXED,
    eAcquire = __ATOMIC_ACQUIRE,
    eRelease = __ATOMIC_RELEASE,
    eAcquireRelease = __ATOMIC_ACQ_REL,
};

template <class T>
class AtomicWord {
public:
    static_assert(__atomic_always_lock_free(sizeof(T), 0), "AtomicWord holds lock-free words only");

    constexpr AtomicWord() = default;
    constexpr explicit AtomicWord(T value) : mValue(value) {}
    AtomicWord(const AtomicWord&) = delete;
    AtomicWord& operator=(const AtomicWord&) = delete;

    T Load(AtomicOrder order) const { return __atomic_load_n(&mValue, static_cast<int>(order)); }
    void Store(T value, AtomicOrder order) { __atomic_store_n(&mValue, value, static_cast<int>(order)); }
    T Exchange(T value, AtomicOrder order) { return __atomic_exchange_n(&mValue, value, static_cast<int>(order)); }

private:
    T mValue{};
};
