#pragma once
#include "core/Event.h"
#include "core/JobSet.h"

#include <atomic>
#include <cstdint>

class JobManager_Async;

// A batch on JobManager_Async. Pending counts the pieces not yet finished; the piece that takes it
// from 1 to 0 sets the done event. A job that failed (RunInflateJob answered false) marks the set
// failed; Begin clears the mark.
class JobSet_Async : public JobSet {
public:
    explicit JobSet_Async(JobManager_Async* manager) : mpManager(manager) {}
    ~JobSet_Async() override = default;

    JobSet_Async(const JobSet_Async&) = delete;
    JobSet_Async& operator=(const JobSet_Async&) = delete;

    // A negative count is taken as 0.
    void Begin(int32_t expectedCount) override;
    // When fewer pieces than expected were handed in, polls (every 5 ms) until those handed in are
    // finished; otherwise blocks on the done event. Returns at once for a batch of 0.
    int32_t Wait() override;
    void MarkDone() override;
    // A job that cannot be queued (bad lengths, no memory) fails the set and counts as finished.
    void Submit(const void* source, int32_t sourceLength, void* destination, int32_t destinationLength) override;

    // Called by the worker that ran one of this set's jobs.
    void CompleteJob(bool bSucceeded);

    bool HasFailed() const { return mbFailed.load(std::memory_order_acquire); }
    int32_t GetSubmittedCount() const { return mSubmitted; }

private:
    void FinishPiece();

    JobManager_Async* mpManager;
    Event mDone;
    int32_t mExpected = 0;
    std::atomic<int32_t> mPending{0};
    int32_t mSubmitted = 0;
    std::atomic<bool> mbFailed{false};
};
