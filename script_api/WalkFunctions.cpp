// Binding group "path agents" and the agents group's AgentEnableMover. Every row that works on the
// walk finds the agent node's path mover, making it on first use (so even the questions leave the
// agent with one); the rows that start or wait on a walk also bind it to the agent. Failures do
// nothing and answer the row's neutral value silently, except a destination or position that is
// not finite, which is refused with one "ScriptError" line (a NaN would reach the node), and
// AgentEnableMover's line for a missing agent (a path that cannot be found has the path mover's).
#include "animation/PlaybackController.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/Vector3.h"
#include "meta/HandleReflection.h"
#include "meta/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"
#include "walk/Mover.h"
#include "walk/PathMover.h"
#include "walk/PathTo.h"
#include "walk/WalkBoxes.h"
#include "walk/WalkPath.h"

#include <cmath>

namespace {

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
    if (!std::isfinite(destination.x) || !std::isfinite(destination.y) || !std::isfinite(destination.z)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError,
                      "walk of \"%s\": the destination is not finite: nothing changed", agent->GetName().c_str());
        return Ptr<PlaybackController>();
    }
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

// The rows that ask about, turn or stop the walk.
namespace path_agent_rows {
namespace {

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The agent of the argument when it has a node; the path rows treat a nodeless agent as missing.
Agent* AgentArg(lua_State* L, int32_t index) {
    Agent* agent = LuaGetAgentArg(L, index);
    return agent && agent->GetNode() ? agent : nullptr;
}

// The agent node's path mover, made when absent; null without agent.
PathMover* MoverArg(lua_State* L) { return PathMover::GetForAgent(AgentArg(L, 1), true); }

WalkPath* PathArg(lua_State* L) {
    PathMover* mover = MoverArg(L);
    return mover ? mover->GetPath() : nullptr;
}

const Transform& World(Agent* agent) { return agent->GetNode()->GetGlobalTransform(); }

// Turns the agent about its own up axis toward the point: the point's height in the agent's frame
// is dropped before the turn. A point that is not finite is refused.
void FacePoint(Agent* agent, const Vector3& point, const char* function) {
    if (!IsFinite(point)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s: the position is not finite", function);
        return;
    }
    const Transform& world = World(agent);
    Vector3 local = Vector3::Rotate(point - world.mTrans, Conjugate(world.mRot));
    local.y = 0.0f;
    const Vector3 level = Vector3::Rotate(local, world.mRot) + world.mTrans;
    agent->GetNode()->LookAt(level);
}

// PathAgentWait(agent): sleeps the calling thread on the walk under way; returns at once without one.
int PathAgentWait(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    lua_settop(L, 0);
    PathMover* mover = PathMover::GetForAgent(agent, true);
    if (!mover)
        return 0;
    mover->SetAgent(agent);
    return LuaSleepUntilControllerDone(L, mover->GetController(), "PathAgentWait");
}

// PathAgentFacePos(agent, position).
int PathAgentFacePos(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    Vector3 point;
    const bool hasPoint = LuaGetVector3Arg(L, 2, point);
    lua_settop(L, 0);
    if (agent && hasPoint)
        FacePoint(agent, point, "PathAgentFacePos");
    return 0;
}

// PathAgentFaceAgent(agent, other).
int PathAgentFaceAgent(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    Agent* other = AgentArg(L, 2);
    lua_settop(L, 0);
    if (agent && other)
        FacePoint(agent, World(other).mTrans, "PathAgentFaceAgent");
    return 0;
}

// PathAgentMatchAgent(agent, other): the agent takes the other's world placement.
int PathAgentMatchAgent(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    Agent* other = AgentArg(L, 2);
    lua_settop(L, 0);
    if (agent && other) {
        const Transform target = World(other);
        agent->GetNode()->SetWorldTransform(target);
    }
    return 0;
}

// PathAgentFaceCamera(agent): toward the agent's scene's view camera.
int PathAgentFaceCamera(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    lua_settop(L, 0);
    Scene* scene = agent ? agent->GetScene() : nullptr;
    Camera* camera = scene ? scene->GetCamera() : nullptr;
    Agent* eye = camera ? camera->GetAgent() : nullptr;
    if (eye && eye->GetNode())
        FacePoint(agent, World(eye).mTrans, "PathAgentFaceCamera");
    return 0;
}

// PathAgentIsPathing(agent) -> the walk's controller is active.
int PathAgentIsPathing(lua_State* L) {
    PathMover* mover = MoverArg(L);
    return LuaReturnBoolean(L, mover && mover->IsPathing());
}

// PathAgentStop(agent): the walk ends; what was walked counts as travelled.
int PathAgentStop(lua_State* L) {
    PathMover* mover = MoverArg(L);
    lua_settop(L, 0);
    if (mover)
        mover->SetPath(nullptr);
    return 0;
}

int PathAgentGetSpeedScale(lua_State* L) {
    PathMover* mover = MoverArg(L);
    return LuaReturnNumber(L, mover ? mover->mScale : 0.0f);
}

// PathAgentSetSpeedScale(agent, scale): 0 and scales that are not finite leave the scale.
int PathAgentSetSpeedScale(lua_State* L) {
    PathMover* mover = MoverArg(L);
    const float scale = float(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (mover && scale != 0.0f && std::isfinite(scale))
        mover->mScale = scale;
    return 0;
}

float WalkRadius(Agent* agent) {
    PathTo* pathTo = PathTo::GetForAgent(agent);
    return pathTo ? pathTo->mRadius : 0.0f;
}

// PathAgentGetUsePosition(agent, target) -> the target's position plus both walk radii along the
// target's use direction (its forward axis without path-agent data). A zero use direction gives
// the target's position.
int PathAgentGetUsePosition(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    Agent* target = AgentArg(L, 2);
    lua_settop(L, 0);
    if (!agent || !target)
        return LuaPushVector3(L, Vector3());
    const float radius = WalkRadius(agent) + WalkRadius(target);
    PathTo* pathTo = PathTo::GetForAgent(target);
    const Transform& world = World(target);
    Vector3 direction = Vector3::Rotate(pathTo ? pathTo->mUseDir : Vector3{0.0f, 0.0f, 1.0f}, world.mRot);
    const float length = Length(direction);
    direction = length > 0.0f ? direction * (1.0f / length) : Vector3();
    return LuaPushVector3(L, world.mTrans + direction * radius);
}

// PathAgentSetMaxPathLength(agent, length): "Max Path Length" of the agent's set, made when missing.
int PathAgentSetMaxPathLength(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    const float length = float(lua_tonumber(L, 2));
    lua_settop(L, 0);
    PathMover::GetForAgent(agent, true);
    if (PropertySet* props = agent ? agent->GetProps() : nullptr)
        props->SetKeyValue(PathTo::MaxPathLengthKey(), length);
    return 0;
}

// PathAgentGetWalkBoxes(agent) -> the walk boxes the agent walks on; nil when none.
int PathAgentGetWalkBoxes(lua_State* L) {
    Agent* agent = AgentArg(L, 1);
    lua_settop(L, 0);
    Handle<WalkBoxes> boxes = agent ? PathMover::FindWalkBoxes(agent) : Handle<WalkBoxes>();
    LuaPushValue(L, &boxes, GetTypeDescription<Handle<WalkBoxes>>());
    return 1;
}

int PathAgentDoesPathReachDestination(lua_State* L) {
    WalkPath* path = PathArg(L);
    return LuaReturnBoolean(L, path && path->ReachesDestination());
}

// PathAgentIsBlocked(agent) -> a triangle the path crosses is closed now.
int PathAgentIsBlocked(lua_State* L) {
    WalkPath* path = PathArg(L);
    const WalkBoxes* boxes = path ? path->mhWalkBoxes.Get() : nullptr;
    bool blocked = false;
    if (boxes) {
        for (int32_t tri : path->mTriangles)
            blocked = blocked || (boxes->IsTri(tri) && boxes->IsBlocked(tri));
    }
    return LuaReturnBoolean(L, blocked);
}

int PathAgentGetPathDistanceRemaining(lua_State* L) {
    PathMover* mover = MoverArg(L);
    return LuaReturnNumber(L, mover && mover->GetPath() ? mover->GetDistanceRemaining() : 0.0f);
}

// PathAgentSamplePath(agent, distance) -> the point that far along the path from its start.
int PathAgentSamplePath(lua_State* L) {
    WalkPath* path = PathArg(L);
    const float distance = float(lua_tonumber(L, 2));
    lua_settop(L, 0);
    return LuaPushVector3(L, path ? path->GetPositionAt(distance) : Vector3());
}

constexpr ScriptBindingRow kRows[] = {
    {"PathAgentWait", &PathAgentWait},
    {"PathAgentFacePos", &PathAgentFacePos},
    {"PathAgentFaceAgent", &PathAgentFaceAgent},
    {"PathAgentMatchAgent", &PathAgentMatchAgent},
    {"PathAgentFaceCamera", &PathAgentFaceCamera},
    {"PathAgentIsPathing", &PathAgentIsPathing},
    {"PathAgentStop", &PathAgentStop},
    {"PathAgentGetSpeedScale", &PathAgentGetSpeedScale},
    {"PathAgentSetSpeedScale", &PathAgentSetSpeedScale},
    {"PathAgentGetUsePosition", &PathAgentGetUsePosition},
    {"PathAgentSetMaxPathLength", &PathAgentSetMaxPathLength},
    {"PathAgentGetWalkBoxes", &PathAgentGetWalkBoxes},
    {"PathAgentDoesPathReachDestination", &PathAgentDoesPathReachDestination},
    {"PathAgentIsBlocked", &PathAgentIsBlocked},
    {"PathAgentGetPathDistanceRemaining", &PathAgentGetPathDistanceRemaining},
    {"PathAgentSamplePath", &PathAgentSamplePath},
    {"PathAgentToAndWait", &PathAgentToAndWait},
    {"PathAgentTo", &PathAgentTo},
    {"AgentEnableMover", &AgentEnableMover, eScriptGroupAgents},
};

} // namespace
} // namespace path_agent_rows

// Each group binds from its head: registered in reverse, the rows bind in the order listed above.
void RegisterWalkFunctions() { RegisterScriptBindingTable<path_agent_rows::kRows>(eScriptGroupPathAgents); }
