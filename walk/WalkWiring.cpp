#include "walk/WalkWiring.h"

#include "walk/Mover.h"

void WalkFolderServices::UpdateMovers(float frameStep) { Mover::UpdateAll(frameStep); }

bool WalkMoverServices::AttachMover(Agent* agent, PlaybackController* controller) {
    Mover* mover = Mover::GetForAgent(agent, true);
    if (!mover)
        return false;
    mover->SetAgent(agent);
    mover->AddController(controller);
    return true;
}

void WalkMoverServices::AddMoverValue(Agent* agent, PlaybackController* controller,
                                      AnimationValueInterfaceBase* value) {
    if (Mover* mover = Mover::GetForAgent(agent, false))
        mover->AddValue(controller, value);
}

void WalkMoverServices::UpdateMover(Agent* agent) {
    if (Mover* mover = Mover::GetForAgent(agent, false))
        mover->Update(0.0f);
}

namespace {
WalkFolderServices gWalkServices;
WalkMoverServices gMoverServices;
} // namespace

void InstallWalkFolder() {
    WalkServices::Install(&gWalkServices);
    AnimationMoverServices::Install(&gMoverServices);
}
