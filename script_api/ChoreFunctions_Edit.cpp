// The chores group's edits of a loaded chore: its length, its agents, their attachment fields, the
// animated values of its resources and the random voice take. Edits change the cached chore, so
// every later play sees them until the cache unloads it.
#include "animation/Animation.h"
#include "chore/Chore.h"
#include "core/Quaternion.h"
#include "core/Vector3.h"
#include "scene/Agent.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr float kAttachDegreesToRadians = 0.017453292f;

// The attachment of the chore agent named by argument 2 (case ignored) of the chore at argument 1;
// null when either is missing.
ChoreAgent::Attachment* AttachmentArg(lua_State* L) {
    Chore* chore = LuaGetResourceHandleArg<Chore>(L, 1).Get();
    if (!chore)
        return nullptr;
    ChoreAgent* agent = chore->GetAgent(chore->FindAgentIndex(LuaStringArg(L, 2)));
    return agent ? &agent->mAttachment : nullptr;
}

float ChoreNumberArg(lua_State* L, int32_t index) {
    return index <= lua_gettop(L) ? float(lua_tonumber(L, index)) : 0.0f;
}

// ChoreSetLength(chore, length) -> true; false when the chore is not present.
int ChoreSetLength(lua_State* L) {
    Chore* chore = LuaGetResourceHandleArg<Chore>(L, 1).Get();
    const float length = ChoreNumberArg(L, 2);
    lua_settop(L, 0);
    if (chore)
        chore->SetLength(length);
    lua_pushboolean(L, chore != nullptr);
    return 1;
}

// ChoreRemoveAgent(chore, name) -> whether a chore agent of that name (case ignored) was removed.
int ChoreRemoveAgent(lua_State* L) {
    Chore* chore = LuaGetResourceHandleArg<Chore>(L, 1).Get();
    const String name = LuaStringArg(L, 2);
    lua_settop(L, 0);
    const int32_t index = chore ? chore->FindAgentIndex(name) : -1;
    if (index >= 0)
        chore->RemoveAgent(index);
    lua_pushboolean(L, index >= 0);
    return 1;
}

// ChoreSetAttachmentAgent(chore, chore agent, attach-to agent, attach-to node).
int ChoreSetAttachmentAgent(lua_State* L) {
    ChoreAgent::Attachment* attachment = AttachmentArg(L);
    const String to = LuaStringArg(L, 3);
    const String node = LuaStringArg(L, 4);
    lua_settop(L, 0);
    if (attachment) {
        attachment->mbDoAttach = !to.empty();
        attachment->mAttachTo = to;
        attachment->mAttachToNode = node;
    }
    return 0;
}

// ChoreSetAttachmentPosition(chore, chore agent, x, y, z).
int ChoreSetAttachmentPosition(lua_State* L) {
    ChoreAgent::Attachment* attachment = AttachmentArg(L);
    const Vector3 position{ChoreNumberArg(L, 3), ChoreNumberArg(L, 4), ChoreNumberArg(L, 5)};
    lua_settop(L, 0);
    if (attachment)
        attachment->mAttachPos = position;
    return 0;
}

// ChoreSetAttachmentRotation(chore, chore agent, x, y, z): Euler angles in degrees.
int ChoreSetAttachmentRotation(lua_State* L) {
    ChoreAgent::Attachment* attachment = AttachmentArg(L);
    const float x = ChoreNumberArg(L, 3) * kAttachDegreesToRadians;
    const float y = ChoreNumberArg(L, 4) * kAttachDegreesToRadians;
    const float z = ChoreNumberArg(L, 5) * kAttachDegreesToRadians;
    lua_settop(L, 0);
    if (attachment)
        Quaternion::SetEuler(attachment->mAttachQuat, x, y, z);
    return 0;
}

// ChoreSetAttachmentQuaternion(chore, chore agent, x, y, z, w): normalised; the identity when the
// squared length is below 1e-20.
int ChoreSetAttachmentQuaternion(lua_State* L) {
    ChoreAgent::Attachment* attachment = AttachmentArg(L);
    float q[4] = {ChoreNumberArg(L, 3), ChoreNumberArg(L, 4), ChoreNumberArg(L, 5), ChoreNumberArg(L, 6)};
    lua_settop(L, 0);
    if (!attachment)
        return 0;
    const float squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    Quaternion result; // identity
    if (squared >= 1e-20f) {
        const float scale = 1.0f / std::sqrt(squared);
        result.x = q[0] * scale;
        result.y = q[1] * scale;
        result.z = q[2] * scale;
        result.w = q[3] * scale;
    }
    attachment->mAttachQuat = result;
    return 0;
}

