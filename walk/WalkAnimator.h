#pragma once
// The walk animator: object data of the agent's node under the empty name, made at set-up for
// agents whose set derives from "module_walk_animator.prop". It keeps the forward (walk) animation
// in step with how fast the node really travels: paused, its time driven by the ground covered in
// the agent's own z axis divided by the animation's own "relativeNode" z speed, faded in when the
// agent starts moving and out when it stops, then stopped at time 0. It keeps the idle, face-idle,
// eye and talking-idle animations underneath and makes the look-at and shadow companions (those
// live in WalkAnimator_Idles.cpp), holds one lock on the agent's walk boxes, and tells its listeners
// (path movers) of every change of the forward animation, with null when it goes, its own
// destruction included.
//
// Everything is driven by 21 keys of the agent's set, each through a change callback bound to this
// object; absent keys keep the starting values (turn dampen 12.5, fades 0.25 s, clamp off at 0,
// idle force start -1). While the agent is hidden, slot changes only clear; showing it runs every
// callback again. Every walk animator is on one global list, updated after the periodic objects.
// Main thread only.
#include "animation/AnimOrChore.h"
#include "animation/PlaybackController.h"
#include "animation/Skeleton.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "core/WeakPointerID.h"
#include "meta/TypeName.h"
#include "meta/resource/HandleLock.h"

#include <cstdint>

class Agent;
class Animation;
class AnimationValueInterfaceBase;
class PropertySet;
class WalkBoxes;

class WalkAnimator : public WeakPointerID, public ListNode<WalkAnimator, 0> {
public:
    // Told of every change of the forward animation (null when there is none). A listener is on at
    // most one walk animator's list and leaves it when destroyed.
    class ForwardListener : public ListNode<ForwardListener, 0> {
    public:
        virtual void OnForwardAnimationChanged(Animation* animation) = 0;

    protected:
        ForwardListener() = default;
        ForwardListener(const ForwardListener&) : ListNode<ForwardListener, 0>() {}
        ~ForwardListener();

    private:
        friend class WalkAnimator;
        WalkAnimator* mpWalkAnimator = nullptr;
    };

    // Priorities: the forward controller, its chores and path movers play at the walk priority
    // (-599, or -549 after UsePrioritiesVer2); eyes may take the eye priority (-598 / -548).
    static constexpr int32_t kIdlePriority = -1000;
    static constexpr int32_t kIdleFacePriority = -1001;
    static constexpr int32_t kTalkingIdlePriority = 10000;
    static int32_t GetWalkPriority();
    static int32_t GetEyePriority();
    // Bit 0: face-idle chores at the face-idle priority; bit 1: eyes at the eye priority.
    static uint32_t GetUseCurrentPrioritiesBits();
    static void UsePrioritiesVer2();
    static void UseCurrentPriorities();
    // Back to -599, -598 and no bits (tests and engine reset).
    static void ResetPriorities();

    WalkAnimator();
    // Shares the controllers and the agent, copies the slots (with their locks) and the settings;
    // joins the list without callbacks or listeners.
    WalkAnimator(const WalkAnimator& other);
    WalkAnimator& operator=(const WalkAnimator&) = delete;
    // Tells the listeners null, kills the controllers, removes the key callbacks, lets the walk
    // boxes and the slots go and leaves the list.
    ~WalkAnimator() override;

    // The module set-up: made, attached and bound when the agent's set derives from the template.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);
    // The agent node's walk animator, or null (never made here).
    static WalkAnimator* GetForAgent(Agent* agent);

    // Removes the callbacks from the old agent's set; binds the 21 key callbacks on the new one and
    // runs each once; takes the node's world position and rotation as the reference.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }

    // The frame's step of every walk animator, in list order.
    static void UpdateAll(float frameStep);
    void Update(float frameStep);
    static LinkedList<WalkAnimator, 0>& GetList();

    // The next update counts the agent as not moving (a chore moves it).
    void SuspendForFrame() { mbSuspended = true; }
    // The next update counts no movement: the reference becomes the node's current position.
    void ResetMotionReference();
    // true: remember the forward controller's activity and contribution, make it active at 1;
    // false: put both back. The paused flag is kept either way.
    void PinForwardController(bool pin);
    void OnAgentHiddenChanged(bool hidden);
    // The forward motion at full contribution, in the agent's axes, times the walk speed scale.
    Vector3 GetForwardAnimVelocity();

    void AddForwardListener(ForwardListener* listener);
    void RemoveForwardListener(ForwardListener* listener);

    // The agent whose name is this agent's followed by "_shadow", or null.
    Agent* FindShadowAgent() const;

