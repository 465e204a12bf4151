// Binding group "agents", the transform rows: an agent's (or one of its skeleton's nodes') local
// and world position and rotation, turning agents, and converting points and directions between an
// agent's frame and the world. Angles cross the script boundary in degrees. A non-finite value
// bound for a node is refused (one "ScriptError" line, nothing changed): one NaN in a local
// transform would spread to every node below it.
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "core/ConsoleGuards.h"
#include "core/FrameClock.h"
#include "core/Polar.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/Vector3.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <cmath>

// A named namespace of its own: the unity batches join this file with the other binding files.
namespace agent_transform_bindings {
namespace {

bool IsFinite(float v) { return std::isfinite(v); }
bool IsFinite(const Vector3& v) { return IsFinite(v.x) && IsFinite(v.y) && IsFinite(v.z); }
bool IsFinite(const Quaternion& q) { return IsFinite(q.x) && IsFinite(q.y) && IsFinite(q.z) && IsFinite(q.w); }

void ReportNoNode(const char* function, const String& nodeName) {
    ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s: no node \"%s\"", function, nodeName.c_str());
}

void ReportNotFinite(const char* function) {
    ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s: the value is not finite: nothing changed",
                  function);
}

// The node name argument at the index: a string, else the empty name (the agent's own node).
String NodeNameArg(lua_State* L, int32_t count, int32_t index) {
    return count >= index && lua_type(L, index) == LUA_TSTRING ? String(lua_tostring(L, index)) : String();
}

// The empty name is the agent's own node. Any other names a node of the agent's skeleton instance:
// one the skeleton has an entry for, or, with `added`, also a node added to the instance.
Node* TransformNode(Agent* agent, const String& nodeName, bool added = false) {
    Node* own = agent->GetNode();
    if (nodeName.empty() || !own)
        return own;
    SkeletonInstance* instance = own->GetObjData<SkeletonInstance>(Symbol(), false);
    if (!instance)
        return nullptr;
    const Symbol name(nodeName.c_str());
    if (added)
        return instance->FindNodeOrAdded(name);
    Skeleton* skeleton = instance->GetSkeleton();
    if (!skeleton || skeleton->FindEntryIndex(name) < 0)
        return nullptr;
    return instance->FindNode(name);
}

Quaternion EulerDegrees(const Vector3& angles) {
    Quaternion q;
    Quaternion::SetEuler(q, angles.x * kDegreesToRadians, angles.y * kDegreesToRadians, angles.z * kDegreesToRadians);
    return q;
}

Vector3 EulerDegrees(const Quaternion& q) {
    Vector3 angles;
    Quaternion::GetEuler(q, angles.x, angles.y, angles.z);
    return angles * kRadiansToDegrees;
}

// The rotation by the angle (degrees) about the axis, which is not normalised first. False when its
// length is not finite (an axis so long that its square overflows): no unit rotation comes of it.
bool AxisRotation(const Vector3& axis, float degrees, Quaternion& rotation) {
    const float h = degrees * kDegreesToRadians * 0.5f;
    const float s = std::sin(h);
    const Quaternion r{axis.x * s, axis.y * s, axis.z * s, std::cos(h)};
    if (!std::isfinite(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w))
        return false;
    rotation = Normalized(r);
    return true;
}

// Writes the node's local rotation unless it is not finite.
bool SetLocalRotation(Node* node, const Quaternion& rotation, const char* function) {
    if (!IsFinite(rotation)) {
        ReportNotFinite(function);
        return false;
    }
    node->mLocalXform.mRot = rotation;
    node->Invalidate();
    return true;
}

bool SetLocalPosition(Node* node, const Vector3& position, const char* function) {
    if (!IsFinite(position)) {
        ReportNotFinite(function);
        return false;
    }
    node->mLocalXform.mTrans = position;
    node->Invalidate();
    return true;
}

// The world rotation's local form: conj(parent world rotation) x world, or world for a root.
void SetWorldRotation(Node* node, const Quaternion& world, const char* function) {
    Node* parent = node->GetParent();
    const Quaternion local = parent ? Conjugate(parent->GetGlobalTransform().mRot) * world : world;
    SetLocalRotation(node, local, function);
}

