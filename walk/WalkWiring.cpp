#include "walk/WalkWiring.h"

#include "walk/FootSteps.h"
#include "walk/Mover.h"
#include "walk/PathTo.h"
#include "walk/Physics.h"
#include "walk/WalkAnimator.h"
#include "walk/WalkBoxes.h"

void WalkFolderServices::UpdateMovers(float frameStep) { Mover::UpdateAll(frameStep); }

void WalkFolderServices::UpdateWalkAnimators(float frameStep) { WalkAnimator::UpdateAll(frameStep); }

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

void WalkAgentServices::SetUpPathToModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    PathTo::AttachToAgent(agent, moduleTemplate);
}

void WalkAgentServices::SetUpFootStepsModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    FootSteps::SetupAgent(agent, moduleTemplate);
}

void WalkAgentServices::StopAllPhysicsMoves() { Physics::StopAllMovingAgents(false); }

void WalkAgentServices::SetUpWalkAnimatorModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    WalkAnimator::SetupAgent(agent, moduleTemplate);
}

void WalkAgentServices::OnAgentHiddenChanged(Agent* agent, bool hidden) {
    if (WalkAnimator* walkAnimator = WalkAnimator::GetForAgent(agent))
        walkAnimator->OnAgentHiddenChanged(hidden);
}

void WalkChoreServices::ResetMotionReference(Agent* agent) {
    if (WalkAnimator* walkAnimator = WalkAnimator::GetForAgent(agent))
        walkAnimator->ResetMotionReference();
}

void WalkChoreServices::SuspendForFrame(Agent* agent) {
    if (WalkAnimator* walkAnimator = WalkAnimator::GetForAgent(agent))
        walkAnimator->SuspendForFrame();
}

namespace {
WalkFolderServices gWalkServices;
WalkMoverServices gMoverServices;
WalkAgentServices gAgentServices;
WalkChoreServices gChoreServices;
} // namespace

void InstallWalkFolder() {
    WalkServices::Install(&gWalkServices);
    AnimationMoverServices::Install(&gMoverServices);
    AgentWalkServices::Install(&gAgentServices);
    ChoreWalkServices::Install(&gChoreServices);
    InstallWalkFolderTypes();
}

void InstallWalkFolderTypes() { InstallWalkBoxesTypes(); }
