/*
 * Runs script threads as Lua coroutines, from creation through sleeping and waking to removal.
 * ScriptUpdate is the per-frame entry: it walks the thread list, resumes executing threads, counts
 * down timers and polls handlers, and afterwards removes the dead. Callbacks can also wake a
 * thread through WakeScriptThread, which passes values from the main stack on to
 * ResumeScriptThread. While a coroutine runs, its state and record are the current pair, and one
 * that comes back without having yielded is marked dead.
 */
#include "script/ScriptThreads.h"

#include "core/ConsoleGuards.h"
#include "script/DeferredLuaCallQueue.h"
#include "script/ScriptGuard.h"
#include "script/ScriptManager.h"
#include "script/ScriptMemory.h"
#include "script/ScriptObject.h"
#include "script/ScriptObject_local.h"
#include "script/ScriptRun.h"
#include "script/ScriptSleepHandler.h"
#include "script/vm/VmAux.h"
#include "script/vm/VmLibs.h"

namespace {

lua_State* spCurrentState = nullptr;
Ptr<ScriptObject> sCurrentThread;

// Saves the current thread, makes another current, and restores the saved pair when it ends.
class CurrentThreadScope {
public:
    // The saved Ptr holds a count on the outer thread's record, so it outlives a nested run that
    // ends that thread.
    CurrentThreadScope(lua_State* state, ScriptObject* thread)
        : mpSavedState(spCurrentState), mSavedThread(sCurrentThread) {
        spCurrentState = state;
        sCurrentThread = thread;
    }
    ~CurrentThreadScope() {
        spCurrentState = mpSavedState;
        sCurrentThread = mSavedThread;
    }
    CurrentThreadScope(const CurrentThreadScope&) = delete;
    CurrentThreadScope& operator=(const CurrentThreadScope&) = delete;

private:
    lua_State* mpSavedState;
    Ptr<ScriptObject> mSavedThread;
};

// Whether the coroutine runs now or waits for one it resumed: it cannot be resumed, but lives.
bool IsActive(lua_State* co) {
    lua_Debug ar;
    // Status 0 is shared by running, fresh and finished coroutines. A stack frame at level 0 tells
    // the running one apart.
    return lua_status(co) == 0 && lua_getstack(co, 0, &ar) > 0;
}

// LUA_YIELD is the one status that can be resumed later. Status 0 after a run means the function
// returned, and the others are errors.
void MarkDeadUnlessYielded(ScriptObject* thread, lua_State* co) {
    if (!co || lua_status(co) != LUA_YIELD)
        thread->SetThreadState(ThreadData::eDead);
}

// Leaves the coroutine on the stack when there is one, and nothing when the answer is null.
lua_State* PushCoroutine(lua_State* L, const ThreadData* data) {
    lua_rawgeti(L, LUA_GLOBALSINDEX, data->mCoroutineRef);
    lua_State* co = lua_tothread(L, -1);
    if (!co)
        lua_pop(L, 1);
    return co;
}

void VisitHandlerSleep(lua_State* main, ScriptObject* thread, ThreadData* data) {
    ScriptSleepHandler* handler = data->mpSleepHandler;
    if (!handler || !handler->Poll())
        return;
    const int32_t height = lua_gettop(main);
    if (ScriptGuard(main, [handler](lua_State* L) { handler->PushResults(L); }) != 0)
        lua_settop(main, height);
    // The count comes from how far the stack grew, not from PushResults: a height of 3 and a top
    // of 5 wake the thread with two values, and after an error it is 0. The call also deletes the
    // handler through ClearSleep, so it must not be used after this.
    WakeScriptThread(thread, lua_gettop(main) - height);
    lua_settop(main, height);
}

void VisitThread(lua_State* main, ScriptObject* thread, float frameStep) {
    ThreadData* data = thread->GetThreadData();
    if (!data)
        return;
    const uint32_t state = thread->GetThreadState();
    if (state == ThreadData::eSleeping && (data->mFlags & ThreadData::eHandler)) {
        VisitHandlerSleep(main, thread, data);
    } else if (state == ThreadData::eSleeping && (data->mFlags & ThreadData::eTimed)) {
        data->mSecondsLeft -= frameStep;
        if (data->mSecondsLeft <= 0.0f) {
            data->mSecondsLeft = 0.0f;
            // Cleared here because ClearSleep has no branch for timed sleeps.
            data->mFlags &= ~ThreadData::eTimed;
            WakeScriptThread(thread, 0);
        }
    } else if (state == ThreadData::eExecuting) {
        // The thread yielded without going to sleep, so it simply continues. Sleepers on
        // controllers, dialogs or a plain wake match no branch and are left to their callbacks.
        ResumeScriptThread(thread, 0);
    }
}

// Oldest to newest; a thread added during the walk is reached by it. The visited record is pinned,
// so it stays on the list and its link to the next one stays good.
void WalkThreads(lua_State* main, float frameStep) {
    ScriptObject* thread = ScriptObject::GetThreadList().GetFirst();
    while (thread) {
        Ptr<ScriptObject> pin(thread);
        VisitThread(main, thread, frameStep);
        // A record that left the list during its visit has no link to follow, so the walk stops
        // and the remaining threads wait for the next update.
        if (!(thread->GetFlags() & ScriptObject::eOnThreadList))
            break;
        thread = ScriptObject::List::GetNext(thread);
    }
}

} // namespace

