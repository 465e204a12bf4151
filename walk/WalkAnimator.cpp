/*
 * Plays an agent's walking animation in step with the ground its node covers. SetAgent binds the
 * property keys to setters, and SetForwardAnimation turns an animation or chore into a controller,
 * a forward animation and, where present, its motion value, then tells the listeners. Once a frame
 * UpdateAll has each listed animator measure its node's velocity and either advance and fade in
 * the forward controller or fade it out. Other code places the node; this code reads its movement.
 * The priorities are shared by the whole program and are read when a controller is made.
 */
#include "walk/WalkAnimator.h"

#include "animation/AnimationManager.h"
#include "animation/AnimationMixer.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "core/ConsoleGuards.h"
#include "core/FrameClock.h"
#include "core/Map.h"
#include "meta/ComputedValue.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/MemberDescription.h"
#include "meta/PropertyKeyBinding.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "walk/WalkBoxes.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// In both pairs the eye priority is one above the walk priority.
constexpr int32_t kWalkPriority = -599;
constexpr int32_t kEyePriority = -598;
constexpr int32_t kWalkPriorityVer2 = -549;
constexpr int32_t kEyePriorityVer2 = -548;

int32_t gWalkPriority = kWalkPriority;
int32_t gEyePriority = kEyePriority;
uint32_t gUseCurrentPriorities = 0;

LinkedList<WalkAnimator, 0> sWalkAnimators;

// A node moving slower than this (units per second in the agent's axes) stands still.
constexpr float kMovingSpeed = 0.0001f;

const Symbol kRelativeNode("relativeNode");

// Killed before the pointer is dropped, since letting go of the pointer does not by itself ask the
// controller to end. An empty pointer is fine.
void KillAndRelease(Ptr<PlaybackController>& controller) {
    if (PlaybackController* held = controller.Get())
        held->Kill();
    controller = nullptr;
}

// The forward motion of a "relativeNode" value at the time, at full weight: translation plus the
// additive translation turned by the value's rotation.
Vector3 SampleMotion(AnimationValueInterfaceBase* value, float time) {
    ComputedValue<Transform> out;
    // Unit weights give the value as authored, whatever else is playing on the agent.
    value->ComputeValue(&out, nullptr, GetAnimationMixerUnitWeights(), time);
    return out.mValue.mTrans + Vector3::Rotate(out.mAdditiveValue.mTrans, out.mValue.mRot);
}

} // namespace

// ---- Priorities ----

int32_t WalkAnimator::GetWalkPriority() { return gWalkPriority; }
int32_t WalkAnimator::GetEyePriority() { return gEyePriority; }
uint32_t WalkAnimator::GetUseCurrentPrioritiesBits() { return gUseCurrentPriorities; }

// Affects controllers made from now on; a forward controller that exists keeps the priority it was
// given.
void WalkAnimator::UsePrioritiesVer2() {
    gWalkPriority = kWalkPriorityVer2;
    gEyePriority = kEyePriorityVer2;
    gUseCurrentPriorities |= 0x3u;
}

// Sets the same two bits as UsePrioritiesVer2 but leaves both priority numbers as they are.
void WalkAnimator::UseCurrentPriorities() { gUseCurrentPriorities |= 0x3u; }

void WalkAnimator::ResetPriorities() {
    gWalkPriority = kWalkPriority;
    gEyePriority = kEyePriority;
    gUseCurrentPriorities = 0;
}

// ---- Listeners ----

WalkAnimator::ForwardListener::~ForwardListener() {
    // A listener that dies while listed takes itself out, so the list keeps no pointer to it.
    if (mpWalkAnimator)
        mpWalkAnimator->RemoveForwardListener(this);
}

void WalkAnimator::AddForwardListener(ForwardListener* listener) {
    // Adding a listener twice changes nothing, which keeps it from being linked and called twice.
    if (!listener || listener->mpWalkAnimator == this)
        return;
    // The back pointer names one animator, so the listener leaves the old one first. Joining does
    // not call it: it hears of the forward animation at the next change.
    if (listener->mpWalkAnimator)
        listener->mpWalkAnimator->RemoveForwardListener(listener);
    mForwardListeners.PushBack(listener);
    listener->mpWalkAnimator = this;
}