const Transform& World(Agent* agent) { return agent->GetNode()->GetGlobalTransform(); }

// The agent of argument 1 when it has a node; the transform rows treat a nodeless agent as missing.
Agent* AgentArg(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    return agent && agent->GetNode() ? agent : nullptr;
}

// AgentGetPos(agent[, node]) -> the node's local position; nil for a missing agent or node.
int AgentGetPos(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = AgentArg(L);
    const String nodeName = NodeNameArg(L, count, 2);
    lua_settop(L, 0);
    Node* node = agent ? TransformNode(agent, nodeName) : nullptr;
    if (agent && !node)
        ReportNoNode("AgentGetPos", nodeName);
    if (!node) {
        lua_pushnil(L);
        return 1;
    }
    LuaPushVector3(L, node->mLocalXform.mTrans);
    return 1;
}

// AgentSetPos(agent, position): a bad position reads as the origin.
int AgentSetPos(lua_State* L) {
    Agent* agent = AgentArg(L);
    Vector3 position;
    LuaGetVector3Arg(L, 2, position);
    lua_settop(L, 0);
    if (agent)
        SetLocalPosition(agent->GetNode(), position, "AgentSetPos");
    return 0;
}

// AgentGetRot(agent[, node]) -> the node's local rotation as Euler angles in degrees; nil for a
// missing agent, (0, 0, 0) for a missing node.
int AgentGetRot(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = AgentArg(L);
    const String nodeName = NodeNameArg(L, count, 2);
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    Vector3 angles;
    if (Node* node = TransformNode(agent, nodeName))
        angles = EulerDegrees(node->mLocalXform.mRot);
    else
        ReportNoNode("AgentGetRot", nodeName);
    LuaPushVector3(L, angles);
    return 1;
}

// AgentGetQuat(agent[, node]) -> the node's local rotation; nil for a missing agent, nothing for a
// missing node.
int AgentGetQuat(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = AgentArg(L);
    const String nodeName = NodeNameArg(L, count, 2);
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    Node* node = TransformNode(agent, nodeName);
    if (!node) {
        ReportNoNode("AgentGetQuat", nodeName);
        return 0;
    }
    LuaPushQuaternion(L, node->mLocalXform.mRot);
    return 1;
}

// AgentSetRot(agent, angles in degrees[, node]).
int AgentSetRot(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = AgentArg(L);
    Vector3 angles;
    LuaGetVector3Arg(L, 2, angles);
    const String nodeName = NodeNameArg(L, count, 3);
    lua_settop(L, 0);
    if (!agent)
        return 0;
    Node* node = TransformNode(agent, nodeName);
    if (!node)
        ReportNoNode("AgentSetRot", nodeName);
    else if (!IsFinite(angles))
        ReportNotFinite("AgentSetRot");
    else
        SetLocalRotation(node, EulerDegrees(angles), "AgentSetRot");
    return 0;
}

// AgentSetRotFromQuat(agent, quaternion[, node]): the quaternion as given.
int AgentSetRotFromQuat(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = AgentArg(L);
    Quaternion rotation;
    LuaGetQuaternionArg(L, 2, rotation);
    const String nodeName = NodeNameArg(L, count, 3);
    lua_settop(L, 0);
    if (!agent)
        return 0;
    if (Node* node = TransformNode(agent, nodeName))
        SetLocalRotation(node, rotation, "AgentSetRotFromQuat");
    else
        ReportNoNode("AgentSetRotFromQuat", nodeName);
    return 0;
}

// Turns the agent in its own frame: the rotation about the axis multiplied on the right.
void TurnInOwnFrame(Agent* agent, const Vector3& axis, float degrees, const char* function) {
    Quaternion turn;
    if (!IsFinite(axis) || !IsFinite(degrees) || !AxisRotation(axis, degrees, turn)) {
        ReportNotFinite(function);
        return;
    }
    Node* node = agent->GetNode();
    SetLocalRotation(node, node->mLocalXform.mRot * turn, function);
}