lua_State* GetCurrentScriptThreadState() { return spCurrentState; }

ScriptObject* GetCurrentScriptThread() { return sCurrentThread.Get(); }

void ClearCurrentScriptThread() {
    spCurrentState = nullptr;
    sCurrentThread.Release();
}

void ScriptUpdate(float frameStep) {
    ScriptCollectGarbage(kScriptGCPressure);
    ScriptSleepHandler::PollAbandonedHandlers();
    DeferredLuaCallQueue::RunAll(GetScriptState());
    // A scheduled script initializes the manager even when a state is open; otherwise that happens
    // only when there is none.
    if (!GetScheduledStartupScript().empty()) {
        const String name = TakeScheduledStartupScript();
        ScriptManagerInitialize();
        RunProjectScript(name);
    } else if (!GetScriptState()) {
        ScriptManagerInitialize();
    }
    // Fetched after the steps above, since they may have created the state.
    lua_State* main = GetScriptState();
    if (!main)
        return;
    WalkThreads(main, frameStep);
    // Dead threads are removed after the walk, so it never loses the record it stands on.
    RemoveDeadScriptThreads();
}

// Takes the function at the index and the arguments above it. On failure they are all removed and
// the answer is null; on success the stack is ready for ResumeNewScriptThread.
Ptr<ScriptObject> CreateScriptThread(lua_State* L, int32_t index) {
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    luaL_checkstack(L, 4, "script thread");
    PushScriptCreateCoroutine(L);
    lua_pushvalue(L, index);
    if (lua_pcall(L, 1, 1, 0) != 0 || !lua_isthread(L, -1)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "script thread: cannot make a coroutine");
        lua_settop(L, index - 1);
        return Ptr<ScriptObject>();
    }
    Ptr<ScriptObject> thread = ScriptObject::CreateThread();
    if (!thread) {
        lua_settop(L, index - 1);
        return thread;
    }
    lua_pushvalue(L, -1);
    // luaL_ref pops the copy. The reference keeps the coroutine from being collected while it is
    // on no stack.
    thread->GetThreadData()->mCoroutineRef = luaL_ref(L, LUA_GLOBALSINDEX);
    // function, arguments..., coroutine  ->  coroutine.resume, coroutine, arguments...
    lua_replace(L, index);
    PushScriptKey(L, eScriptKeyCoroutineResume);
    // With index 1 and two arguments, the coroutine has replaced the function at 1; this insert
    // moves it to 2 and the arguments to 3 and 4, with the resume function at 1.
    lua_insert(L, index);
    return thread;
}

void ResumeNewScriptThread(lua_State* L, ScriptObject* thread, int32_t base) {
    // Read before the call, which takes the coroutine off the stack.
    lua_State* co = lua_tothread(L, base + 1);
    // Counts the coroutine and its arguments but not the function: with base 1 and a top of 4,
    // three values are passed.
    const int32_t count = lua_gettop(L) - base;
    int status;
    {
        ScriptRunScope run;
        status = lua_pcall(L, count, LUA_MULTRET, 0);
    }
    MarkDeadUnlessYielded(thread, co);
    // Afterwards the returned or yielded values, or the error message, start at base. If the call
    // itself failed there is no flag to remove, as its message already sits there.
    if (status == 0 && lua_gettop(L) >= base)
        lua_remove(L, base); // coroutine.resume's success flag
}

Ptr<ScriptObject> StartScriptThread(lua_State* L, int32_t index) {
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    Ptr<ScriptObject> thread = CreateScriptThread(L, index);
    if (!thread)
        return thread;
    // Has to stay in scope over the resume, so that sleep calls made by the first run find their
    // thread.
    CurrentThreadScope current(lua_tothread(L, index + 1), thread.Get());
    ResumeNewScriptThread(L, thread.Get(), index);
    return thread;
}

