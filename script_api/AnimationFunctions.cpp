// Binding group "animations": playing an animation resource on an agent under a new playback
// controller (the rows built so far: PlayAnimationAndWait, PlayAnimation). An animation argument is a
// name (its extension becomes "anm"; the name only reaches the object cache) or the script object of
// an animation resource.
#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/PlaybackController.h"
#include "core/ConsoleGuards.h"
#include "scene/Agent.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"

namespace {

ScriptFunctionNode sPlayAnimationAndWait;
ScriptFunctionNode sPlayAnimation;

// Every target of the agent: skeleton, mover, mesh, property keys and the rest.
constexpr uint32_t kAllTargetsMask = 255;

struct PlayRequest {
    Agent* mpAgent = nullptr;
    Handle<Animation> mhAnimation;
    int32_t mPriority = 0;
    bool mbSetLooping = false; // PlayAnimation sets or clears the looping bit; the wait leaves it
    bool mbLooping = false;
};

// Starts the animation on the agent under a new controller, counted for the caller; null (nothing
// started) without agent or animation object. The manager has the controller lock the animation's
// record while it plays.
Ptr<PlaybackController> Play(const PlayRequest& request) {
    Animation* animation = request.mhAnimation.Get();
    if (!request.mpAgent || !animation)
        return Ptr<PlaybackController>();
    AnimationManager* manager = AnimationManager::GetForAgent(request.mpAgent, true);
    if (!manager)
        return Ptr<PlaybackController>();
    Ptr<PlaybackController> controller(new PlaybackController());
    if (!controller)
        return controller;
    controller->SetLength(animation->mLength);
    controller->SetPriority(request.mPriority);
    if (request.mbSetLooping) {
        if (request.mbLooping)
            controller->mFlags |= PlaybackController::eLooping;
        else
            controller->mFlags &= ~uint32_t(PlaybackController::eLooping);
    }
    manager->ApplyAnimation(controller.Get(), animation, kAllTargetsMask);
    controller->SetName(animation->mName);
    controller->Play();
    return controller;
}

// PlayAnimation(agent, animation[, priority[, loop]]) -> the new controller; nil for a missing agent
// or animation. The priority is read with three or more arguments, loop with four (0 is true).
int PlayAnimation(lua_State* L) {
    const int32_t count = lua_gettop(L);
    PlayRequest request;
    request.mpAgent = LuaGetAgentArg(L, 1);
    request.mhAnimation = LuaGetResourceHandleArg<Animation>(L, 2);
    if (count >= 3)
        request.mPriority = LuaToInt(L, 3);
    request.mbSetLooping = true;
    request.mbLooping = count >= 4 && lua_toboolean(L, 4) != 0;
    lua_settop(L, 0);
    Ptr<PlaybackController> controller = Play(request);
    // The agent's manager holds the controller until it ends; this count goes with the return.
    LuaPushController(L, controller.Get());
    return 1;
}

// PlayAnimationAndWait(agent, animation[, priority]) -> nothing once the controller is done; nil at
// once for a missing agent or animation. The priority is read with exactly three arguments. Outside
// a script thread the animation plays and the call returns at once.
int PlayAnimationAndWait(lua_State* L) {
    const int32_t count = lua_gettop(L);
    PlayRequest request;
    request.mpAgent = LuaGetAgentArg(L, 1);
    request.mhAnimation = LuaGetResourceHandleArg<Animation>(L, 2);
    if (count == 3)
        request.mPriority = LuaToInt(L, 3);
    lua_settop(L, 0);
    Ptr<PlaybackController> controller = Play(request);
    if (!controller) {
        lua_pushnil(L);
        return 1;
    }
    return LuaSleepUntilControllerDone(L, controller.Get(), "PlayAnimationAndWait");
}

} // namespace

void RegisterAnimationFunctions() {
    RegisterScriptFunction(sPlayAnimationAndWait, eScriptGroupAnimations, &PlayAnimationAndWait,
                           "PlayAnimationAndWait");
    RegisterScriptFunction(sPlayAnimation, eScriptGroupAnimations, &PlayAnimation, "PlayAnimation");
}
