/*
 * Routes calls made through four service interfaces to the walk classes that do the work.
 * InstallWalkFolder registers one object per interface; a call then lands in a forwarder here,
 * which either calls a static function of the walk class or first looks up the agent's own
 * instance. The forwarders keep no state themselves.
 */
#include "walk/WalkWiring.h"

#include "walk/FootSteps.h"
#include "walk/Mover.h"
#include "walk/PathTo.h"
#include "walk/Physics.h"
#include "walk/WalkAnimator.h"
#include "walk/WalkBoxes.h"

void WalkFolderServices::UpdateMovers(float frameStep) { Mover::UpdateAll(frameStep); }

void WalkFolderServices::UpdateWalkAnimators(float frameStep) { WalkAnimator::UpdateAll(frameStep); }

// Returns false when no mover comes back, and the controller is then not added to anything. This
// is the one lookup that passes true; the other two pass false.
bool WalkMoverProvider::AttachMover(Agent* agent, PlaybackController* controller) {
    Mover* mover = Mover::GetForAgent(agent, true);
    if (!mover)
        return false;
    mover->SetAgent(agent);
    mover->AddController(controller);
    return true;
}

void WalkMoverProvider::AddMoverValue(Agent* agent, PlaybackController* controller,
                                      AnimationValueInterfaceBase* value) {
    // Without a mover the value is dropped silently: it is neither stored nor released here.
    if (Mover* mover = Mover::GetForAgent(agent, false))
        mover->AddValue(controller, value);
}

void WalkMoverProvider::UpdateMover(Agent* agent) {
    // A zero step updates this one mover with no time elapsed, unlike UpdateMovers, which passes
    // on the frame's step.
    if (Mover* mover = Mover::GetForAgent(agent, false))
        mover->Update(0.0f);
}

void WalkAgentProvider::SetUpPathToModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    PathTo::AttachToAgent(agent, moduleTemplate);
}

void WalkAgentProvider::SetUpFootStepsModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    FootSteps::SetupAgent(agent, moduleTemplate);
}

void WalkAgentProvider::StopAllPhysicsMoves() { Physics::StopAllMovingAgents(false); }

void WalkAgentProvider::SetUpWalkAnimatorModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    WalkAnimator::SetupAgent(agent, moduleTemplate);
}

void WalkAgentProvider::OnAgentHiddenChanged(Agent* agent, bool hidden) {
    // Agents without a walk animator ignore the change.
    if (WalkAnimator* walkAnimator = WalkAnimator::GetForAgent(agent))
        walkAnimator->OnAgentHiddenChanged(hidden);
}

void WalkAnimatorProvider::ResetMotionReference(Agent* agent) {
    if (WalkAnimator* walkAnimator = WalkAnimator::GetForAgent(agent))
        walkAnimator->ResetMotionReference();
}

void WalkAnimatorProvider::SuspendForFrame(Agent* agent) {
    if (WalkAnimator* walkAnimator = WalkAnimator::GetForAgent(agent))
        walkAnimator->SuspendForFrame();
}

namespace {
// Static storage keeps the addresses handed to Install valid after InstallWalkFolder returns.
WalkFolderServices gWalkServices;
WalkMoverProvider gMoverServices;
WalkAgentProvider gAgentServices;
WalkAnimatorProvider gChoreServices;
} // namespace

void InstallWalkFolder() {
    WalkServices::Install(&gWalkServices);
    WalkMoverServices::Install(&gMoverServices);
    WalkAgentServices::Install(&gAgentServices);
    WalkAnimatorServices::Install(&gChoreServices);
    InstallWalkFolderTypes();
}

// Callable alone, to get the types without installing any service.
void InstallWalkFolderTypes() { InstallWalkBoxesTypes(); }
