/*
 * Reads the monotonic clock as nanoseconds, or a replacement source when one is set.
 */
#include "core/AbsoluteClock.h"

#include <atomic>
#include <time.h>

static uint64_t ReadMonotonic() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

static uint64_t ReadMonotonicCoarse() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

// Constant initialisation makes the pointer valid before any static constructor reads the time.
static constinit std::atomic<AbsoluteClock::TickSource> sTickSource{nullptr};

uint64_t AbsoluteClock::GetTicks() {
    // Loaded once, so the null test and the call see the same pointer even if another thread swaps
    // it.
    TickSource source = sTickSource.load(std::memory_order_acquire);
    return source ? source() : ReadMonotonic();
}

uint64_t AbsoluteClock::GetCoarseTicks() {
    TickSource source = sTickSource.load(std::memory_order_acquire);
    return source ? source() : ReadMonotonicCoarse();
}

// Wraps after about 49.7 days; from 4294967290 to 10 the u32 difference is still 16.
uint32_t AbsoluteClock::GetMilliseconds() {
    // Integer form of ticks × seconds-per-tick × 1000, so the wrap is defined.
    return uint32_t(GetTicks() / 1000000u);
}

AbsoluteClock::TickSource AbsoluteClock::SetTickSource(TickSource source) {
    return sTickSource.exchange(source, std::memory_order_acq_rel);
}

double GetSecondsPerTick() {
    // Ticks are nanoseconds: timebase 1/1.
    return 1e-9;
}