void WalkAnimator::RemoveForwardListener(ForwardListener* listener) {
    // Asking an animator the listener does not belong to is harmless; the link to its real one
    // stays.
    if (!listener || listener->mpWalkAnimator != this)
        return;
    mForwardListeners.Remove(listener);
    listener->mpWalkAnimator = nullptr;
}

// A listener may leave the list from its call (a path mover letting its walk animator go).
void WalkAnimator::NotifyForwardListeners() {
    ForwardListener* each = mForwardListeners.GetFirst();
    while (each) {
        // Read before the call, because a listener that removes itself loses its place in the
        // list.
        ForwardListener* next = mForwardListeners.GetNext(each);
        each->OnForwardAnimationChanged(mpForwardAnimation);
        each = next;
    }
}

// ---- Life cycle ----

LinkedList<WalkAnimator, 0>& WalkAnimator::GetList() { return sWalkAnimators; }

// Construction alone enters the frame list, so UpdateAll reaches this object from then on; Update
// does nothing until there is an agent with a node.
WalkAnimator::WalkAnimator() { sWalkAnimators.PushBack(this); }

// The copy joins the frame list itself but takes over no listeners and binds no property
// callbacks. The suspend, reset and pin fields are not copied either and begin with their starting
// values.
WalkAnimator::WalkAnimator(const WalkAnimator& other)
    : WeakPointerID(other), ListNode<WalkAnimator, 0>(), mpAgent(other.mpAgent),
      mpIdleController(other.mpIdleController), mpFaceIdleController(other.mpFaceIdleController),
      mpEyeController(other.mpEyeController), mpTalkController(other.mpTalkController), mIdleSlot(other.mIdleSlot),
      mIdleFaceSlot(other.mIdleFaceSlot), mForwardSlot(other.mForwardSlot), mEyesSlot(other.mEyesSlot),
      mTalkingIdleSlot(other.mTalkingIdleSlot), mpForwardController(other.mpForwardController),
      mPrevPos(other.mPrevPos), mPrevQuat(other.mPrevQuat), mIdleScaleRange(other.mIdleScaleRange),
      mIdleForceStart(other.mIdleForceStart), mpForwardAnimation(other.mpForwardAnimation),
      mpForwardMotionValue(other.mpForwardMotionValue), mhWalkBoxes(other.mhWalkBoxes), mbEnabled(other.mbEnabled),
      mbBlendAnimations(other.mbBlendAnimations), mbUseForwardScaleMinClamp(other.mbUseForwardScaleMinClamp),
      mForwardScaleMinClamp(other.mForwardScaleMinClamp), mWalkSpeedScale(other.mWalkSpeedScale),
      mTurnDampen(other.mTurnDampen), mFadeInTime(other.mFadeInTime), mFadeOutTime(other.mFadeOutTime) {
    sWalkAnimators.PushBack(this);
}

// Listeners hear null first, so that nothing holds the forward animation or its value while the
// controllers (and a forward chore's instance) go.
WalkAnimator::~WalkAnimator() {
    mpForwardAnimation = nullptr;
    mpForwardMotionValue = nullptr;
    NotifyForwardListeners();
    sWalkAnimators.Remove(this);
    KillAndRelease(mpEyeController);
    KillAndRelease(mpIdleController);
    KillAndRelease(mpFaceIdleController);
    KillAndRelease(mpForwardController);
    KillAndRelease(mpTalkController);
    // With null this just unbinds: the callbacks leave the old agent's set and none are bound.
    SetAgent(nullptr);
    mhWalkBoxes.ReleaseLock();
    for (AnimOrChore* slot : {&mIdleSlot, &mIdleFaceSlot, &mForwardSlot, &mEyesSlot, &mTalkingIdleSlot})
        slot->Clear();
    // Clears the back pointers of those still listed, so their own destructors do not reach for
    // this object later.
    while (ForwardListener* listener = mForwardListeners.GetFirst())
        RemoveForwardListener(listener);
}

