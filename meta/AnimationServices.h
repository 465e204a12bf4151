#pragma once
#include "core/ServiceGroup.h"

#include <cstdint>

class CallbackList;
class PlaybackController;
class Scene;
class TypeDescription;

// What the lower folders ask of animation playback: the operations it adds to the value types at
// type registration, the playback controllers that scripts hold, and the per-frame updates.
// Least behaviour: no operations, no controllers, updates that do nothing. Main thread only.
class AnimationServices : public ServiceGroup<AnimationServices> {
public:
    static constexpr const char* kGroupName = "AnimationServices";
    static constexpr const char* kProvider = "animation";

    // --- Type registration (RegisterAllTypes) ---
    // The create-animation-mixer operation on the value types.
    virtual void InstallAnimMixerOperations() {}
    // The create-computed-value operation on the value types.
    virtual void InstallComputedValueOperations() {}
    // The create-animation-mixer operation on one animatable handle description.
    virtual void InstallHandleMixer(TypeDescription* handleDescription) {}
    // The descriptions of the animated value classes (keyed, compressed and constant tracks of each
    // value type); the last step of RegisterAllTypes.
    virtual void RegisterAnimatedValueTypes() {}

    // --- Playback controllers held by scripts ---
    // Holders raise and lower "mRefCount".
    virtual void ModifyControllerRefCount(PlaybackController* controller, int32_t delta) {}
    // The list called when the controller's playback stops or reaches its end; null for none.
    virtual CallbackList* GetControllerEndCallbacks(PlaybackController* controller) { return nullptr; }
    // Whether the controller's scene runs at a time scale of 0.
    virtual bool IsControllerTimeStopped(PlaybackController* controller) { return false; }
    // Deletes the controllers that nothing references.
    virtual void PurgeUnreferencedControllers() {}

    // --- The frame ---
    // Every controller advances (ignoring-scale ones by the real step); unreferenced ones go.
    virtual void UpdateControllers(float frameStep, float realStep) {}
    virtual void EndAllControllers() {}
    // A resume marks the root of every controller (its scene's time scale changed).
    virtual void MarkControllerRootsRescaled() {}
    // The scene's time scale changed: its controllers' times jump.
    virtual void MarkSceneControllersTimeJumped(const Scene* scene) {}
    virtual void UpdateAnimationManagers(int32_t flags) {}
};
