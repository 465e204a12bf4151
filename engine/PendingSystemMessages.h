#pragma once
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/UID.h"

#include <cstdint>

// Callbacks run at a safe point of the frame (its end, after rendering) instead of where they were
// asked for. Each message is an id from the generator, a callback stored under it, and a place in
// the queue. One instance for the whole process; resets do not touch it. Main thread only.
class PendingSystemMessages : public UID::Generator {
public:
    using Callback = void (*)();

    static PendingSystemMessages& Get();

    // Runs every queued id in order (an id without a callback is skipped), then empties the queue
    // (its storage stays) and the map: a later frame needs its callbacks stored again.
    void Process();
    // The callback slot of the id; an empty slot is made for an id that has none.
    Callback& GetMessage(int32_t id);
    // Draws an id, stores the callback and queues the id; answers the id.
    int32_t Post(Callback callback);
    // Queues an id whose callback is stored (or will be) through GetMessage.
    void Queue(int32_t id);

    int32_t GetQueuedCount() const { return mQueue.GetSize(); }
    int32_t GetCallbackCount() const { return int32_t(mCallbacks.size()); }

private:
    Map<int32_t, Callback> mCallbacks;
    DCArray<int32_t> mQueue;
};