// ChoreSetAttachmentPreserveWorldPos(chore, chore agent, flag).
int ChoreSetAttachmentPreserveWorldPos(lua_State* L) {
    ChoreAgent::Attachment* attachment = AttachmentArg(L);
    const bool flag = lua_toboolean(L, 3);
    lua_settop(L, 0);
    if (attachment)
        attachment->mbAttachPreserveWorldPos = flag;
    return 0;
}

// ChoreSetAttachmentLeaveAttached(chore, chore agent, flag).
int ChoreSetAttachmentLeaveAttached(lua_State* L) {
    ChoreAgent::Attachment* attachment = AttachmentArg(L);
    const bool flag = lua_toboolean(L, 3);
    lua_settop(L, 0);
    if (attachment)
        attachment->mbLeaveAttachedWhenComplete = flag;
    return 0;
}

// ChoreResourceRemoveAnimatedValue(chore, resource index, value name): the value of that name
// leaves the resource's control animation and is destroyed.
int ChoreResourceRemoveAnimatedValue(lua_State* L) {
    Chore* chore = LuaGetResourceHandleArg<Chore>(L, 1).Get();
    const int32_t index = LuaToInt(L, 2);
    const String name = LuaStringArg(L, 3);
    lua_settop(L, 0);
    ChoreResource* resource = chore ? chore->GetResource(index) : nullptr;
    if (!resource)
        return 0;
    AnimationValueInterfaceBase* value = resource->mControlAnimation.FindValue(Symbol(name.c_str()));
    if (value)
        resource->mControlAnimation.RemoveValue(value);
    return 0;
}

// ChoreAgentEnableRandomSFX(chore, agent): among the ".vox" resources of the agent's part, one
// drawn with rand() is enabled and the others disabled; rand() is drawn even when there are none.
int ChoreAgentEnableRandomSFX(lua_State* L) {
    Chore* chore = LuaGetResourceHandleArg<Chore>(L, 1).Get();
    Agent* agent = LuaGetAgentArg(L, 2);
    lua_settop(L, 0);
    if (!chore || !agent)
        return 0;
    ChoreAgent* part = chore->GetAgent(chore->FindAgentIndex(agent->GetName()));
    if (!part)
        return 0;
    std::vector<ChoreResource*> candidates;
    for (int32_t i = 0; i < part->GetNumResources(); ++i) {
        ChoreResource* resource = chore->GetResource(part->GetResourceIndex(i));
        if (resource && resource->mResName.GetExtension() == "vox")
            candidates.push_back(resource);
    }
    const int r = std::rand();
    if (candidates.empty())
        return 0;
    const int32_t n = int32_t(candidates.size());
    const int32_t k = std::min(n - 1, int32_t(float(r) * 4.656612873e-10f * float(n)));
    for (int32_t i = 0; i < n; ++i)
        candidates[size_t(i)]->SetEnabled(i == k);
    return 0;
}

} // namespace

// The group binds from its head: registered in reverse, the rows bind in table order.
namespace chore_edit_rows {

constexpr ScriptBindingRow kRows[] = {
    {"ChoreAgentEnableRandomSFX", &ChoreAgentEnableRandomSFX},
    {"ChoreResourceRemoveAnimatedValue", &ChoreResourceRemoveAnimatedValue},
    {"ChoreSetAttachmentLeaveAttached", &ChoreSetAttachmentLeaveAttached},
    {"ChoreSetAttachmentPreserveWorldPos", &ChoreSetAttachmentPreserveWorldPos},
    {"ChoreSetAttachmentQuaternion", &ChoreSetAttachmentQuaternion},
    {"ChoreSetAttachmentRotation", &ChoreSetAttachmentRotation},
    {"ChoreSetAttachmentPosition", &ChoreSetAttachmentPosition},
    {"ChoreSetAttachmentAgent", &ChoreSetAttachmentAgent},
    {"ChoreRemoveAgent", &ChoreRemoveAgent},
    {"ChoreSetLength", &ChoreSetLength},
};

} // namespace chore_edit_rows

void RegisterChoreEditFunctions() { RegisterScriptBindingTable<chore_edit_rows::kRows>(eScriptGroupChores); }
