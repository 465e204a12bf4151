// The walk animator's looping animations beside the walk (idle, face idle, eyes, talking idle),
// its companion agents (eye look-at target, shadow), the look-at node and the animation set.
#include "walk/WalkAnimator.h"

#include "animation/AnimationManager.h"
#include "animation/SkeletonInstance.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "core/ConsoleGuards.h"
#include "core/Map.h"
#include "core/RandomSource.h"
#include "engine/GameEngine.h"
#include "meta/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"

namespace {

// The single-precision width of the face and eye time-scale range (1.15 − 0.85).
constexpr float kFaceScaleBase = 0.85f;
constexpr float kFaceScaleWidth = 0.29999995f;
constexpr float kDefaultTalkTransition = 0.1f;

const Symbol kTalkingKey("Talking");
const Symbol kTalkingIdleKey("Talking Idle");
const Symbol kTalkTransitionKey("Talking Idle Transition Time");
const Symbol kEyeLookAtPositionKey("Eye Look-At Position");
const Symbol kShadowOffsetKey("Shadow Offset");
const Symbol kLookAtNodeNameKey("Look-at Target Node Name");

// Selects where SetIdleSlot takes speed and start time from: eIdle follows the animator's
// mIdleForceStart and mIdleScaleRange, while eRandomised ignores both and always draws.
enum class IdleTiming { eIdle, eRandomised };

// Bundles references to one slot and its controller inside the animator, so SetIdleSlot writes
// straight into the object. The two priorities are separate because a chore instance gets its own,
// which may differ from the controller's.
struct Slot {
    AnimOrChore& mSlot;
    Ptr<PlaybackController>& mController;
    int32_t mControllerPriority;
    int32_t mChorePriority;
    IdleTiming mTiming;
};

void KillAndRelease(Ptr<PlaybackController>& controller) {
    // An empty controller is fine here, so callers need not test first.
    if (PlaybackController* held = controller.Get())
        held->Kill();
    controller = nullptr;
}

// A looping controller for the slot's resource.
Ptr<PlaybackController> MakeLoopingController(const AnimOrChore& slot, int32_t priority) {
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetPriority(priority);
    controller->mFlags |= PlaybackController::eLooping;
    // The length has to be in place before a start time is drawn, since the draw is multiplied by
    // GetLength().
    controller->SetLength(slot.GetLength());
    return controller;
}

// Time scale 0.85 to 1.15 and a random start, from two draws.
void RandomiseStart(PlaybackController* controller) {
    // With r1 = 0.5, r2 = 0.25 and a length of 4 s, the scale is about 1.0 and playback starts at
    // 1 s.
    const float r1 = RandomSource::Draw();
    const float r2 = RandomSource::Draw();
    controller->SetTimeScale(kFaceScaleBase + r1 * kFaceScaleWidth);
    controller->SetTime(r2 * controller->GetLength());
}

// An animation goes to every target of the agent; a chore plays with "default" bound to the agent.
void ApplySlot(Agent* agent, const AnimOrChore& slot, PlaybackController* controller, int32_t chorePriority) {
    // An animation takes precedence; the chore is looked at only when the slot has none.
    if (Animation* animation = slot.GetAnimation()) {
        if (AnimationManager* manager = AnimationManager::GetForAgent(agent, true))
            manager->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
        return;
    }
    Chore* chore = GetTypedHandleObject(slot.mhChore);
    if (!chore)
        return;
    Map<String, String> remap;
    remap[String("default")] = agent->GetName();
    chore->CreateInstance(chorePriority, &remap, controller);
}

void NameAndPlay(PlaybackController* controller, const AnimOrChore& slot) {
    controller->SetName(Symbol(slot.GetName().c_str()));
    controller->Play();
}

float TalkTransitionTime() {
    // Passed in as the starting value, so 0.1 s is also the answer when there is no preferences
    // set.
    float time = kDefaultTalkTransition;
    if (PropertySet* prefs = GameEngine::GetPreferencesSet())
        prefs->GetKeyValue(kTalkTransitionKey, time);
    return time;
}

// A companion agent named `name` in the agent's scene from the set, at `offset` in the agent's
// node; nothing when an agent of that name exists.
Agent* MakeCompanion(Agent* agent, const String& name, const Handle<PropertySet>& set, const Vector3& offset) {
    // Null therefore also means "already there": a companion that exists keeps its properties and
    // offset, and a later change of the key does not touch it.
    if (Agent::FindAgent(Symbol(name.c_str())))
        return nullptr;
    Agent* companion = CreateAgentInScene(agent->GetScene(), name, set, offset, Quaternion(), false);
    if (companion && companion->GetNode() && agent->GetNode())
        companion->GetNode()->AttachTo(agent->GetNode(), false);
    return companion;
}

} // namespace

// ---- Idle slots ----