void WalkAnimator::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    WalkAnimator* walkAnimator = new WalkAnimator();
    // Attached before SetAgent, so GetForAgent can already find the animator while the first
    // callbacks run.
    agent->GetNode()->AddObjData<WalkAnimator>(walkAnimator, Symbol());
    walkAnimator->SetAgent(agent);
}

WalkAnimator* WalkAnimator::GetForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<WalkAnimator>(Symbol(), false) : nullptr;
}

// The keys in the order their callbacks are bound (and first run).
void WalkAnimator::SetAgent(Agent* agent) {
    // The old agent's set must stop calling this object, or its changes would mix with those of
    // the new agent.
    if (Agent* old = mpAgent.Get()) {
        if (PropertySet* set = old->GetProps())
            set->RemoveAllCallbacks(this);
    }
    mpAgent = agent;
    PropertySet* set = agent ? agent->GetProps() : nullptr;
    if (!set)
        return;
    // Works as the first callback because building the forward controller needs the agent and the
    // walk priority, not the blend and fade values that arrive after it.
    BindKeyCallback(*set, Symbol("Walk Animation - Forward"), this, &WalkAnimator::SetForwardAnimation);
    BindKeyCallback(*set, Symbol("Idle Scale Range"), this, &WalkAnimator::SetIdleScaleRange);
    BindKeyCallback(*set, Symbol("Idle Force Start"), this, &WalkAnimator::SetIdleForceStart);
    BindKeyCallback(*set, Symbol("Eye Look-At Properties"), this, &WalkAnimator::SetEyeLookAtProperties);
    BindKeyCallback(*set, Symbol("Shadow Properties"), this, &WalkAnimator::SetShadowProperties);
    BindKeyCallback(*set, Symbol("Walk Animation - Animation Set"), this, &WalkAnimator::SetAnimationSet);
    BindKeyCallback(*set, Symbol("Walk Animation - Idle"), this, &WalkAnimator::SetIdleAnimation);
    BindKeyCallback(*set, Symbol("Walk Animation - Idle Face"), this, &WalkAnimator::SetIdleFaceAnimation);
    BindKeyCallback(*set, Symbol("Walk Animation - Eyes"), this, &WalkAnimator::SetEyesAnimation);
    BindKeyCallback(*set, Symbol("Talking Idle"), this, &WalkAnimator::SetTalkingIdle);
    BindKeyCallback(*set, Symbol("Talking"), this, &WalkAnimator::SetTalking);
    BindKeyCallback(*set, Symbol("Walk Animation - Blend Animations"), this, &WalkAnimator::SetBlendAnimations);
    BindKeyCallback(*set, Symbol("Walk Animation - Fade In Time"), this, &WalkAnimator::SetFadeInTime);
    BindKeyCallback(*set, Symbol("Walk Animation - Fade Out Time"), this, &WalkAnimator::SetFadeOutTime);
    BindKeyCallback(*set, Symbol("Walk Animator - Walk Boxes"), this, &WalkAnimator::SetWalkBoxes);
    BindKeyCallback(*set, Symbol("Look-at Target Node Position"), this, &WalkAnimator::SetLookAtTargetPosition);
    BindKeyCallback(*set, Symbol("Turn Dampen"), this, &WalkAnimator::SetTurnDampen);
    BindKeyCallback(*set, Symbol("Use Forward Scale Min Clamp"), this, &WalkAnimator::SetUseForwardScaleMinClamp);
    BindKeyCallback(*set, Symbol("Forward Scale Min Clamp"), this, &WalkAnimator::SetForwardScaleMinClamp);
    BindKeyCallback(*set, Symbol("Walk Speed Scale"), this, &WalkAnimator::SetWalkSpeedScale);
    BindKeyCallback(*set, Symbol("Walk Animator - Enabled"), this, &WalkAnimator::SetEnabled);
    // Runs the setters once with the current values, so start-up and later changes take the same
    // path.
    set->CallAllCallbacks(this);
    if (Node* node = agent->GetNode()) {
        // Gives the first update a true starting point; from a zero position it would read the
        // whole distance to the agent as one step.
        const Transform& world = node->GetGlobalTransform();
        mPrevPos = world.mTrans;
        mPrevQuat = world.mRot;
    }
}