    // ---- Key callbacks of this file ----
    void SetForwardAnimation(const AnimOrChore& value);
    void SetIdleScaleRange(const TRange<float>& value) { mIdleScaleRange = value; }
    void SetIdleForceStart(float value) { mIdleForceStart = value; }
    void SetBlendAnimations(bool value) { mbBlendAnimations = value; }
    void SetFadeInTime(float value) { mFadeInTime = value; }
    void SetFadeOutTime(float value) { mFadeOutTime = value; }
    void SetWalkBoxes(const Handle<WalkBoxes>& value);
    void SetTurnDampen(float value) { mTurnDampen = value; }
    void SetUseForwardScaleMinClamp(bool value) { mbUseForwardScaleMinClamp = value; }
    void SetForwardScaleMinClamp(float value) { mForwardScaleMinClamp = value; }
    void SetWalkSpeedScale(float value) { mWalkSpeedScale = value; }
    void SetEnabled(bool value) { mbEnabled = value; }

    // ---- Idles and companions (WalkAnimator_Idles.cpp) ----
    void SetIdleAnimation(const AnimOrChore& value);
    void SetIdleFaceAnimation(const AnimOrChore& value);
    void SetEyesAnimation(const AnimOrChore& value);
    void SetTalkingIdle(const AnimOrChore& value);
    void SetTalking(bool value);
    void StartTalkingIdle(const AnimOrChore& value);
    void SetEyeLookAtProperties(Handle<PropertySet> value);
    void SetShadowProperties(Handle<PropertySet> value);
    void SetLookAtTargetPosition(const Vector3& value);
    void SetAnimationSet(const Set<String>& value);

    // ---- State ----
    Animation* GetForwardAnimation() const { return mpForwardAnimation; }
    AnimationValueInterfaceBase* GetForwardMotionValue() const { return mpForwardMotionValue; }
    PlaybackController* GetForwardController() const { return mpForwardController.Get(); }
    const AnimOrChore& GetForwardSlot() const { return mForwardSlot; }
    const Handle<WalkBoxes>& GetWalkBoxes() const { return mhWalkBoxes; }
    float GetTurnDampen() const { return mTurnDampen; }
    float GetFadeInTime() const { return mFadeInTime; }
    float GetFadeOutTime() const { return mFadeOutTime; }
    bool IsSuspended() const { return mbSuspended; }
    bool IsEnabled() const { return mbEnabled; }
    int32_t GetForwardListenerCount() const { return mForwardListeners.GetCount(); }

    LinkedList<ForwardListener, 0> mForwardListeners;
    Ptr<Agent> mpAgent;
    Ptr<PlaybackController> mpIdleController;
    Ptr<PlaybackController> mpFaceIdleController;
    Ptr<PlaybackController> mpEyeController;
    Ptr<PlaybackController> mpTalkController;
    AnimOrChore mIdleSlot;
    AnimOrChore mIdleFaceSlot;
    AnimOrChore mForwardSlot;
    AnimOrChore mEyesSlot;
    AnimOrChore mTalkingIdleSlot;
    Ptr<PlaybackController> mpForwardController;
    Vector3 mPrevPos;
    Quaternion mPrevQuat;
    TRange<float> mIdleScaleRange{0.0f, 0.0f};
    float mIdleForceStart = -1.0f;

private:
    void NotifyForwardListeners();
    // Plays the forward resource on the agent; the forward animation, or null.
    Animation* ApplyForwardResource(Agent* agent);
    void DriveForward(const Vector3& velocity, float step);
    void FadeForwardOut(float step);

    // Not counted: the forward slot's lock (or the chore instance on the forward controller) keeps it.
    Animation* mpForwardAnimation = nullptr;
    AnimationValueInterfaceBase* mpForwardMotionValue = nullptr;
    HandleLock<WalkBoxes> mhWalkBoxes;
    bool mbSuspended = false;
    bool mbResetMotion = false; // the next update takes the node's position as the reference
    bool mbEnabled = true;
    bool mbBlendAnimations = true;
    bool mbPinnedActive = false;
    float mPinnedContribution = 0.0f;
    bool mbUseForwardScaleMinClamp = false;
    float mForwardScaleMinClamp = 0.0f;
    float mWalkSpeedScale = 1.0f;
    float mTurnDampen = 12.5f;
    float mFadeInTime = 0.25f;
    float mFadeOutTime = 0.25f;
};

QV_TYPE_NAME(WalkAnimator, "WalkAnimator");
QV_DECLARE_TYPE_DESCRIPTION(WalkAnimator);
