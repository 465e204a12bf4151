// Binding group "path agents" (the rows built so far: PathAgentTo, PathAgentToAndWait) and the
// agents group's AgentEnableMover. A path row finds the agent node's path mover, making it on
// first use, binds it to the agent and starts the walk; nothing here writes a line of its own but
// AgentEnableMover's for a missing agent (a path that cannot be found has the path mover's).
#include "animation/PlaybackController.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/Vector3.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "walk/Mover.h"
#include "walk/PathMover.h"

namespace {

ScriptFunctionNode sPathAgentTo;
ScriptFunctionNode sPathAgentToAndWait;
ScriptFunctionNode sAgentEnableMover;

// The walk of the agent to the destination argument; null for a missing agent or destination, or
// when no walk starts.
Ptr<PlaybackController> StartWalk(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    Vector3 destination;
    const bool hasDestination = LuaGetVector3Arg(L, 2, destination);
    lua_settop(L, 0);
    PathMover* mover = PathMover::GetForAgent(agent, true);
    if (!mover || !hasDestination)
        return Ptr<PlaybackController>();
    mover->SetAgent(agent);
    return mover->WalkTo(destination);
}

// PathAgentTo(agent, destination) -> the walk's controller; nil without agent or path.
int PathAgentTo(lua_State* L) {
    Ptr<PlaybackController> controller = StartWalk(L);
    // The path mover holds the controller while it walks; this count goes with the return.
    LuaPushController(L, controller.Get());
    return 1;
}

// PathAgentToAndWait(agent, destination): sleeps the calling thread until the walk ends; returns at
// once without agent or path, or outside a script thread.
int PathAgentToAndWait(lua_State* L) {
    Ptr<PlaybackController> controller = StartWalk(L);
    return LuaSleepUntilControllerDone(L, controller.Get(), "PathAgentToAndWait");
}

// AgentEnableMover(agent, enable): the agent's mover (made when absent), bound to it, writes
// nothing while disabled.
int AgentEnableMover(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const bool enable = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    Mover* mover = Mover::GetForAgent(agent, true);
    if (!mover) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "AgentEnableMover: no agent");
        return 0;
    }
    mover->SetAgent(agent);
    mover->mFlags = enable ? (mover->mFlags & ~uint32_t(Mover::eDisabled)) : (mover->mFlags | Mover::eDisabled);
    return 0;
}

} // namespace

// Each group binds from its head: registered in reverse, the rows bind in the order listed above.
void RegisterWalkFunctions() {
    RegisterScriptFunction(sPathAgentToAndWait, eScriptGroupPathAgents, &PathAgentToAndWait, "PathAgentToAndWait");
    RegisterScriptFunction(sPathAgentTo, eScriptGroupPathAgents, &PathAgentTo, "PathAgentTo");
    RegisterScriptFunction(sAgentEnableMover, eScriptGroupAgents, &AgentEnableMover, "AgentEnableMover");
}
