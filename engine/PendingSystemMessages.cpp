/*
 * Runs posted callbacks in queue order when Process is called, then forgets them.
 */
#include "engine/PendingSystemMessages.h"

PendingSystemMessages& PendingSystemMessages::Get() {
    static PendingSystemMessages sInstance;
    return sInstance;
}

void PendingSystemMessages::Process() {
    // The size is read again each round, so a message queued by a running callback still runs in
    // this same pass.
    for (int32_t i = 0; i < mQueue.GetSize(); ++i) {
        Callback callback = GetMessage(mQueue[i]);
        if (callback)
            callback();
    }
    mQueue.ClearElements();
    mCallbacks.clear();
}

PendingSystemMessages::Callback& PendingSystemMessages::GetMessage(int32_t id) { return mCallbacks[id]; }

int32_t PendingSystemMessages::Post(Callback callback) {
    const int32_t id = GetNextUniqueID(true);
    mCallbacks[id] = callback;
    mQueue.Add(id);
    return id;
}

void PendingSystemMessages::Queue(int32_t id) { mQueue.Add(id); }
