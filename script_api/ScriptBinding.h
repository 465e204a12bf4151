#pragma once
// What the binding files share: reading agents and resources from script arguments (a name, or the
// script object of the thing), handing agents, property sets, scenes and controllers back as their
// script objects, and putting the running thread to sleep for the waiting rows. Readers never raise
// a script error; a wrong kind of argument gives a "ScriptError" line (level 0) where the
// script-object reader reports it, and the neutral value. Main thread only.
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/PropertySet.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class Agent;
class PlaybackController;
class Scene;
class ScriptObject;
class Symbol;
struct lua_State;

// Scripts give and take angles in degrees; the engine's math works in radians.
inline constexpr float kDegreesToRadians = 0.017453292f;
inline constexpr float kRadiansToDegrees = 57.29578f;

// The extension argument that means "the type's own extension"; recognised by address, not text.
extern const char kOwnExtension[];
// The extension a resource argument of the type takes when the caller passes kOwnExtension: the
// type's registered extension, except none for sound and voice data (their callers give "aud",
// "vox" or nothing). Null for none.
const char* LuaOwnResourceExtension(TypeDescription* type);

// A string (or number) is an agent name, looked up case-insensitively among all agents (a name no
// agent bears gives null, silently); anything else goes to LuaScriptObjectToAgent.
Agent* LuaGetAgentArg(lua_State* L, int32_t index);
// The agent of a script-object argument: an agent's object gives the agent; a resource object of
// type Agent gives its object, loaded on demand; any other resource reports and gives null; other
// objects give null silently. nil is silent; a non-object reports (LuaGetScriptObjectArg).
Agent* LuaScriptObjectToAgent(lua_State* L, int32_t index);

// A string (or number) names a resource of the type: the extension (LuaOwnResourceExtension for
// kOwnExtension, none when null) replaces the name's; the handle is made, nothing is loaded. A
// script object of a resource of that type gives a handle on its record; one that wraps nothing (a
// deleted resource) gives an empty handle silently. Any other script object (an agent, a
// controller, a resource of another type) gives an empty handle and one "ScriptError" line; a
// non-object is reported by the script-object reader.
HandleBase LuaGetResourceHandleArg(lua_State* L, int32_t index, TypeDescription* type, const char* extension);
template <class T>
Handle<T> LuaGetResourceHandleArg(lua_State* L, int32_t index, const char* extension = kOwnExtension) {
    return Handle<T>::FromHandleBase(LuaGetResourceHandleArg(L, index, ::GetTypeDescription<T>(), extension));
}
Handle<PropertySet> LuaGetPropertySetArg(lua_State* L, int32_t index, const char* extension = kOwnExtension);

// The agent's script object (one per agent, made on first use); nil for a null agent.
void LuaPushAgent(lua_State* L, Agent* agent);
// The script object of the handle's record (one per record, whatever the resource type); nothing
// for an empty handle. True when a value was pushed. The property-set and scene forms are the same
// operation under the names their callers use.
bool LuaPushHandle(lua_State* L, const HandleBase& handle);
bool LuaPushPropertySet(lua_State* L, const HandleBase& handle);
bool LuaPushSceneHandle(lua_State* L, const HandleBase& handle);
// A new script object holding a copy of the Symbol (two pushes give two tables).
void LuaPushSymbol(lua_State* L, const Symbol& symbol);

// The first of base1, base2, ... that no agent bears. Built in a String: no length limit.
String MakeUniqueAgentName(const String& base);

// The number at the index as an unsigned int: toward zero, saturating at 0 and 2^32 - 1, NaN and
// non-numbers 0 (LuaToInt is the signed form).
uint32_t LuaToUInt(lua_State* L, int32_t index);
// The controller's script object (one per controller, made on first use; it marks the controller
// script-locked but holds no count); nil for a null controller.
void LuaPushController(lua_State* L, PlaybackController* controller);

// The script thread whose coroutine is L; null from the main chunk or an engine call.
ScriptObject* LuaGetRunningThread(lua_State* L);
// A "ScriptError" line when the thread was made not to sleep; the sleep goes ahead all the same.
void LuaReportNoSleep(ScriptObject* thread, const char* function);
// Ends a binding whose thread was just put to sleep: yields it inside the frame's script step (its
// temp buffer is lent); elsewhere returns 0 without yielding.
int LuaYieldToSleep(lua_State* L);
// The end of a waiting ("AndWait") row whose operation has started: the running thread sleeps on
// it and yields; the script manager resumes it in the first script step after the operation ends,
// with no results (a thread killed meanwhile is never resumed). Without a running thread on L (the
// main chunk, a hook, a protected callback) nothing sleeps or yields and nothing is returned. A
// null controller means nothing started: returns 0 at once.
int LuaSleepUntilControllerDone(lua_State* L, PlaybackController* controller, const char* function);
// The same on an older-dialog instance (dialogId) or a dialog-graph instance (dlgId); -1 for none.
int LuaSleepUntilDialogDone(lua_State* L, int32_t dialogId, int32_t dlgId, const char* function);
// A controller's script object, or a resource object of type PlaybackController (loaded on
// demand), gives the controller; a resource of another type reports and gives null; anything else
// gives null (a non-object reports in the script-object reader).
PlaybackController* LuaGetPlaybackControllerArg(lua_State* L, int32_t index);

// The argument at the index as text when it is a string or a number (embedded zeros kept); "" when
// it is absent (beyond `count`) or of another kind.
String LuaStringArg(lua_State* L, int32_t index, int32_t count);
// The same with the count the call was given.
String LuaStringArg(lua_State* L, int32_t index);

// Property-set results of the property-set, game-logic and save/load rows: the set's script
// object when the set is present (loaded on demand), else nil (LuaPushPropertySet pushes nothing).
void LuaPushPropertySetValue(lua_State* L, const HandleBase& handle);
// ---- One-value results ----
// The stack emptied and the one value pushed; answers 1, the result count.
int LuaReturnBoolean(lua_State* L, bool value);
int LuaReturnNumber(lua_State* L, float value);