void WalkAnimator::SetWalkBoxes(const Handle<WalkBoxes>& value) { mhWalkBoxes = value; }

// ---- The forward animation ----

void WalkAnimator::SetForwardAnimation(const AnimOrChore& value) {
    // Setting the same resource again while it plays returns early, so running the callbacks anew
    // does not restart the walk. Without a controller the value is tried again, for instance after
    // the agent was hidden.
    if (mpForwardController) {
        if (value.IsSameResource(mForwardSlot))
            return;
        KillAndRelease(mpForwardController);
    }
    // Cleared before the checks below, so each early exit leaves an empty slot and tells the
    // listeners null.
    mForwardSlot.Clear();
    mpForwardAnimation = nullptr;
    mpForwardMotionValue = nullptr;
    Agent* agent = mpAgent.Get();
    if (!agent || agent->IsHidden()) {
        NotifyForwardListeners();
        return;
    }
    if (!value.IsValid()) {
        const String name = value.GetName();
        // An empty name means that no forward animation is wanted and passes silently; a name that
        // does not load is reported.
        if (!name.empty())
            ConsoleReport(kConsoleLevelError, nullptr, "walk animator \"%s\": forward animation \"%s\" does not load",
                          agent->GetName().c_str(), name.c_str());
        NotifyForwardListeners();
        return;
    }
    mForwardSlot = value;
    mForwardSlot.Lock();
    Ptr<PlaybackController> controller(new PlaybackController());
    mpForwardController = controller;
    controller->SetPriority(gWalkPriority);
    controller->mFlags |= PlaybackController::eLooping;
    // The length comes from the resource, so the looping controller wraps where the animation or
    // chore ends.
    controller->SetLength(mForwardSlot.GetLength());
    mpForwardAnimation = ApplyForwardResource(agent);
    if (mpForwardAnimation) {
        // May be null when the animation has no such value; DriveForward then advances by the
        // plain step.
        mpForwardMotionValue = mpForwardAnimation->FindValue(kRelativeNode, ::GetTypeDescription<Transform>());
        // Starts without weight, so the first moving updates fade it in.
        controller->SetContribution(0.0f);
        controller->SetName(Symbol(mForwardSlot.GetName().c_str()));
    }
    // Called last, when the animation and its motion value are both in place. After a failed chore
    // the listeners get null.
    NotifyForwardListeners();
}

// An animation animates everything but the node itself (the movers place it); a chore binds its
// default agent to this agent and gives that agent's mixed values as the forward animation.
Animation* WalkAnimator::ApplyForwardResource(Agent* agent) {
    PlaybackController* controller = mpForwardController.Get();
    // The animation comes first; the chore is looked at just when the slot holds no animation.
    if (Animation* animation = mForwardSlot.GetAnimation()) {
        if (AnimationManager* manager = AnimationManager::GetForAgent(agent, true))
            manager->ApplyAnimation(controller, animation,
                                    AnimationManager::kAllTargets & ~uint32_t(AnimationManager::eAnimTargetMover));
        return animation;
    }
    Chore* chore = GetTypedHandleObject(mForwardSlot.mhChore);
    if (!chore)
        return nullptr;
    Map<String, String> remap;
    remap[String("default")] = agent->GetName();
    ChoreInst* instance = chore->CreateInstance(gWalkPriority, &remap, controller);
    // A chore that made no instance and one whose instance lacks this agent both end in the same
    // report.
    ChoreAgentInst* agentInst = instance ? instance->FindAgentInst(agent) : nullptr;
    if (!agentInst) {
        ConsoleReport(kConsoleLevelError, nullptr, "walk animator \"%s\": forward chore \"%s\" has no such agent",
                      agent->GetName().c_str(), mForwardSlot.GetName().c_str());
        return nullptr;
    }
    // Points to an object that comes from the chore's agent instance and is not owned here, so it
    // must not be used once the instance is gone.
    return &agentInst->GetMixers();
}

