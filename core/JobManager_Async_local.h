#pragma once
#include <cstdint>

class JobSet_Async;

constexpr int32_t kJobKindInflate = 0;

// A queued job: taken from the engine heap by the submitter, freed by the worker that takes it.
struct AsyncJob {
    AsyncJob* mpPrev;
    AsyncJob* mpNext;
    int32_t mKind;
    JobSet_Async* mpSet;
    const void* mpSource;
    int32_t mSourceLength;
    void* mpDestination;
    int32_t mDestinationLength;
};