// AgentIncYRot(agent, degrees).
int AgentIncYRot(lua_State* L) {
    Agent* agent = AgentArg(L);
    const float degrees = float(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (agent)
        TurnInOwnFrame(agent, Vector3::UnitY, degrees, "AgentIncYRot");
    return 0;
}

// AgentIncRot(agent, axis, degrees).
int AgentIncRot(lua_State* L) {
    Agent* agent = AgentArg(L);
    Vector3 axis;
    LuaGetVector3Arg(L, 2, axis);
    const float degrees = float(lua_tonumber(L, 3));
    lua_settop(L, 0);
    if (agent)
        TurnInOwnFrame(agent, axis, degrees, "AgentIncRot");
    return 0;
}

// The direction turned by the local rotation, or by the world rotation when the call has exactly
// two arguments and the second is true.
int PushTurnedDirection(lua_State* L, const Vector3& direction) {
    const bool world = lua_gettop(L) == 2 && lua_toboolean(L, 2) != 0;
    Agent* agent = AgentArg(L);
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    const Quaternion& rotation = world ? World(agent).mRot : agent->GetNode()->mLocalXform.mRot;
    LuaPushVector3(L, Vector3::Rotate(direction, rotation));
    return 1;
}

// AgentGetForwardVec(agent[, world]).
int AgentGetForwardVec(lua_State* L) { return PushTurnedDirection(L, Vector3::UnitZ); }

// AgentGetRightVec(agent[, world]): right is -x.
int AgentGetRightVec(lua_State* L) { return PushTurnedDirection(L, Vector3::NegUnitX); }

// AgentGetWorldRot(agent) -> the world rotation as Euler angles in degrees.
int AgentGetWorldRot(lua_State* L) {
    Agent* agent = AgentArg(L);
    lua_settop(L, 0);
    if (agent)
        LuaPushVector3(L, EulerDegrees(World(agent).mRot));
    else
        lua_pushnil(L);
    return 1;
}

// AgentGetWorldRotQuat(agent) -> the world rotation.
int AgentGetWorldRotQuat(lua_State* L) {
    Agent* agent = AgentArg(L);
    lua_settop(L, 0);
    if (agent)
        LuaPushQuaternion(L, World(agent).mRot);
    else
        lua_pushnil(L);
    return 1;
}

// The world-rotation setters' common end: a missing agent does nothing, a rotation read from
// non-finite numbers is refused with its line.
int SetWorldRotationRow(Agent* agent, bool finite, const Quaternion& rotation, const char* row) {
    if (!agent)
        return 0;
    if (!finite)
        ReportNotFinite(row);
    else
        SetWorldRotation(agent->GetNode(), rotation, row);
    return 0;
}

// AgentSetWorldRot(agent, angles in degrees).
int AgentSetWorldRot(lua_State* L) {
    Agent* agent = AgentArg(L);
    Vector3 angles;
    LuaGetVector3Arg(L, 2, angles);
    lua_settop(L, 0);
    const bool finite = IsFinite(angles);
    return SetWorldRotationRow(agent, finite, finite ? EulerDegrees(angles) : Quaternion(), "AgentSetWorldRot");
}

// AgentSetWorldRotFromQuat(agent, quaternion).
int AgentSetWorldRotFromQuat(lua_State* L) {
    Agent* agent = AgentArg(L);
    Quaternion rotation;
    LuaGetQuaternionArg(L, 2, rotation);
    lua_settop(L, 0);
    return SetWorldRotationRow(agent, IsFinite(rotation), rotation, "AgentSetWorldRotFromQuat");
}

// AgentGetWorldPos(agent[, node]) -> the node's world position (skeleton and added nodes); nil
// for a missing agent or node.
int AgentGetWorldPos(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = AgentArg(L);
    const String nodeName = NodeNameArg(L, count, 2);
    lua_settop(L, 0);
    Node* node = agent ? TransformNode(agent, nodeName, true) : nullptr;
    if (agent && !node)
        ReportNoNode("AgentGetWorldPos", nodeName);
    if (!node) {
        lua_pushnil(L);
        return 1;
    }
    LuaPushVector3(L, node->GetGlobalTransform().mTrans);
    return 1;
}

// AgentSetWorldPos(agent, position): an attached agent stays attached, placed at the world point.
int AgentSetWorldPos(lua_State* L) {
    Agent* agent = AgentArg(L);
    Vector3 position;
    LuaGetVector3Arg(L, 2, position);
    lua_settop(L, 0);
    if (!agent)
        return 0;
    Node* node = agent->GetNode();
    if (!IsFinite(position)) {
        ReportNotFinite("AgentSetWorldPos");
        return 0;
    }
    Vector3 local = position;
    if (Node* parent = node->GetParent()) {
        const Transform& frame = parent->GetGlobalTransform();
        local = Vector3::Rotate(position - frame.mTrans, Conjugate(frame.mRot));
    }
    SetLocalPosition(node, local, "AgentSetWorldPos");
    return 0;
}

// AgentFacePos(agent, point): turns the agent's node toward the world point.
int AgentFacePos(lua_State* L) {
    Agent* agent = AgentArg(L);
    Vector3 point;
    LuaGetVector3Arg(L, 2, point);
    lua_settop(L, 0);
    if (!agent)
        return 0;
    if (!IsFinite(point)) {
        ReportNotFinite("AgentFacePos");
        return 0;
    }
    Node* node = agent->GetNode();
    const Quaternion before = node->mLocalXform.mRot;
    node->LookAt(point);
    // A point so far away that the direction overflows leaves the rotation as it was.
    if (!IsFinite(node->mLocalXform.mRot)) {
        node->mLocalXform.mRot = before;
        node->Invalidate();
        ReportNotFinite("AgentFacePos");
    }
    return 0;
}

// AgentDistanceToAgent(agent, other) -> the distance between their world positions; 0 when either
// is missing.
int AgentDistanceToAgent(lua_State* L) {
    Agent* agent = AgentArg(L);
    Agent* other = LuaGetAgentArg(L, 2);
    lua_settop(L, 0);
    float distance = 0.0f;
    if (agent && other && other->GetNode()) {
        const Vector3 d = World(other).mTrans - World(agent).mTrans;
        distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    lua_pushnumber(L, distance);
    return 1;
}

// The four conversions between the agent's frame and the world; nil for a missing agent.
enum class Conversion { kLocalToWorld, kWorldToLocal, kRotateToWorld, kRotateToLocal };

int Convert(lua_State* L, Conversion conversion) {
    Agent* agent = AgentArg(L);
    Vector3 v;
    LuaGetVector3Arg(L, 2, v);
    lua_settop(L, 0);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    const Transform& world = World(agent);
    switch (conversion) {
    case Conversion::kLocalToWorld:
        v = Vector3::Rotate(v, world.mRot) + world.mTrans;
        break;
    case Conversion::kWorldToLocal:
        v = Vector3::Rotate(v - world.mTrans, Conjugate(world.mRot));
        break;
    case Conversion::kRotateToWorld:
        v = Vector3::Rotate(v, world.mRot);
        break;
    case Conversion::kRotateToLocal:
        v = Vector3::Rotate(v, Conjugate(world.mRot));
        break;
    }
    LuaPushVector3(L, v);
    return 1;
}

int AgentLocalToWorld(lua_State* L) { return Convert(L, Conversion::kLocalToWorld); }
int AgentWorldToLocal(lua_State* L) { return Convert(L, Conversion::kWorldToLocal); }
int AgentRotateToWorld(lua_State* L) { return Convert(L, Conversion::kRotateToWorld); }
int AgentRotateToLocal(lua_State* L) { return Convert(L, Conversion::kRotateToLocal); }

// AgentGetAnglesTo(agent, point[, offset]) -> yaw and pitch in degrees of the point seen from the
// agent's world position plus the offset (world axes), in the agent's frame; 0 and 0 for a missing
// agent.
int AgentGetAnglesTo(lua_State* L) {
    Agent* agent = AgentArg(L);
    Vector3 point;
    LuaGetVector3Arg(L, 2, point);
    Vector3 offset;
    if (lua_gettop(L) >= 3)
        LuaGetVector3Arg(L, 3, offset);
    lua_settop(L, 0);
    Polar polar;
    if (agent) {
        const Transform& world = World(agent);
        polar = Polar::FromVector3(Vector3::Rotate(point - (world.mTrans + offset), Conjugate(world.mRot)));
    }
    lua_pushnumber(L, polar.mTheta * kRadiansToDegrees);
    lua_pushnumber(L, polar.mPhi * kRadiansToDegrees);
    return 2;
}

// AgentTurnTowards(agent, degrees per second, point) -> whether the agent faces the point after
// this frame's turn about its own y axis, at most rate x the frame's step.
int AgentTurnTowards(lua_State* L) {
    Agent* agent = AgentArg(L);
    const float rate = float(lua_tonumber(L, 2));
    Vector3 point;
    LuaGetVector3Arg(L, 3, point);
    lua_settop(L, 0);
    if (!agent) {
        lua_pushboolean(L, false);
        return 1;
    }
    if (std::isnan(rate) || !IsFinite(point)) {
        ReportNotFinite("AgentTurnTowards");
        lua_pushboolean(L, false);
        return 1;
    }
    const Transform& world = World(agent);
    const Vector3 d = Vector3::Rotate(point - world.mTrans, Conjugate(world.mRot));
    const float yaw = std::atan2(d.x, d.z);
    const float limit = rate * kDegreesToRadians * FrameClock::GetFrameTime();
    const bool faces = std::fabs(yaw) < limit;
    float turn = yaw;
    if (!faces)
        turn = yaw > 0.0f ? limit : yaw < 0.0f ? -limit : 0.0f;
    Quaternion r;
    Quaternion::SetEuler(r, 0.0f, turn, 0.0f);
    Node* node = agent->GetNode();
    SetLocalRotation(node, node->mLocalXform.mRot * r, "AgentTurnTowards");
    lua_pushboolean(L, faces);
    return 1;
}

} // namespace

constexpr ScriptBindingRow kRows[] = {
    {"AgentGetPos", &AgentGetPos},
    {"AgentSetPos", &AgentSetPos},
    {"AgentGetRot", &AgentGetRot},
    {"AgentGetQuat", &AgentGetQuat},
    {"AgentSetRot", &AgentSetRot},
    {"AgentSetRotFromQuat", &AgentSetRotFromQuat},
    {"AgentIncYRot", &AgentIncYRot},
    {"AgentIncRot", &AgentIncRot},
    {"AgentGetForwardVec", &AgentGetForwardVec},
    {"AgentGetRightVec", &AgentGetRightVec},
    {"AgentGetWorldRot", &AgentGetWorldRot},
    {"AgentGetWorldRotQuat", &AgentGetWorldRotQuat},
    {"AgentSetWorldRot", &AgentSetWorldRot},
    {"AgentSetWorldRotFromQuat", &AgentSetWorldRotFromQuat},
    {"AgentGetWorldPos", &AgentGetWorldPos},
    {"AgentSetWorldPos", &AgentSetWorldPos},
    {"AgentFacePos", &AgentFacePos},
    {"AgentDistanceToAgent", &AgentDistanceToAgent},
    {"AgentLocalToWorld", &AgentLocalToWorld},
    {"AgentWorldToLocal", &AgentWorldToLocal},
    {"AgentRotateToWorld", &AgentRotateToWorld},
    {"AgentRotateToLocal", &AgentRotateToLocal},
    {"AgentGetAnglesTo", &AgentGetAnglesTo},
    {"AgentTurnTowards", &AgentTurnTowards},
};

void Register() { RegisterScriptBindingTable<kRows>(eScriptGroupAgents); }

} // namespace agent_transform_bindings

void RegisterAgentTransformFunctions() { agent_transform_bindings::Register(); }
