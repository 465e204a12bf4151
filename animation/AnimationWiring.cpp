#include "animation/AnimationWiring.h"

#include "animation/PlaybackController.h"
#include "meta/AnimationServices.h"

namespace {

class AnimationFolderServices final : public AnimationServices {
public:
    void ModifyControllerRefCount(PlaybackController* controller, int32_t delta) override {
        controller->mRefCount += delta;
    }
    CallbackList* GetControllerEndCallbacks(PlaybackController* controller) override {
        return &controller->GetEndCallbacks();
    }
    void PurgeUnreferencedControllers() override { PlaybackController::PurgeUnreferenced(); }
    void UpdateControllers(float frameStep, float realStep) override {
        PlaybackController::UpdateAll(frameStep, realStep);
    }
    void EndAllControllers() override { PlaybackController::EndAll(); }
};

AnimationFolderServices gAnimationServices;

} // namespace

void InstallAnimationFolder() { AnimationServices::Install(&gAnimationServices); }
