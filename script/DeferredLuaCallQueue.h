#pragma once
#include "core/DeferredCalls.h"

#include <cstdint>

class DeferredLuaCall;
struct lua_State;

// The one queue of deferred calls, run by the script update on the main thread in push order. It
// holds script calls (DeferredLuaCall) and plain {function, user data} calls that worker jobs hand
// back through PushDeferredCall (core/DeferredCalls.h). Push is safe from any thread and takes no
// lock: a producer never waits for another producer's lock hold, nor for a script pass.
//
// RunAll takes the whole list out at once and runs it, then takes what was pushed meanwhile and runs
// that too, until the list stays empty: calls pushed during the pass (by the main thread or by
// others) run in the same pass.
class DeferredLuaCallQueue {
public:
    // Takes ownership; the call is its own link. False only for null.
    static bool Push(DeferredLuaCall* call);
    // The queue behind core's PushDeferredCall (ScriptServices).
    static bool PushFunction(DeferredCallFunction function, void* userData);
    // Runs and deletes every queued call; nothing when L is null (calls stay queued).
    static void RunAll(lua_State* L);
    // Deletes every queued script call unrun (script shutdown). Plain calls stay for the next pass:
    // their user data belongs to them. The recycled call blocks go back to the engine heap.
    static void Clear();
    // The calls waiting; on the thread that runs the queue (it walks them).
    static int32_t GetCount();

private:
    static void Append(DeferredLuaCall* call);
    // Every waiting call, oldest first.
    static DeferredLuaCall* TakeAll();
    static bool IsEmpty();
    static DeferredLuaCall* Reverse(DeferredLuaCall* call);
    static int32_t Length(const DeferredLuaCall* call);
};
