#pragma once
// What the binding files share: reading agents and resources from script arguments (a name, or the
// script object of the thing), handing agents, property sets, scenes and controllers back as their
// script objects, and putting the running thread to sleep for the waiting rows. Readers never raise
// a script error; a wrong kind of argument gives a "ScriptError" line (level 0) where the
// script-object reader reports it, and the neutral value. Main thread only.
#include "core/TypeDescriptionFwd.h"
#include "meta/PropertySet.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class Agent;
class PlaybackController;
class Scene;
class ScriptObject;
struct lua_State;

// The extension argument that means "the type's own extension"; recognised by address, not text.
extern const char kOwnExtension[];

// A string (or number) is an agent name, looked up case-insensitively among all agents (a name no
// agent bears gives null, silently); anything else goes to LuaScriptObjectToAgent.
Agent* LuaGetAgentArg(lua_State* L, int32_t index);
// The agent of a script-object argument: an agent's object gives the agent; a resource object of
// type Agent gives its object, loaded on demand; any other resource reports and gives null; other
// objects give null silently. nil is silent; a non-object reports (LuaGetScriptObjectArg).
Agent* LuaScriptObjectToAgent(lua_State* L, int32_t index);

// A string (or number) names a resource of the type: the extension (the type's own for
// kOwnExtension, none when null) replaces the name's; the handle is made, nothing is loaded. A
// script object of a resource of that type gives a handle on its record. Anything else, or a
// resource of another type, gives an empty handle (the last with a "ScriptError" line).
HandleBase LuaGetResourceHandleArg(lua_State* L, int32_t index, TypeDescription* type, const char* extension);
template <class T>
Handle<T> LuaGetResourceHandleArg(lua_State* L, int32_t index, const char* extension = kOwnExtension) {
    return Handle<T>::FromHandleBase(LuaGetResourceHandleArg(L, index, ::GetTypeDescription<T>(), extension));
}
Handle<PropertySet> LuaGetPropertySetArg(lua_State* L, int32_t index, const char* extension = kOwnExtension);

// The agent's script object (one per agent, made on first use); nil for a null agent.
void LuaPushAgent(lua_State* L, Agent* agent);
// The script object of the handle's record (one per record); nothing for an empty handle. True when
// a value was pushed.
bool LuaPushPropertySet(lua_State* L, const HandleBase& handle);
bool LuaPushSceneHandle(lua_State* L, const HandleBase& handle);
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
// A controller's script object, or a resource object of type PlaybackController (loaded on
// demand), gives the controller; a resource of another type reports and gives null; anything else
// gives null (a non-object reports in the script-object reader).
PlaybackController* LuaGetPlaybackControllerArg(lua_State* L, int32_t index);

// The argument at the index as text when it is a string or a number (embedded zeros kept); "" when
// it is absent (beyond `count`) or of another kind.
String LuaStringArg(lua_State* L, int32_t index, int32_t count);
// The same with the count the call was given.
String LuaStringArg(lua_State* L, int32_t index);
