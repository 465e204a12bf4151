#pragma once
#include "core/Ptr.h"
#include "core/String.h"
#include "script/ScriptObject.h"

#include <cstdint>

struct lua_State;

// Calling global script functions from the engine. Every operation leaves the stack of the state it
// called on at the height it had before the function was pushed: results and error messages are
// dropped, error texts are handed back as Strings. Main thread only.

// What a call did: a started thread (calls run as threads), or a protected call's error.
struct ScriptCallResult {
    Ptr<ScriptObject> mThread; // the new thread's record; null when none was made
    bool mbFailed = false;     // the function was not found, or the protected call failed
    String mError;             // the protected call's error text

    explicit operator bool() const { return !mbFailed; }
};

// The switch that makes engine calls of script functions run as new script threads (so the called
// function may sleep). On from process start; the object cache turns it off around its
// loading-callback text.
bool GetScriptCallsAsThreads();
void SetScriptCallsAsThreads(bool threads);

// Whether the global of that name (raw lookup) is a function; false without a state or name.
bool ScriptFunctionExists(const String& name);
// A reference to the global (raw lookup) in the table of globals; 0 without a state or name, or for
// a nil global. A global that is not a function is reported ("ScriptOutput") and referenced anyway.
int32_t ScriptRefGlobalFunction(const String& name);
void ScriptUnref(int32_t reference);

// Pushes the global of the name (raw lookup) and answers its index through `index`; false, with a
// "ScriptError" report, when it is not a function. The value stays pushed either way.
bool LookUpScriptFunction(lua_State* L, const char* name, int32_t* index);
// lua_pcall of the function at the index with every value above it as arguments; the stack is then
// cut back below the function. False with the error text when it failed.
bool ProtectedCallAt(lua_State* L, int32_t index, String* error = nullptr);
// As a new script thread while calls run as threads, else as a protected call. Cuts the stack back
// below the function either way.
ScriptCallResult CallScriptFunctionAt(lua_State* L, int32_t index);

ScriptCallResult CallScriptFunction(const String& name);
// A protected call, never a thread (the per-frame "EnginePostUpdate").
ScriptCallResult CallScriptFunctionDirect(const String& name);
// Passes the tables of the objects that are not null, in order (a null first object makes the second
// the first argument).
ScriptCallResult CallScriptFunctionWithObjects(const String& name, ScriptObject* first, ScriptObject* second);
ScriptCallResult CallScriptFunctionByRefWithString(int32_t reference, const String& text);

// An input event as scripts receive it: one table with "code", "type", "x", "y", "controller",
// "agent" (the agent's script object or nil) and "agentName".
struct ScriptInputEvent {
    int32_t mCode = 0;
    int32_t mType = 0;
    ScriptObject* mpAgent = nullptr;
    String mAgentName;
    int32_t mController = 0;
    float mX = 0.0f;
    float mY = 0.0f;
};
void PushScriptInputEvent(lua_State* L, const ScriptInputEvent& event);
ScriptCallResult CallScriptFunctionWithInputEvent(int32_t reference, const ScriptInputEvent& event);
// Calls table[method](table, event) on the table referenced.
ScriptCallResult CallScriptMethodWithInputEvent(int32_t tableReference, const char* method,
                                                const ScriptInputEvent& event);
