#include "animation/AnimationWiring.h"

#include "animation/PlaybackController.h"

void AnimationFolderServices::ModifyControllerRefCount(PlaybackController* controller, int32_t delta) {
    controller->mRefCount += delta;
}

CallbackList* AnimationFolderServices::GetControllerEndCallbacks(PlaybackController* controller) {
    return &controller->GetEndCallbacks();
}

void AnimationFolderServices::PurgeUnreferencedControllers() { PlaybackController::PurgeUnreferenced(); }

void AnimationFolderServices::UpdateControllers(float frameStep, float realStep) {
    PlaybackController::UpdateAll(frameStep, realStep);
}

void AnimationFolderServices::EndAllControllers() { PlaybackController::EndAll(); }

namespace {
AnimationFolderServices gAnimationServices;
} // namespace

void InstallAnimationFolder() { AnimationServices::Install(&gAnimationServices); }
