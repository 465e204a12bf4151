/*
 * Connects animation playback to the layer below it. The methods of the service class pass each
 * call on to the playback controllers, the animation managers or the operation batches, and hold
 * no state of their own. Callers reach them through the AnimationServices base, on one instance
 * with static storage that is handed over by address. Installation puts the navigation camera
 * services in first, then the types, then the skeleton services; the type half can also run alone.
 */
#include "animation/AnimationWiring.h"

#include "animation/AnimatedValueRegistration.h"
#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/AnimationMixer.h"
#include "animation/AnimationNavCamProvider.h"
#include "animation/CompressedPhonemeKeys.h"
#include "animation/CompressedTracks.h"
#include "animation/CompressedVertexKeys.h"
#include "animation/ComputedValues.h"
#include "animation/HandleMixer.h"
#include "animation/HandleValues.h"
#include "scene/AnimationNavCamServices.h"
#include "animation/PlaybackController.h"
#include "animation/SkeletonPoseTypes.h"
#include "animation/SkeletonWiring.h"
#include "scene/Scene.h"

void AnimationFolderServices::ModifyControllerRefCount(PlaybackController* controller, int32_t delta) {
    // Only the count changes here: reaching zero destroys nothing at this point.
    controller->mRefCount += delta;
}

// Sleeping scripts wake when playback stops: at its end or by a kill.
CallbackList* AnimationFolderServices::GetControllerEndCallbacks(PlaybackController* controller) {
    return &controller->mStopCallbacks;
}

bool AnimationFolderServices::IsControllerTimeStopped(PlaybackController* controller) {
    // A controller without a scene counts as running. The test is for exactly 0, so a scene slowed
    // to 0.01 is not stopped.
    const Scene* scene = controller->GetScene();
    return scene && scene->GetTimeScale() == 0.0f;
}

void AnimationFolderServices::PurgeUnreferencedControllers() { PlaybackController::PurgeUnreferenced(); }

void AnimationFolderServices::UpdateControllers(float frameStep, float realStep) {
    PlaybackController::UpdateAll(frameStep, realStep);
}

void AnimationFolderServices::EndAllControllers() { PlaybackController::KillAll(); }

// After a resume every root's time has jumped (its scene's time scale changed).
void AnimationFolderServices::MarkControllerRootsRescaled() {
    LinkedList<PlaybackController, 0>& controllers = PlaybackController::GetList();
    for (PlaybackController* controller = controllers.GetFirst(); controller;
         controller = controllers.GetNext(controller)) {
        if (!controller->GetParent())
            controller->mFlags |= PlaybackController::eTimeJumped;
    }
}

// Unlike MarkControllerRootsRescaled, this flags parents and children alike, as long as their
// scene is the given one. A null scene matches the controllers that have none.
void AnimationFolderServices::MarkSceneControllersTimeJumped(const Scene* scene) {
    LinkedList<PlaybackController, 0>& controllers = PlaybackController::GetList();
    for (PlaybackController* controller = controllers.GetFirst(); controller;
         controller = controllers.GetNext(controller)) {
        if (controller->GetScene() == scene)
            controller->mFlags |= PlaybackController::eTimeJumped;
    }
}

void AnimationFolderServices::UpdateAnimationManagers(int32_t flags) { AnimationManager::UpdateAll(flags); }

void AnimationFolderServices::InstallAnimMixerOperations() { InstallAnimMixerOperationBatch(); }

void AnimationFolderServices::InstallComputedValueOperations() { InstallComputedValueOperationBatch(); }

void AnimationFolderServices::InstallHandleMixer(TypeDescription* handleDescription) {
    InstallAnimatedHandleMixer(handleDescription);
}

// The value classes, the animation resource, then the playback controller.
void AnimationFolderServices::RegisterAnimatedValueTypes() {
    ::RegisterAnimatedValueTypes();
    // Called for its effect: the first request builds the description, so the result can be
    // dropped.
    GetTypeDescription<Animation>();
    GetTypeDescription<PlaybackController>();
    RegisterSkeletonTypes();
}

namespace {
// Static storage, because Install receives the addresses and the services are used long after the
// installing function has returned.
AnimationFolderServices gAnimationServices;
AnimationNavCamProvider gNavCamServices;
} // namespace

void InstallAnimationFolderTypes() {
    AnimationServices::Install(&gAnimationServices); // RegisterAllTypes builds the value types through it
    InstallAnimatedHandleTypes();
    InstallCompressedTrackTypes();
    InstallPhonemeValueTypes();
    InstallVertexAnimationTypes();
    InstallSkeletonPoseTypes();
    InstallSkeletonTypes();
}

void InstallAnimationFolder() {
    AnimationNavCamServices::Install(&gNavCamServices);
    InstallAnimationFolderTypes();
    InstallSkeletonServices();
}
