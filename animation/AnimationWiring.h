#pragma once
#include "meta/AnimationServices.h"

// What animation playback provides to the folders below it: the playback controllers that scripts
// hold and the frame update that advances them. Tests derive from it to watch single entries.
class AnimationFolderServices : public AnimationServices {
public:
    void ModifyControllerRefCount(PlaybackController* controller, int32_t delta) override;
    CallbackList* GetControllerEndCallbacks(PlaybackController* controller) override;
    bool IsControllerTimeStopped(PlaybackController* controller) override;
    void PurgeUnreferencedControllers() override;
    void UpdateControllers(float frameStep, float realStep) override;
    void EndAllControllers() override;
    void MarkControllerRootsRescaled() override;
    void MarkSceneControllersTimeJumped(const Scene* scene) override;
    void UpdateAnimationManagers(int32_t flags) override;
    void InstallAnimMixerOperations() override;
    void InstallComputedValueOperations() override;
    void InstallHandleMixer(TypeDescription* handleDescription) override;
    void RegisterAnimatedValueTypes() override;
};

// The type half of InstallAnimationFolder: the descriptions of the types the folder owns
// (SetExternalTypeGetter) and AnimationServices, through which RegisterAllTypes builds the
// animation types and operations. Idempotent.
void InstallAnimationFolderTypes();
// Installs the folder's services and types. Idempotent.
void InstallAnimationFolder();
