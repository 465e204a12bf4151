#pragma once
#include "animation/AnimationTargetServices.h"
#include "engine/WalkServices.h"

// What walking provides to the folders below it: the frame's mover update, and the agent's mover as
// a target of the animation manager.
class WalkFolderServices : public WalkServices {
public:
    void UpdateMovers(float frameStep) override;
};

class WalkMoverServices : public AnimationMoverServices {
public:
    bool AttachMover(Agent* agent, PlaybackController* controller) override;
    void AddMoverValue(Agent* agent, PlaybackController* controller, AnimationValueInterfaceBase* value) override;
    void UpdateMover(Agent* agent) override;
};

// Installs the folder's services. Idempotent.
void InstallWalkFolder();
