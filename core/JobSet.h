#pragma once
#include <cstdint>

// One batch of jobs that a submitter hands in and then waits for. Calling order:
//     set->Begin(n);
//     n times: set->Submit(...) for a job, or set->MarkDone() for a piece handled by the caller;
//     set->Wait();
// then the set is deleted (or begun again). A set belongs to the thread that submits to it.
class JobSet {
public:
    virtual ~JobSet() = default;

    virtual void Begin(int32_t expectedCount) = 0;
    // 1 when every piece completed, 0 when a job of the batch failed.
    virtual int32_t Wait() = 0;
    virtual void MarkDone() = 0;
    // Queues a raw-inflate job: the source is inflated into the destination, whose length is the
    // exact output expected. Both buffers must stay alive until Wait returns.
    virtual void Submit(const void* source, int32_t sourceLength, void* destination, int32_t destinationLength) = 0;
};
