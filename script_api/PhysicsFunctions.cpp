// Binding group "physics": scripts throw, slide and drop agents with the physics mover instead of
// walking them, stop those moves and hear when one ends. The mover owns every check of the numbers
// (times, speeds and vectors must be finite, times and speeds above 0); these rows read the
// arguments, choose the options and hand them on. An agent that is not found does nothing.
#include "core/String.h"
#include "core/Vector3.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"
#include "walk/Physics.h"

#include <cstdint>
#include <strings.h>

namespace physics_bindings {
namespace {

constexpr float kDefaultRestitution = 0.5f;

float NumberArg(lua_State* L, int32_t index, int32_t count) {
    return count >= index ? float(lua_tonumber(L, index)) : 0.0f;
}

bool BooleanArg(lua_State* L, int32_t index, int32_t count) { return count >= index && lua_toboolean(L, index) != 0; }

// "time" in any case ends a move when its time is up; every other text (or none) when it rests.
int32_t StopModeArg(lua_State* L, int32_t index, int32_t count) {
    const String mode = LuaStringArg(L, index, count);
    return strcasecmp(mode.c_str(), "time") == 0 ? Physics::eStopAtTime : Physics::eStopAtRest;
}

// The agent and the vector of arguments 1 and 2; false (the reader reported) when either is missing.
bool AgentAndVector(lua_State* L, Agent*& agent, Vector3& vector) {
    agent = LuaGetAgentArg(L, 1);
    return LuaGetVector3Arg(L, 2, vector) && agent;
}

// PhysicsSetDoneMovingCallback(name): one more call of that global function whenever a move ends.
int PhysicsSetDoneMovingCallback(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    Physics::AddDoneMovingCallback(name);
    return 0;
}

// PhysicsMoveAgentToByTime(agent, target, duration, moveNode, gravity) and the speed form.
template <bool (*Start)(Agent*, const Vector3&, bool, bool, float)>
int MoveAgentTo(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = nullptr;
    Vector3 target;
    const bool read = AgentAndVector(L, agent, target);
    const float amount = NumberArg(L, 3, count);
    const bool moveNode = BooleanArg(L, 4, count);
    const bool gravity = BooleanArg(L, 5, count);
    lua_settop(L, 0);
    if (read)
        Start(agent, target, moveNode, gravity, amount);
    return 0;
}

// PhysicsMoveAgentThroughByTime(agent, point, duration, moveNode, gravity, endMode, number
// [, bounce [, restitution]]) and the speed form. The number of argument 7 has no part in the move.
template <bool (*Start)(Agent*, const Vector3&, bool, bool, int32_t, float, bool, float)>
int MoveAgentThrough(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = nullptr;
    Vector3 point;
    const bool read = AgentAndVector(L, agent, point);
    const float amount = NumberArg(L, 3, count);
    const bool moveNode = BooleanArg(L, 4, count);
    const bool gravity = BooleanArg(L, 5, count);
    const int32_t stopMode = StopModeArg(L, 6, count);
    const bool bounce = BooleanArg(L, 8, count);
    const float restitution = count >= 9 ? float(lua_tonumber(L, 9)) : kDefaultRestitution;
    lua_settop(L, 0);
    if (read)
        Start(agent, point, moveNode, gravity, stopMode, amount, bounce, restitution);
    return 0;
}

// PhysicsMoveAgent(agent, velocity, acceleration, moveNode, endMode, duration [, bounce [, restitution]]).
int PhysicsMoveAgent(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = nullptr;
    Vector3 velocity;
    Vector3 acceleration;
    bool read = AgentAndVector(L, agent, velocity);
    read = LuaGetVector3Arg(L, 3, acceleration) && read;
    const bool moveNode = BooleanArg(L, 4, count);
    const int32_t stopMode = StopModeArg(L, 5, count);
    const float duration = NumberArg(L, 6, count);
    const bool bounce = BooleanArg(L, 7, count);
    const float restitution = count >= 8 ? float(lua_tonumber(L, 8)) : kDefaultRestitution;
    lua_settop(L, 0);
    if (read)
        Physics::MoveAgent(agent, velocity, acceleration, moveNode, stopMode, duration, bounce, restitution);
    return 0;
}

// PhysicsStopMovingAgent(agent [, callDone]).
int PhysicsStopMovingAgent(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = LuaGetAgentArg(L, 1);
    const bool callDone = BooleanArg(L, 2, count);
    lua_settop(L, 0);
    if (agent)
        Physics::StopMovingAgent(agent, callDone);
    return 0;
}

// PhysicsStopAllMovingAgents([callDone]).
int PhysicsStopAllMovingAgents(lua_State* L) {
    const bool callDone = BooleanArg(L, 1, lua_gettop(L));
    lua_settop(L, 0);
    Physics::StopAllMovingAgents(callDone);
    return 0;
}

// PhysicsGetMovingAgentPos(agent) -> the move's computed position; (0, 0, 0) when not moving or
// not found.
int PhysicsGetMovingAgentPos(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    return LuaPushVector3(L, agent ? Physics::GetMovingAgentPos(agent) : Vector3());
}

const ScriptBindingRow kRows[] = {
    {"PhysicsSetDoneMovingCallback", &PhysicsSetDoneMovingCallback},
    {"PhysicsMoveAgentToByTime", &MoveAgentTo<&Physics::MoveAgentToByTime>},
    {"PhysicsMoveAgentToBySpeed", &MoveAgentTo<&Physics::MoveAgentToBySpeed>},
    {"PhysicsMoveAgentThroughByTime", &MoveAgentThrough<&Physics::MoveAgentThroughByTime>},
    {"PhysicsMoveAgentThroughBySpeed", &MoveAgentThrough<&Physics::MoveAgentThroughBySpeed>},
    {"PhysicsMoveAgent", &PhysicsMoveAgent},
    {"PhysicsStopMovingAgent", &PhysicsStopMovingAgent},
    {"PhysicsStopAllMovingAgents", &PhysicsStopAllMovingAgents},
    {"PhysicsGetMovingAgentPos", &PhysicsGetMovingAgentPos},
};

} // namespace
} // namespace physics_bindings

void RegisterPhysicsFunctions() { RegisterScriptBindingTable<physics_bindings::kRows>(eScriptGroupPhysics); }