void ResumeScriptThread(ScriptObject* thread, int32_t count) {
    lua_State* main = GetScriptState();
    if (!main)
        return;
    // The stack height below the passed values. Each path with an open state ends by cutting back
    // to it, so the values are used up even when nothing can be resumed.
    const int32_t height = lua_gettop(main) - count;
    ThreadData* data = thread ? thread->GetThreadData() : nullptr;
    if (!data || height < 0) {
        lua_settop(main, height < 0 ? 0 : height);
        return;
    }
    // The script may drop the last count on its own record while it runs; the pin holds one until
    // the end.
    Ptr<ScriptObject> pin(thread);
    ScriptCollectGarbage(kScriptGCPressure);
    ScriptGuard(main, [thread, data, count, height](lua_State* L) {
        luaL_checkstack(L, 3, "script thread");
        lua_State* co = PushCoroutine(L, data);
        if (!co || lua_status(co) != LUA_YIELD) {
            // A running coroutine (it resumed the caller's chain) lives on; any other is over.
            if (!co || !IsActive(co))
                thread->SetThreadState(ThreadData::eDead);
            return;
        }
        // The stock route resumes from here what qvResumeCoroutine would hand on to, without its calls.
        const bool stock = lua_checkstack(L, 5) && IsScriptResumeCoroutineStock(L);
        if (!stock) {
            PushScriptResumeCoroutine(L);
            lua_insert(L, height + 1);
            // With height 2 and two values, the slots from 3 hold value, value, coroutine,
            // function. The first insert moves the function to 3 and the second the coroutine to
            // 4, which leaves the values at 5 and 6 as the call needs them.
            lua_insert(L, height + 2);
        } else {
            lua_pop(L, 1); // the reference keeps the coroutine
        }
        CurrentThreadScope current(co, thread);
        ScriptRunScope run;
        if (stock)
            VmResumeDroppingAnswers(L, co, count);
        else
            lua_pcall(L, count + 1, LUA_MULTRET, 0);
        MarkDeadUnlessYielded(thread, co);
    });
    lua_settop(main, height);
}

// The count values on top of the main stack are used up whatever happens: handed to the coroutine,
// or popped if the thread is not asleep or has wakes outstanding.
void WakeScriptThread(ScriptObject* thread, int32_t count) {
    lua_State* main = GetScriptState();
    if (!thread || thread->GetThreadState() != ThreadData::eSleeping) {
        if (main && count > 0)
            lua_pop(main, count);
        return;
    }
    ThreadData* data = thread->GetThreadData();
    thread->ClearSleep();
    // BeginSleep adds one for each sleep. From 1 this gives 0 and the thread resumes; from 2 it
    // gives 1, and the thread stays asleep until a further wake.
    if (--data->mPendingWakes > 0) {
        if (main && count > 0)
            lua_pop(main, count);
        return;
    }
    data->mPendingWakes = 0;
    // SetThreadState(eExecuting) without its ClearSleep: the sleep was cleared just above.
    data->mFlags = (data->mFlags & ~ThreadData::kStateMask) | ThreadData::eExecuting;
    // The state must already be eExecuting here, because the resumed script may sleep again at
    // once and BeginSleep refuses any other state.
    ResumeScriptThread(thread, count);
}

void EndScriptThread(ScriptObject* thread) {
    if (!thread)
        return;
    if (ThreadData* data = thread->GetThreadData()) {
        DropGlobalReference(data->mCoroutineRef);
        thread->ClearSleep();
    }
    // Comes last, since it may delete the record.
    thread->Release();
}

void RemoveDeadScriptThreads() {
    ScriptObject* thread = ScriptObject::GetThreadList().GetFirst();
    while (thread) {
        // Read first, because EndScriptThread may delete the record or move it to another list.
        ScriptObject* next = ScriptObject::List::GetNext(thread);
        if (thread->GetThreadState() == ThreadData::eDead) {
            // A record that is still held stays dead on the list and is looked at again in the
            // next update.
            if (thread->GetRefCount() != 0)
                ConsoleReport(kConsoleLevelWarning, nullptr, "script thread: dead thread still referenced (%d)",
                              thread->GetRefCount());
            else
                EndScriptThread(thread);
        }
        thread = next;
    }
    ScriptCollectGarbage(kScriptGCPressure);
}

// Unlike RemoveDeadScriptThreads, this ends threads whatever their state and even while something
// holds a count on them.
void EndAllScriptThreads() {
    ScriptObject* thread = ScriptObject::GetThreadList().GetFirst();
    while (thread) {
        ScriptObject* next = ScriptObject::List::GetNext(thread);
        thread->SetThreadState(ThreadData::eDead);
        EndScriptThread(thread);
        thread = next;
    }
}

// Yields no values and leaves the thread's state alone: unless a sleep was begun before, it is
// still executing and the next walk resumes it.
int ScriptYield(lua_State* L) { return lua_yield(L, 0); }
