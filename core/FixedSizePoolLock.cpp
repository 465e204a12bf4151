#include "core/FixedSizePoolLock.h"

#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
static inline void CpuRelax() { _mm_pause(); }
#else
static inline void CpuRelax() {}
#endif

// Holders keep the lock for a few instructions, except while a chunk is built
// or the holder is preempted: spin a little for the first, yield for the rest.
void FixedSizePoolLock::Wait() {
    constexpr int kSpins = 100;
    for (int tries = 0;; ++tries) {
        if (!mbLocked.Load(AtomicOrder::eRelaxed) && !mbLocked.Exchange(true, AtomicOrder::eAcquire))
            return;
        if (tries < kSpins)
            CpuRelax();
        else
            sched_yield();
    }
}