// ---- The frame ----

void WalkAnimator::UpdateAll(float frameStep) {
    // The next animator is read after the update, so an animator must not leave the list or be
    // deleted during its own update.
    for (WalkAnimator* each = sWalkAnimators.GetFirst(); each; each = sWalkAnimators.GetNext(each))
        each->Update(frameStep);
}

void WalkAnimator::Update(float frameStep) {
    Agent* agent = mpAgent.Get();
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node)
        return;
    Scene* scene = agent->GetScene();
    const float scale = scene ? scene->GetTimeScale() : 1.0f;
    // Leaving here keeps the previous position and both flags, so a suspend or reset asked for
    // during a stopped scene still counts for the next running update.
    if (scale == 0.0f)
        return;
    // Scene scale, frame step and clock scale multiply: 0.5 * 0.04 * 1 gives a step of 0.02.
    const float step = scale * frameStep * FrameClock::GetTimeScale();
    const Transform& world = node->GetGlobalTransform();
    Vector3 velocity;
    // Turning the world movement by the inverse rotation gives the agent's own axes, where z is
    // forward. Moving 0.03 in a step of 0.02 is a speed of 1.5. A zero step would divide by zero,
    // and after a reset the jump must not count, so both leave the velocity at 0.
    if (!mbResetMotion && step > 0.0f)
        velocity = Vector3::Rotate(world.mTrans - mPrevPos, Conjugate(world.mRot)) * (1.0f / step);
    const bool moving = mbEnabled && !mbSuspended && Length(velocity) > kMovingSpeed;
    if (mpForwardController) {
        if (moving)
            DriveForward(velocity, step);
        else
            FadeForwardOut(step);
    }
    // Both requests last for one update and have to be made again to go on.
    mbSuspended = false;
    mbResetMotion = false;
    // Stored even when there is no forward controller, so one made later does not see old movement
    // as a single leap.
    mPrevPos = world.mTrans;
}

// The forward animation advances by the ground covered over its own forward speed; a speed that
// gives no finite ratio (no forward motion) plays it at the step.
void WalkAnimator::DriveForward(const Vector3& velocity, float step) {
    PlaybackController* controller = mpForwardController.Get();
    // The time is set by hand below, so the controller must not advance by itself as well.
    controller->Pause();
    float contribution = controller->GetEffectiveContribution();
    if (contribution < 1.0f) {
        // With a fade-in time of 0.25 and a step of 0.05 the weight grows by 0.2 an update and is
        // full after five. Without blending or a fade time it is full at once.
        if (mbBlendAnimations && mFadeInTime > 0.0f)
            contribution = std::fmin(1.0f, contribution + step / mFadeInTime);
        else
            contribution = 1.0f;
    }
    const float time = controller->GetDrivingTime();
    float advance = step;
    if (mpForwardMotionValue) {
        // Sampled at full weight, or a half-faded animation would seem to walk at the wrong speed.
        // The real weight is put back at the end.
        controller->SetContribution(1.0f);
        const float speed = SampleMotion(mpForwardMotionValue, time).z;
        // An agent moving at 1.5 with an animation made for 1.0 gives a ratio of 1.5, so a step of
        // 0.02 advances the animation by 0.03 and the feet keep pace with the ground.
        float ratio = velocity.z / speed;
        // A lower bound on the signed ratio: with a clamp of 0.5, both 0.2 and a backward -1
        // become 0.5.
        if (mbUseForwardScaleMinClamp && ratio < mForwardScaleMinClamp)
            ratio = mForwardScaleMinClamp;
        // A ratio within 0.001 of zero, as in a pure sidestep, also leaves the advance at the
        // plain step, so the legs keep moving.
        if (std::isfinite(ratio) && std::fabs(ratio) > 0.001f)
            advance = ratio * step;
    }
    controller->SetTime(time + advance);
    controller->SetContribution(contribution);
}

