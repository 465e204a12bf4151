// Binding group "chores": playing a chore under a new playback controller, the process-wide agent
// remap, reading a loaded chore, and forcing the look-at constraint of a playing one (ChorePlay,
// ChorePlayAndWait, ChoreSetAgentRemap, ChoreGetAgents, ChoreGetLength, ChoreForceLookAtConstraint;
// the edits are in ChoreFunctions_Edit.cpp). A chore argument is a name (its extension becomes "chore"; the
// name only reaches the object cache) or the script object of a chore resource; a chore is present
// when its handle has an object, loaded on demand.
#include "animation/AnimationManager.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "scene/Agent.h"
#include "core/DCArray.h"
#include "core/Map.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace {

constexpr int32_t kDefaultChorePriority = 100;

// The pairs (first, first + 1), (first + 2, first + 3), ... while a pair's first position is below
// the count; a later pair of the same chore agent name replaces the earlier one.
Map<String, String> ReadRemapPairs(lua_State* L, int32_t first, int32_t count) {
    Map<String, String> remap;
    for (int32_t at = first; at < count; at += 2)
        remap[LuaStringArg(L, at)] = LuaStringArg(L, at + 1);
    return remap;
}

// Starts the chore as ChorePlay reads it (the stack is emptied): the new controller, playing once,
// counted for the caller; null when the chore is not present or cannot be played. The priority
// (truncated) is read from two arguments on, remap pairs from four on (an odd trailing argument is
// ignored); without pairs the process-wide remap applies.
Ptr<PlaybackController> StartChore(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Chore* chore = LuaGetResourceHandleArg<Chore>(L, 1).Get();
    if (!chore) {
        lua_settop(L, 0);
        return Ptr<PlaybackController>();
    }
    const int32_t priority = count >= 2 ? LuaToInt(L, 2) : kDefaultChorePriority;
    Map<String, String> remap;
    if (count >= 4)
        remap = ReadRemapPairs(L, 3, count);
    lua_settop(L, 0);
    Ptr<PlaybackController> controller(new PlaybackController());
    if (!controller || !chore->CreateInstance(priority, remap.empty() ? nullptr : &remap, controller.Get()))
        return Ptr<PlaybackController>();
    controller->Play();
    controller->mFlags &= ~uint32_t(PlaybackController::eLooping);
    return controller;
}

// ChorePlay(chore[, priority[, chore agent, agent]...]) -> the new controller; nil when the chore is
// not present or cannot be played.
int ChorePlay(lua_State* L) {
    Ptr<PlaybackController> controller = StartChore(L);
    // The chore instance holds the controller until it ends; this count goes with the return.
    LuaPushController(L, controller.Get());
    return 1;
}

// ChorePlayAndWait(as ChorePlay) -> nothing once the chore is done; nothing at once when it is not
// present.
int ChorePlayAndWait(lua_State* L) {
    Ptr<PlaybackController> controller = StartChore(L);
    return LuaSleepUntilControllerDone(L, controller.Get(), "ChorePlayAndWait");
}

// ChoreSetAgentRemap(chore agent, agent, ...): the process-wide remap becomes these pairs; an odd
// number of arguments (or none) empties it.
int ChoreSetAgentRemap(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Map<String, String> remap;
    if (count % 2 == 0)
        remap = ReadRemapPairs(L, 1, count);
    lua_settop(L, 0);
    Chore::SetDefaultAgentRemap(remap);
    return 0;
}

// ChoreGetAgents(chore) -> the agent names in chore order under the keys 0, 1, ...; nil when the
// chore is not present.
int ChoreGetAgents(lua_State* L) {
    Chore* chore = LuaGetResourceHandleArg<Chore>(L, 1).Get();
    lua_settop(L, 0);
    if (!chore) {
        lua_pushnil(L);
        return 1;
    }
    DCArray<String> names;
    chore->GetAgentNames(names);
    lua_createtable(L, 0, names.GetSize());
    for (int32_t i = 0; i < names.GetSize(); ++i) {
        lua_pushstring(L, names[i].c_str());
        lua_rawseti(L, -2, i);
    }
    return 1;
}

// ChoreGetLength(chore) -> its length in seconds; 0 when the chore is not present.
int ChoreGetLength(lua_State* L) {
    Chore* chore = LuaGetResourceHandleArg<Chore>(L, 1).Get();
    lua_settop(L, 0);
    lua_pushnumber(L, chore ? chore->mLength : 0.0f);
    return 1;
}

// ChoreForceLookAtConstraint(agent, chore name, value name, constraint): every look-at mixed into
// that value of the agent's part of the playing chore limits its turn by that constraint entry
// only (-1: by all of them).
int ChoreForceLookAtConstraint(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const Symbol choreName(LuaStringArg(L, 2).c_str());
    const Symbol valueName(LuaStringArg(L, 3).c_str());
    const int32_t constraint = LuaToInt(L, 4);
    lua_settop(L, 0);
    AnimationManager* manager = agent ? AnimationManager::GetForAgent(agent, true) : nullptr;
    Ptr<PlaybackController> controller = manager ? manager->FindController(choreName) : Ptr<PlaybackController>();
    ChoreInst* instance = ChoreInst::FindForController(controller.Get());
    if (ChoreAgentInst* agentInst = instance ? instance->FindAgentInst(agent) : nullptr)
        agentInst->ForceLookAtConstraint(valueName, constraint);
    return 0;
}

} // namespace

// The group binds from its head: registered in reverse, the rows bind in the order listed above.
namespace chore_rows {

constexpr ScriptBindingRow kRows[] = {
    {"ChoreForceLookAtConstraint", &ChoreForceLookAtConstraint},
    {"ChoreGetLength", &ChoreGetLength},
    {"ChoreGetAgents", &ChoreGetAgents},
    {"ChorePlayAndWait", &ChorePlayAndWait},
    {"ChoreSetAgentRemap", &ChoreSetAgentRemap},
    {"ChorePlay", &ChorePlay},
};

} // namespace chore_rows

void RegisterChoreFunctions() { RegisterScriptBindingTable<chore_rows::kRows>(eScriptGroupChores); }
