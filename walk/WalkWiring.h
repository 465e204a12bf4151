#pragma once
#include "animation/WalkMoverServices.h"
#include "chore/WalkAnimatorServices.h"
#include "engine/WalkServices.h"
#include "scene/WalkAgentServices.h"

// What walking provides to the folders below it: the frame's mover and walk-animator updates, the
// agent's mover as a target of the animation manager, the walk modules' set-ups and the hidden
// state for agents, and the walk animator's motion reference for chores.
class WalkFolderServices : public WalkServices {
public:
    void UpdateMovers(float frameStep) override;
    void UpdateWalkAnimators(float frameStep) override;
};

class WalkMoverProvider : public WalkMoverServices {
public:
    bool AttachMover(Agent* agent, PlaybackController* controller) override;
    void AddMoverValue(Agent* agent, PlaybackController* controller, AnimationValueInterfaceBase* value) override;
    void UpdateMover(Agent* agent) override;
};

class WalkAgentProvider : public WalkAgentServices {
public:
    void SetUpPathToModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) override;
    void SetUpFootStepsModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) override;
    void SetUpWalkAnimatorModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) override;
    void StopAllPhysicsMoves() override;
    void OnAgentHiddenChanged(Agent* agent, bool hidden) override;
};

class WalkAnimatorProvider : public WalkAnimatorServices {
public:
    void ResetMotionReference(Agent* agent) override;
    void SuspendForFrame(Agent* agent) override;
};

// Installs the folder's services and types. Idempotent.
void InstallWalkFolder();
// The type half of InstallWalkFolder: the description of "WalkBoxes". Idempotent.
void InstallWalkFolderTypes();