// Fades out while there is something to fade (a suspended agent stops at once), then rests at 0.
void WalkAnimator::FadeForwardOut(float step) {
    PlaybackController* controller = mpForwardController.Get();
    const float contribution = controller->GetEffectiveContribution();
    if (contribution > 0.0f && !mbSuspended) {
        float next = 0.0f;
        // From 0.3 with a step of 0.05 and a fade-out time of 0.25, the weight goes to 0.1 and
        // then to 0. The animation's time is not changed during the fade, so the pose holds while
        // it weakens.
        if (mbBlendAnimations && mFadeOutTime > 0.0f)
            next = std::fmax(0.0f, contribution - std::fmin(step / mFadeOutTime, 1.0f));
        controller->SetContribution(next);
        return;
    }
    // Rewound once the fade is over, so the next walk begins at the start of the animation.
    if (controller->GetTime() != 0.0f)
        controller->SetTime(0.0f);
    // A controller that is neither active nor paused has come to rest; the test avoids stopping it
    // again in each idle update.
    if (controller->IsActive() || (controller->mFlags & PlaybackController::ePaused))
        controller->Stop();
}

// For placing an agent somewhere else without a walk. The flag is needed besides the new position,
// because the node may be moved again before the next update.
void WalkAnimator::ResetMotionReference() {
    mbResetMotion = true;
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    if (node)
        mPrevPos = node->GetGlobalTransform().mTrans;
}

// Pinning holds the forward controller active at full weight so that its motion can be read. Calls
// must come in pairs, true then false: a second pin in a row would save the pinned state over the
// real one.
void WalkAnimator::PinForwardController(bool pin) {
    PlaybackController* controller = mpForwardController.Get();
    if (!controller)
        return;
    // Kept aside and written back at the end, so changing the active state leaves the paused flag
    // as it was.
    const uint32_t paused = controller->mFlags & PlaybackController::ePaused;
    if (pin) {
        mbPinnedActive = controller->IsActive();
        mPinnedContribution = controller->GetEffectiveContribution();
        controller->SetActiveIfChanged(true);
        controller->SetContribution(1.0f);
    } else {
        controller->SetActiveIfChanged(mbPinnedActive);
        controller->SetContribution(mPinnedContribution);
    }
    controller->mFlags = (controller->mFlags & ~uint32_t(PlaybackController::ePaused)) | paused;
}

// Gives the animation's motion at its current time, scaled: 1.2 forward with a walk speed scale of
// 1.5 gives 1.8. Without a controller or motion value the result is zero. Weight and active state
// are raised for the sample and put back afterwards.
Vector3 WalkAnimator::GetForwardAnimVelocity() {
    PlaybackController* controller = mpForwardController.Get();
    if (!mpForwardMotionValue || !controller)
        return Vector3();
    const float contribution = controller->GetEffectiveContribution();
    const bool wasActive = controller->IsActive();
    controller->SetContribution(1.0f);
    controller->SetActiveIfChanged(true);
    const Vector3 velocity = SampleMotion(mpForwardMotionValue, controller->GetDrivingTime()) * mWalkSpeedScale;
    if (!wasActive)
        controller->SetActiveIfChanged(false);
    controller->SetContribution(contribution);
    return velocity;
}

// ---- Hidden state ----

Agent* WalkAnimator::FindShadowAgent() const {
    Agent* agent = mpAgent.Get();
    if (!agent)
        return nullptr;
    String name = agent->GetName();
    name += "_shadow";
    return Agent::FindAgent(Symbol(name.c_str()));
}

