#pragma once
#include "core/Ptr.h"

#include <cstdint>

class ScriptObject;
struct lua_State;

// Script threads: coroutines of the main state, each with a thread record (ScriptObject kind 3).
// A thread runs until it yields; it may yield to sleep on a condition or just to wait for the next
// frame. Once per frame ScriptUpdate counts timed sleeps down, polls sleep handlers, resumes the
// threads that are executing, restarts the state for a scheduled start-up script, runs the deferred
// calls and removes dead threads. Coroutines, not system threads: main thread only.

// The per-frame update; the frame loop calls it when the scaled step is above zero. `frameStep` is
// the frame's scaled time step in seconds.
void ScriptUpdate(float frameStep);

// The running thread's coroutine state and record; null between runs. Every operation that runs a
// thread saves the pair and restores it afterwards.
lua_State* GetCurrentScriptThreadState();
ScriptObject* GetCurrentScriptThread();
void ClearCurrentScriptThread();

// Makes the coroutine for the function at the index, its record (executing) and the coroutine's
// reference, and leaves on L: coroutine.resume, the coroutine, then the arguments that stood above
// the function (the function itself is gone). Null, with the stack cut below the function, when no
// coroutine could be made.
Ptr<ScriptObject> CreateScriptThread(lua_State* L, int32_t index);
// The first resume of a thread arranged by CreateScriptThread at `base` (the index of
// coroutine.resume): the thread is dead unless it yielded. Leaves the values it returned or yielded
// (or its error message) on L from `base` up.
void ResumeNewScriptThread(lua_State* L, ScriptObject* thread, int32_t base);
// CreateScriptThread, then the first resume as the current thread. The first run's values are left
// on L above index - 1.
Ptr<ScriptObject> StartScriptThread(lua_State* L, int32_t index);
// Resumes the thread with the top `count` values of the main stack, which are used up: afterwards
// the main stack is `count` values lower.
void ResumeScriptThread(ScriptObject* thread, int32_t count);
// Ends one sleep of a sleeping thread (nothing for another); when no sleep is left pending the
// thread runs at once with the top `count` values of the main stack.
void WakeScriptThread(ScriptObject* thread, int32_t count);
// Releases a dead thread: its coroutine reference, its sleep, its record.
void EndScriptThread(ScriptObject* thread);
// Ends every dead thread that engine code no longer references; the others are reported and kept.
void RemoveDeadScriptThreads();
// Ends every thread (script shutdown).
void EndAllScriptThreads();
// Yields the running coroutine with no values: the binding returns through it.
int ScriptYield(lua_State* L);