namespace {

void SetIdleSlot(WalkAnimator& animator, const Slot& slot, const AnimOrChore& value) {
    if (slot.mController) {
        // The same resource keeps playing without a restart, but only while a controller exists.
        // After a clear the same value passes through and starts afresh.
        if (value.IsSameResource(slot.mSlot))
            return;
        KillAndRelease(slot.mController);
    }
    // Emptied before the checks below, so a hidden agent or a value that does not load leaves
    // neither a slot nor a controller behind.
    slot.mSlot.Clear();
    Agent* agent = animator.GetAgent();
    if (!agent || agent->IsHidden())
        return;
    if (!value.IsValid()) {
        const String name = value.GetName();
        // An empty name simply means no idle is wanted and stays silent; only a named resource
        // that is not valid is reported.
        if (!name.empty())
            ConsoleReport(kConsoleLevelError, nullptr, "walk animator \"%s\": idle \"%s\" does not load",
                          agent->GetName().c_str(), name.c_str());
        return;
    }
    slot.mSlot = value;
    // The lock is taken on the slot's own copy, and everything below works from that copy rather
    // than from the caller's value.
    slot.mSlot.Lock();
    slot.mController = MakeLoopingController(slot.mSlot, slot.mControllerPriority);
    PlaybackController* controller = slot.mController.Get();
    if (slot.mTiming == IdleTiming::eRandomised) {
        // A force start of 0 or more overrides the range, and equal bounds, such as the starting 0
        // to 0, count as no range. With force start -1, range 0.9 to 1.1, r1 = 0.25, r2 = 0.5 and
        // a length of 6 s, the scale is 0.95 and the start 3 s.
        RandomiseStart(controller);
    } else if (animator.mIdleForceStart < 0.0f && animator.mIdleScaleRange.min != animator.mIdleScaleRange.max) {
        const float r1 = RandomSource::Draw();
        const float r2 = RandomSource::Draw();
        const TRange<float>& range = animator.mIdleScaleRange;
        controller->SetTimeScale(range.min + r1 * (range.max - range.min));
        controller->SetTime(r2 * controller->GetLength());
    } else {
        controller->SetTimeScale(1.0f);
        // A force start of 2 begins at 2 s; a negative one begins at 0.
        controller->SetTime(animator.mIdleForceStart >= 0.0f ? animator.mIdleForceStart : 0.0f);
    }
    ApplySlot(agent, slot.mSlot, controller, slot.mChorePriority);
    NameAndPlay(controller, slot.mSlot);
}

} // namespace

// The force start and scale range are read when the idle starts, so changing them later affects
// only the next start.
void WalkAnimator::SetIdleAnimation(const AnimOrChore& value) {
    SetIdleSlot(*this, Slot{mIdleSlot, mpIdleController, kIdlePriority, kIdlePriority, IdleTiming::eIdle}, value);
}

void WalkAnimator::SetIdleFaceAnimation(const AnimOrChore& value) {
    // Only the chore priority depends on the bit: the controller is at -1001 either way, while
    // chores drop back to -1000 without it.
    const int32_t chorePriority = (GetUseCurrentPrioritiesBits() & 0x1u) ? kIdleFacePriority : kIdlePriority;
    SetIdleSlot(*this,
                Slot{mIdleFaceSlot, mpFaceIdleController, kIdleFacePriority, chorePriority, IdleTiming::eRandomised},
                value);
}

void WalkAnimator::SetEyesAnimation(const AnimOrChore& value) {
    // The reverse of the face idle: chores always get the eye priority and the bit decides the
    // controller's. Both are read now, so a later switch of priorities leaves a playing controller
    // as it is.
    const int32_t priority = (GetUseCurrentPrioritiesBits() & 0x2u) ? GetEyePriority() : kIdlePriority;
    SetIdleSlot(*this, Slot{mEyesSlot, mpEyeController, priority, GetEyePriority(), IdleTiming::eRandomised}, value);
}

// ---- Talking ----

void WalkAnimator::StartTalkingIdle(const AnimOrChore& value) {
    // The value must not be mTalkingIdleSlot itself, as it would be emptied before being copied.
    mTalkingIdleSlot.Clear();
    Agent* agent = mpAgent.Get();
    if (!agent || !value.IsValid()) {
        // The old controller is let go without Kill, here and below; a caller that wants to fade
        // it must hold its own reference.
        mpTalkController = nullptr;
        return;
    }
    mTalkingIdleSlot = value;
    mTalkingIdleSlot.Lock();
    mpTalkController = MakeLoopingController(mTalkingIdleSlot, kTalkingIdlePriority);
    PlaybackController* controller = mpTalkController.Get();
    // Starts without any influence; the caller brings it in, by cross-fade in SetTalkingIdle or by
    // fade-in in SetTalking.
    controller->SetContribution(0.0f);
    RandomiseStart(controller);
    ApplySlot(agent, mTalkingIdleSlot, controller, kTalkingIdlePriority);
    NameAndPlay(controller, mTalkingIdleSlot);
}

