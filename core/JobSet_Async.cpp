#include "core/JobSet_Async.h"

#include "core/JobManager_Async.h"
#include "core/Thread.h"

void JobSet_Async::Begin(int32_t expectedCount) {
    mDone.Reset();
    mExpected = expectedCount < 0 ? 0 : expectedCount;
    mPending.store(mExpected, std::memory_order_release);
    mSubmitted = 0;
    mbFailed.store(false, std::memory_order_release);
}

int32_t JobSet_Async::Wait() {
    if (mSubmitted < mExpected) {
        // The missing pieces will never come: wait only for those handed in.
        while (mExpected - mPending.load(std::memory_order_acquire) < mSubmitted)
            Thread::Sleep(5);
    } else if (mExpected != 0) {
        mDone.Wait();
    }
    return HasFailed() ? 0 : 1;
}

void JobSet_Async::MarkDone() {
    ++mSubmitted;
    FinishPiece();
}

void JobSet_Async::Submit(const void* source, int32_t sourceLength, void* destination, int32_t destinationLength) {
    ++mSubmitted;
    bool bValid = sourceLength >= 0 && destinationLength >= 0 && (source || sourceLength == 0) &&
                  (destination || destinationLength == 0);
    if (!bValid || !mpManager->Enqueue(this, source, sourceLength, destination, destinationLength))
        CompleteJob(false);
}

void JobSet_Async::CompleteJob(bool bSucceeded) {
    // The mark is made before the count drops, so the waiter that sees the count sees the mark.
    if (!bSucceeded)
        mbFailed.store(true, std::memory_order_release);
    FinishPiece();
}

void JobSet_Async::FinishPiece() {
    if (mPending.fetch_sub(1, std::memory_order_acq_rel) == 1)
        mDone.Set();
}
