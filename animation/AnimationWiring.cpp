#include "animation/AnimationWiring.h"

#include "animation/AnimationManager.h"
#include "animation/AnimationNavCamServices.h"
#include "animation/NavCamAnimationServices.h"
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

void AnimationFolderServices::UpdateAnimationManagers(int32_t flags) { AnimationManager::UpdateAll(flags); }

namespace {
AnimationFolderServices gAnimationServices;
AnimationNavCamServices gNavCamServices;
} // namespace

void InstallAnimationFolder() {
    AnimationServices::Install(&gAnimationServices);
    NavCamAnimationServices::Install(&gNavCamServices);
}