void WalkAnimator::SetTalkingIdle(const AnimOrChore& value) {
    Agent* agent = mpAgent.Get();
    PropertySet* set = agent ? agent->GetProps() : nullptr;
    bool talking = false;
    // While not talking nothing is stored, because SetTalking reads the idle from the agent's set
    // when talk begins.
    if (!set || !set->GetKeyValue(kTalkingKey, talking) || !talking)
        return;
    if (mpTalkController && value.IsSameResource(mTalkingIdleSlot))
        return;
    // Keeps the outgoing controller reachable, since StartTalkingIdle overwrites the member.
    Ptr<PlaybackController> old = mpTalkController;
    StartTalkingIdle(value);
    PlaybackController* fresh = mpTalkController.Get();
    // The old one is null when no talking idle was playing, the fresh one when the value did not
    // load.
    PlaybackController::CrossFade(old.Get(), fresh, 0, TalkTransitionTime(), 1.0f);
}

void WalkAnimator::SetTalking(bool value) {
    // The controller's presence is the talking state, so a repeated true does not restart the idle
    // and a repeated false does nothing.
    if (value && !mpTalkController) {
        Agent* agent = mpAgent.Get();
        PropertySet* set = agent ? agent->GetProps() : nullptr;
        AnimOrChore idle;
        if (set)
            set->GetKeyValue(kTalkingIdleKey, idle);
        StartTalkingIdle(idle);
        if (PlaybackController* controller = mpTalkController.Get()) {
            // StartTalkingIdle left the contribution at 0, so it is raised before the fade. An
            // idle that did not load has no controller and skips both.
            controller->SetContribution(1.0f);
            controller->FadeIn(0, TalkTransitionTime());
        }
    } else if (!value && mpTalkController) {
        // Faded rather than killed, so the idle does not cut off. The slot is not cleared here and
        // keeps its lock until the next StartTalkingIdle.
        mpTalkController->FadeOut(0, TalkTransitionTime());
        mpTalkController = nullptr;
    }
}

// ---- Companions ----

void WalkAnimator::SetEyeLookAtProperties(Handle<PropertySet> value) {
    Agent* agent = mpAgent.Get();
    if (!agent || !value.Get())
        return;
    String name("obj_lookAt");
    name += agent->GetName();
    Vector3 position;
    // The position comes from the agent's own set, not from the companion's, and counts only when
    // the companion is created.
    if (PropertySet* set = agent->GetProps())
        set->GetKeyValue(kEyeLookAtPositionKey, position);
    MakeCompanion(agent, name, value, position);
}

void WalkAnimator::SetShadowProperties(Handle<PropertySet> value) {
    Agent* agent = mpAgent.Get();
    PropertySet* shadowSet = value.Get();
    if (!agent || !shadowSet)
        return;
    String name = agent->GetName();
    // FindShadowAgent looks the shadow up by this suffix, so the two must stay alike.
    name += "_shadow";
    Vector3 offset{0.0f, 0.001f, 0.0f};
    // Unlike the eye position, the offset is read from the shadow's set.
    shadowSet->GetKeyValue(kShadowOffsetKey, offset);
    Agent* shadow = MakeCompanion(agent, name, value, offset);
    if (!shadow)
        return;
    PropertySet* runtime = agent->GetRuntimeProperties().Get();
    PropertySet* shadowRuntime = shadow->GetRuntimeProperties().Get();
    bool visible = true;
    // Copies the agent's visibility once, onto a newly made shadow; nothing is written when the
    // agent's runtime set lacks the key.
    if (runtime && shadowRuntime && runtime->GetKeyValue(Agent::kVisibleKey, visible))
        shadowRuntime->SetKeyValue(Agent::kVisibleKey, visible);
}

void WalkAnimator::SetLookAtTargetPosition(const Vector3& value) {
    Agent* agent = mpAgent.Get();
    Node* agentNode = agent ? agent->GetNode() : nullptr;
    SkeletonInstance* skeleton = agentNode ? agentNode->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr;
    if (!skeleton)
        return;
    String nodeName("LookHere");
    if (PropertySet* set = agent->GetProps())
        set->GetKeyValue(kLookAtNodeNameKey, nodeName);
    skeleton->PrepareNodes();
    if (SklNodeData* node = skeleton->GetAddedNode(Symbol(nodeName.c_str()), true)) {
        // Written as the local translation of a node attached to the agent's node, so the value is
        // in the agent's space, not the world's.
        node->mLocalXform.mTrans = value;
        node->Invalidate();
        node->AttachTo(agentNode, false);
    }
    // Repeated because the node may have been added, moved or re-attached since the first call.
    skeleton->PrepareNodes();
}

void WalkAnimator::SetAnimationSet(const Set<String>& value) {
    AnimationManager* manager = AnimationManager::GetForAgent(mpAgent.Get(), true);
    // The address test avoids assigning the manager's set to itself.
    if (manager && &manager->mAnimationSet != &value)
        manager->mAnimationSet = value;
}
