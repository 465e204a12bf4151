#pragma once
#include <cstdint>

class String;
struct lua_State;

// The script manager owns the engine's one script state and everything that must be in it before a
// game script runs: the standard libraries, the replaced globals "_ALERT", "print" and "error", the
// engine's script functions of the 48 groups, the interned key strings, the prelude, the three
// metatables and the start-up globals "loaded" and "sceneOpenedFromTool". Main thread only.
//
// Every reference the manager keeps is an integer key of the globals table (luaL_ref on
// LUA_GLOBALSINDEX), -1 for none.

// The main state; null before the first start and after shutdown.
lua_State* GetScriptState();

// Shuts any state down, then creates and fills a new one (restart). Refused, with a report, while
// script code is running: a state is never replaced under a running script.
void ScriptManagerInitialize();
// Tears the state down: queued deferred calls are dropped, engine references released, threads
// ended, script objects deleted, the state closed. Refused while script code is running.
void ScriptManagerShutdown();
// The engine start's entry: only with a "Project Script" preference is the state created (and the
// script run when the name is not empty); otherwise the first script update creates it.
void ScriptManagerEngineStart();
// Called by the engine start after ScriptManagerEngineStart; does nothing.
void ScriptManagerStartHook();

// Stores the script the next script update restarts the state for; "loaded" becomes the global
// "loaded" of that state.
void ScheduleStartupScript(const String& name, bool loaded);
const String& GetScheduledStartupScript();
// The scheduled name, with the schedule's name emptied (the loaded flag stays for the restart).
String TakeScheduledStartupScript();

// The interned key strings and coroutine.resume, in the order of their references.
enum ScriptKey : int32_t {
    eScriptKeyScriptObject,
    eScriptKeyX,
    eScriptKeyY,
    eScriptKeyZ,
    eScriptKeyW,
    eScriptKeyR,
    eScriptKeyG,
    eScriptKeyB,
    eScriptKeyA,
    eScriptKeyCode,
    eScriptKeyType,
    eScriptKeyController,
    eScriptKeyAgent,
    eScriptKeyAgentName,
    eScriptKeyYaw,
    eScriptKeyPitch,
    eScriptKeyMin,
    eScriptKeyMax,
    eScriptKeyCoroutineResume,
    kScriptKeyCount
};
int32_t GetScriptKeyRef(ScriptKey key);
// Pushes the key string (or coroutine.resume) from its reference; nil before a start.
void PushScriptKey(lua_State* L, ScriptKey key);
// The fields of `count` consecutive keys from `first` of the table at the index, as lua_gettable and
// lua_tonumber give them in key order (metatables followed, a non-table raises); the keys are not
// fetched where the table holds them.
void LuaNumberFields(lua_State* L, int32_t table, ScriptKey first, int32_t count, float* out);
// t[key] = value for the same keys as lua_settable does it, in key order; no key is fetched where no
// metamethod is involved.
void LuaSetNumberFields(lua_State* L, int32_t table, ScriptKey first, int32_t count, const float* values);
// Pushes a new table sized for the fields and sets them as LuaSetNumberFields does.
void LuaNewNumberTable(lua_State* L, ScriptKey first, int32_t count, const float* values);
int32_t GetScriptKeyRefX();
int32_t GetScriptKeyRefY();
int32_t GetScriptKeyRefZ();

enum ScriptMetatable : int32_t {
    eScriptMetatablePropertySet,
    eScriptMetatableSymbol,
    eScriptMetatableCollected,
    kScriptMetatableCount
};
void PushScriptMetatable(lua_State* L, ScriptMetatable metatable);
// The prelude functions qvCreateCoroutine and qvResumeCoroutine.
void PushScriptCreateCoroutine(lua_State* L);
void PushScriptResumeCoroutine(lua_State* L);
// Whether a call of qvResumeCoroutine on L would hand on straight to the library's coroutine.resume with
// nothing else seeing it: L runs no hook, and the function's globals hold that coroutine.resume in raw
// entries (no metamethod runs on the way).
bool IsScriptResumeCoroutineStock(lua_State* L);

// References of the script functions called for each agent at set-up ("OnSetupAgent" after each
// project script, and those added by "EngineAddOnAgentSetupCallback").
void AddAgentSetupCallback(int32_t reference);
int32_t GetAgentSetupCallbackCount();
int32_t GetAgentSetupCallback(int32_t index);

// The count of script runs in progress (calls, resumes); a state is not replaced while above 0.
int32_t GetScriptRunDepth();
class ScriptRunScope {
public:
    ScriptRunScope();
    ~ScriptRunScope();
    ScriptRunScope(const ScriptRunScope&) = delete;
    ScriptRunScope& operator=(const ScriptRunScope&) = delete;
};
