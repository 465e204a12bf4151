// Binding group "animations": playing an animation resource on an agent under a new playback
// controller (once, looping, or waiting), reading or clearing an animation resource, and writing an
// empty animation file. An animation argument is a
// name (its extension becomes "anm"; the name only reaches the object cache) or the script object of
// an animation resource.
#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/PlaybackController.h"
#include "core/ConsoleGuards.h"
#include "meta/MetaStream.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "scene/Agent.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace {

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

// PlayAnimationLooping(agent, animation) -> the new controller at the default priority, looping
// from the start; nil for a missing agent or animation.
int PlayAnimationLooping(lua_State* L) {
    PlayRequest request;
    request.mpAgent = LuaGetAgentArg(L, 1);
    request.mhAnimation = LuaGetResourceHandleArg<Animation>(L, 2);
    lua_settop(L, 0);
    Ptr<PlaybackController> controller = Play(request);
    if (controller)
        controller->mFlags |= PlaybackController::eLooping;
    LuaPushController(L, controller.Get());
    return 1;
}

// AnimationGetName(animation) -> its name as a Symbol object; nil without an animation object.
int AnimationGetName(lua_State* L) {
    const Handle<Animation> animation = LuaGetResourceHandleArg<Animation>(L, 1);
    lua_settop(L, 0);
    if (Animation* object = animation.Get())
        LuaPushSymbol(L, object->mName);
    else
        lua_pushnil(L);
    return 1;
}

// AnimationGetLength(animation) -> seconds; 0 without an animation object.
int AnimationGetLength(lua_State* L) {
    const Handle<Animation> animation = LuaGetResourceHandleArg<Animation>(L, 1);
    lua_settop(L, 0);
    Animation* object = animation.Get();
    lua_pushnumber(L, object ? object->mLength : 0.0f);
    return 1;
}

// AnimationClear(animation) -> true once every animated value is gone from the loaded resource
// (until it is unloaded); false without an animation object.
int AnimationClear(lua_State* L) {
    const Handle<Animation> animation = LuaGetResourceHandleArg<Animation>(L, 1);
    lua_settop(L, 0);
    Animation* object = animation.Get();
    if (object)
        object->ClearValues();
    lua_pushboolean(L, object != nullptr);
    return 1;
}

// AnimationCreate(name) -> false when the folder it would write in already holds a file of the name;
// true otherwise. The extension becomes "anm". A bare name goes to the home location's
// "Animations" folder (made when missing); a folder part must be a search-list folder's path, since
// scripts never make or reach folders of their own: another one, or a file part that is empty or
// holds wildcards, writes nothing (true, as for a stream that does not open).
int AnimationCreate(lua_State* L) {
    String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    name.SetExtension("anm");
    const char* text = name.c_str();
    const char* cut = nullptr;
    for (const char* at = text; *at; ++at) {
        if (*at == '/' || *at == '\\')
            cut = at;
    }
    const String folderPart = cut ? String(text, size_t(cut - text)) : String();
    const String filePart = cut ? String(cut + 1) : name;
    FileSysBase* fileSystem = FileSysBase::Get();
    FileSys_Directory* folder = nullptr;
    if (fileSystem && !cut) {
        String home = fileSystem->GetLocationPath(FileSysBase::kLocationHome);
        if (!home.empty()) {
            if (!home.EndsWith("/") && !home.EndsWith("\\"))
                home += "/";
            folder = fileSystem->GetOrCreateDirectory(home + "Animations");
        }
    } else if (fileSystem) {
        folder = fileSystem->FindDirectoryForPath(folderPart);
        if (!folder)
            folder = fileSystem->FindDirectoryForPath(folderPart + "/");
    }
    const bool usable = folder && filePart != String(".anm") && !filePart.Contains("*") && !filePart.Contains("?");
    if (usable && (folder->HasResource(filePart) || !folder->FindFirstFile(filePart).empty())) {
        lua_pushboolean(L, false);
        return 1;
    }
    if (usable) {
        String path = folder->GetPath();
        if (!path.EndsWith("/") && !path.EndsWith("\\"))
            path += "/";
        path += filePart;
        Animation animation;
        animation.mName = Symbol(filePart.c_str());
        MetaStream stream;
        if (stream.Open(path, MetaStream::eModeWrite)) {
            Animation::MetaSerialize(&animation, animation.GetTypeDescription(), nullptr, &stream);
            stream.Close();
        }
    }
    lua_pushboolean(L, true);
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

namespace animation_rows {

constexpr ScriptBindingRow kRows[] = {
    {"PlayAnimationAndWait", &PlayAnimationAndWait},
    {"PlayAnimation", &PlayAnimation},
    {"PlayAnimationLooping", &PlayAnimationLooping},
    {"AnimationCreate", &AnimationCreate},
    {"AnimationGetName", &AnimationGetName},
    {"AnimationGetLength", &AnimationGetLength},
    {"AnimationClear", &AnimationClear},
};

} // namespace animation_rows

void RegisterAnimationFunctions() { RegisterScriptBindingTable<animation_rows::kRows>(eScriptGroupAnimations); }