void WalkAnimator::OnAgentHiddenChanged(bool hidden) {
    // The shadow is a separate agent found by name, so it has to be hidden and shown along with
    // its owner; having none is fine.
    if (Agent* shadow = FindShadowAgent())
        shadow->SetHidden(hidden);
    PlaybackController* const idles[] = {mpEyeController.Get(), mpIdleController.Get(), mpFaceIdleController.Get()};
    if (hidden) {
        for (PlaybackController* controller : idles) {
            if (controller)
                controller->Stop();
        }
        return;
    }
    Agent* agent = mpAgent.Get();
    // Running the setters again rebuilds what they refuse to build for a hidden agent:
    // SetForwardAnimation makes no controller while the agent is hidden.
    if (PropertySet* set = agent ? agent->GetProps() : nullptr)
        set->CallAllCallbacks(this);
    // The callbacks may have replaced the controllers.
    for (PlaybackController* controller : {mpEyeController.Get(), mpIdleController.Get(), mpFaceIdleController.Get()}) {
        if (controller)
            controller->Play();
    }
}

// ---- Description ----

namespace {

// Asks each of the five slots, in slot order, to preload its resource with the priority passed in
// (a float in the operation's data); success either way.
int32_t PreloadSlots(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object)
        return eOpFailed;
    float priority = 0.0f;
    // Copied bytewise because the data arrives as an untyped pointer; without data the priority
    // stays 0.
    if (userData)
        std::memcpy(&priority, userData, sizeof(priority));
    const auto* walkAnimator = static_cast<const WalkAnimator*>(object);
    for (const AnimOrChore* slot : {&walkAnimator->mIdleSlot, &walkAnimator->mIdleFaceSlot, &walkAnimator->mForwardSlot,
                                    &walkAnimator->mEyesSlot, &walkAnimator->mTalkingIdleSlot})
        slot->PreloadAsync(priority);
    return eOpDone;
}

} // namespace

TypeDescription* TypeDescriptionGetter<WalkAnimator>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<WalkAnimator> builder(sDescription);
    static MemberDescription sAgent, sIdle, sFaceIdle, sEye, sTalk, sForward, sPrevPos, sPrevQuat, sRange, sForce;
    // The agent and controller pointers are live links of a running scene, so they are described
    // but kept out of saved data.
    builder.AddMember<Ptr<PtrBase>>(sAgent, "mpAgent", QV_META_OFFSETOF(WalkAnimator, mpAgent), kMemberNotSerialized);
    builder.AddMember<Ptr<PtrBase>>(sIdle, "mpIdleController", QV_META_OFFSETOF(WalkAnimator, mpIdleController),
                                    kMemberNotSerialized);
    builder.AddMember<Ptr<PtrBase>>(sFaceIdle, "mpFaceIdleController",
                                    QV_META_OFFSETOF(WalkAnimator, mpFaceIdleController), kMemberNotSerialized);
    builder.AddMember<Ptr<PtrBase>>(sEye, "mpEyeController", QV_META_OFFSETOF(WalkAnimator, mpEyeController),
                                    kMemberNotSerialized);
    builder.AddMember<Ptr<PtrBase>>(sTalk, "mpTalkController", QV_META_OFFSETOF(WalkAnimator, mpTalkController),
                                    kMemberNotSerialized);
    builder.AddMember<Ptr<PtrBase>>(sForward, "mpForwardController",
                                    QV_META_OFFSETOF(WalkAnimator, mpForwardController), kMemberNotSerialized);
    QV_META_MEMBER(builder, sPrevPos, WalkAnimator, mPrevPos);
    QV_META_MEMBER(builder, sPrevQuat, WalkAnimator, mPrevQuat);
    QV_META_MEMBER(builder, sRange, WalkAnimator, mIdleScaleRange);
    QV_META_MEMBER(builder, sForce, WalkAnimator, mIdleForceStart);
    // The five slots are not registered as members above; this operation is how a handle report on
    // the type reaches their resources.
    static OperationNode sPreload;
    builder.InstallOperation(sPreload, eMetaOpReportHandles, &PreloadSlots);
    return builder.Get();
}
