#pragma once
#include "engine/ChoreServices.h"

// What the chore folder provides to the folders below it: the frame's chore-instance step.
class ChoreFolderServices : public ChoreServices {
public:
    void UpdateChoreInstances() override;
    // Shutdown, reset and scene removal: no idle group or acting status survives them.
    void ResetPaletteClassMonitors() override;
    void SetUpStyleModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) override;
    bool OnStyleValueApplied(Agent* agent, PlaybackController* controller, AnimationValueInterfaceBase* value) override;
    void OnStyleControllerEnded(Agent* agent, PlaybackController* controller) override;
    Animation* CreateChoreAgentAnimation(const Handle<Chore>& chore, ObjOwner& owner, Agent* agent,
                                         const String& choreAgentName, PlaybackController* controller) override;
    void DeleteChoreAgentInstance(ObjOwner& owner) override;
};

// eMetaOpAddToChoreInst of Animation and Chore, unless one is there already.
// Idempotent; repeated where instances are made, since a registry shutdown rebuilds descriptions.
void InstallChoreInstOperations();

// Gives the descriptions of the types the folder owns (SetExternalTypeGetter), nothing else: the
// type half of InstallChoreFolder. Idempotent.
void InstallChoreFolderTypes();
// Installs the folder's services and types. Idempotent.
void InstallChoreFolder();
