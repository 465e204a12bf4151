#pragma once
#include "core/ServiceGroup.h"

#include <cstdint>

class String;

// What the lower layers ask of the script manager: the queue of deferred calls that brings worker
// results to the main thread, what the object cache does with scripts around a reclaim or a
// loading callback, and what a low-memory warning asks of the script memory. Least behaviour: no
// script state, pushes refused, nothing given back, a switch nobody reads.
class ScriptServices : public ServiceGroup<ScriptServices> {
public:
    static constexpr const char* kGroupName = "ScriptServices";
    static constexpr const char* kProvider = "script";

    using DeferredFunction = void (*)(void* userData);

    // Appends {function, user data} for the main thread to run later; safe from any thread. False
    // when the call was not taken: the caller keeps its user data.
    virtual bool PushDeferredCall(DeferredFunction function, void* userData) { return false; }
    // Collects the script heap (mode 1: a full collection).
    virtual void CollectGarbage(int32_t mode) {}
    // A low-memory warning (main thread): gives the memory the scripts keep free back to the heap.
    virtual void ReleaseFreeMemory() {}
    // Whether a script state exists.
    virtual bool StateExists() { return false; }
    // Runs a text of script source, dropping its results.
    virtual void ExecuteString(const String& text) {}
    // The switch that makes script calls run as script threads.
    virtual bool GetCallsAsThreads() { return mbCallsAsThreads; }
    virtual void SetCallsAsThreads(bool threaded) { mbCallsAsThreads = threaded; }

private:
    bool mbCallsAsThreads = false;
};
