#pragma once
// The navigation camera: an agent module (template "module_nav_cam.prop", on agents that also have
// "module_camera.prop") that drives its camera agent by itself. It frames a target agent, orbits
// it, follows a camera animation at a time it chooses or that the scripts set, takes the agent's
// stored scene pose, or sits on the line between two agents of a conversation. Its settings are the
// agent's "NavCam - " keys.
//
// It never writes the node itself: it publishes a pose and a field of view into two values of an
// animation it owns, played on its agent by an internal looping controller, so the agent's
// animation manager applies them like any other animation. Animations, values, the controller, the
// manager and the chore instance are reached through AnimationNavCamServices.
//
// Every camera made by the constructor is on one global list, updated first to last once per frame
// (NavCam::UpdateAll). Objects come from the "NavCam" pool. Main thread only.
#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/ObjOwner.h"
#include "core/Polar.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "core/WeakPointerID.h"
#include "core/WeakPtr.h"
#include "meta/EnumBase.h"
#include "meta/PropertySet.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstddef>
#include <cstdint>

class Agent;
class AnimOrChore;
class Animation;
class AnimationValueInterfaceBase;
class Camera;
class Node;
class PlaybackController;

class NavCam : public WeakPointerID, public ListNode<NavCam, 0>, public ObjOwner {
public:
    using List = LinkedList<NavCam, 0>;

    // What the camera does; a reflected enum held in an int.
    struct EnumMode : EnumBase {
        enum Value : int32_t {
            eNone = 1,                           // nothing; the controller is stopped each frame
            eLookAt = 2,                         // stays where it is, faces the target
            eOrbit = 3,                          // at the orbit offset around the target, faces it
            eAnimation_Track = 4,                // the camera animation at the time that frames the target
            eAnimation_Time = 5,                 // the camera animation at mAnimationTime
            eAnimation_Pos_ProceduralLookAt = 6, // tracked position, identity rotation
            eScenePosition = 7,                  // the agent's stored scene pose
            eDynamicConversationCamera = 8,      // on the line from the target towards a reference agent
        };
        int32_t mVal = eLookAt;
    };

    // Bits of mOrbitFlags.
    static constexpr uint32_t kOrbitMinSet = 0x1;
    static constexpr uint32_t kOrbitMaxSet = 0x2;
    static constexpr uint32_t kOrbitClamped = 0x4;
    // The best distance of a track search before any sample (and the time it stands for).
    static constexpr float kNoTrackTime = 9999999.0f;

    // The defaults; the own animation with its two values; appended to the global list.
    NavCam();
    // Settings only: no list place, agent, controller, key callbacks or node registration, a fresh
    // own animation, no camera animation, no target (looked up again), a weak-pointer slot of its
    // own.
    NavCam(const NavCam& other);
    NavCam& operator=(const NavCam&) = delete;
    // Lets the target, the camera animation, the agent (controller and key callbacks) and the own
    // animation go; leaves the list.
    ~NavCam() override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // The module set-up: for an agent whose set derives from both templates, makes sure the root
    // node has its animation manager (and mover), hangs a new camera on it under the empty name and
    // binds it to the agent.
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);

    // Binds (null: unbinds) the agent: the controller is killed and remade, the old agent's key
    // callbacks removed, the new agent's registered and called with their current values, and the
    // own animation bound to the agent's manager under the controller.
    void SetAgent(Agent* agent);
    // The "NavCam - Animation" key: the camera animation (or chore) of the pair. The camera keeps
    // a locked copy of a non-empty pair until the next pair or its end; a chore plays through a
    // chore agent instance hung on this camera (empty name) under the internal controller.
    void SetAnimation(const AnimOrChore& pair);
    // Takes a camera animation directly (counted while the camera uses it; null clears).
    void SetCameraAnimation(Animation* animation);

    // Every listed camera, first to last.
    static void UpdateAll();
    // The per-frame step: nothing without a camera; an inactive camera (not its scene's view camera,
    // unless always active) stops its controller; otherwise the pending orbit offset is clamped in
    // and the pose computed. The snap request is cleared afterwards.
    void Update();
    // Computes the pose and publishes it into the own values.
    void ComputePose();
    // Requests (true) or cancels a snap; a request computes the pose at once. Nothing without a
    // camera.
    void Settle(bool snap);
    // A camera cut: every listed camera snaps at its next update; the render delay becomes at least 1.
    static void ResetAll();
    // The agent's Camera object data; without one, the view camera of the target agent's scene.
    Camera* GetCamera();
    // The animation time that frames the world point, within [mAnimationMinTime, mAnimationMaxTime].
    // 0 without a target agent or camera animation.
    float FindTrackTime(const Vector3& target);

    static List& GetList();

    // ---- Key callbacks ("NavCam - " keys) ----
    void SetMode(EnumMode mode) { mMode = mode; }
    void SetHomePos(const Vector3& position) { mHomePos = position; }
    void SetHorizontalTriggerPercentage(float value) { mHorizontalTriggerPercentage = value; }
    void SetVerticalTriggerPercentage(float value) { mVerticalTriggerPercentage = value; }
    void SetTargetAgentName(const String& name);
    void SetTargetNodeName(const String& name);
    void SetTargetOffset(const Vector3& offset) { mTargetOffset = offset; }
    // Waits in mPendingOrbitPos until both bounds are known; then clamped into mOrbitPos.
    void SetOrbitOffset(Polar& offset);
    void SetOrbitMin(Polar& bound);
    void SetOrbitMax(Polar& bound);
    // Raised to 0, lowered to the controller's length; the controller follows.
    void SetAnimationTime(float time);
    void SetAnimationMinTime(float time) { mAnimationMinTime = time; }
    void SetAnimationMaxTime(float time) { mAnimationMaxTime = time; }
    void SetDampen(float value) { mDampenValue = value; }
    void SetLocked(bool locked) { mbLocked = locked; }
    void SetInterestingAgents(DCArray<String>& names);
    void SetResetOnActivate(bool reset) { mbResetOnActivate = mbResetPending = reset; }
    void SetOrbitRelative(bool relative) { mbOrbitRelative = relative; }
    void SetDynamicConversationAgentName(String name) { mDynamicConversationAgentName = name; }
    void SetDynamicConversationDistance(float distance) { mDynamicConversationDistance = distance; }
    void SetAlwaysActive(const bool& active) { mbAlwaysActive = active; }

    // ---- Readers ----
    Agent* GetAgent() const { return mpAgent.Get(); }
    Agent* GetTarget() const { return mpTarget.Get(); }
    bool IsMoving() const { return mbMoving; }
    bool IsInList() const { return mbInList; }
    PlaybackController* GetController() const { return mpController; }
    Animation* GetOwnAnimation() const { return mpOwnAnimation; }
    Animation* GetCameraAnimation() const { return mpAnimation; }
    // The locked copy of the last non-empty pair, or null.
    const AnimOrChore* GetHeldPair() const { return mpNavCamAnim; }
    // What the last pose computation published.
    const Transform& GetPublishedTransform() const { return mPublishedTransform; }
    float GetPublishedFieldOfView() const { return mPublishedFOV; }

    // The reflected fields (in the description's order where listed there).
    Ptr<Agent> mpAgent;
    EnumMode mMode;
    Vector3 mHomePos;
    bool mbTargetResolved = false;
    String mTargetAgentName;
    String mTargetNodeName;
    WeakPtr<Agent> mpTarget;
    Vector3 mTargetOffset;
    // The "Interesting Agents" list: stored, read by nothing.
    DCArray<String> mInterestingAgents;
    bool mbAlwaysActive = false;
    bool mbResetOnActivate = true;
    bool mbResetPending = true;
    bool mbMoving = false;
    float mAnimationTime = 0.0f;
    float mAnimationMinTime = 0.0f;
    float mAnimationMaxTime = 1000.0f;
    float mHorizontalTriggerPercentage = 0.25f;
    float mVerticalTriggerPercentage = 0.25f;
    float mDampenValue = 5.0f;
    bool mbLocked = false;
    float mMinMoveAmount = 0.1f;
    float mMinRotateAmount = 1.5f;
    Polar mOrbitPos{1.0f, 0.0f, 0.0f};
    Polar mOrbitMax{1.0f, 0.0f, 0.0f};
    Polar mOrbitMin{1.0f, 0.0f, 0.0f};
    bool mbOrbitRelative = false;
    String mDynamicConversationAgentName;
    float mDynamicConversationDistance = 0.0f;
    uint32_t mOrbitFlags = 0;
    Polar mPendingOrbitPos{1.0f, 0.0f, 0.0f};

private:
    friend struct TypeDescriptionGetter<NavCam>;

    // The offset clamped component by component into the bounds (the maximum wins).
    Polar ClampOrbit(const Polar& offset) const;
    void MakeOwnAnimation();
    // Lets the camera animation (and any chore agent instance) go; the own field of view stops
    // counting. The held pair stays.
    void ClearAnimation();
    // Takes the animation; `counted` when the caller counted a reference for this camera.
    void AdoptAnimation(Animation* animation, bool counted);
    void RegisterKeyCallbacks(PropertySet& set);
    // The point the camera aims at: the target node's place plus the turned offset (the origin
    // without a target agent).
    Vector3 ComputeTargetPoint(Agent* target);
    // Looks the target agent up once after each change of its name.
    void ResolveTarget(Agent& agent);
    // The target point lies outside the camera's trigger margins.
    bool IsTargetOutsideTriggers(Camera& camera, const Vector3& targetPoint);
    // Plays the internal controller and sets its time by mode; false when the pose cannot be
    // computed this frame. timed: the time mode, whose pose is published whatever else holds.
    bool DriveController(int32_t mode, PropertySet* props, const Vector3& targetPoint, bool& timed);
    // The rotation step by mode; the orbit mode also puts its position back to the uneased one.
    Quaternion DesiredRotation(int32_t mode, Agent* target, const Vector3& targetPoint, const Transform& animated,
                               bool evaluated, Vector3& position);
    // The field of view eased toward the camera's by k (twice for an animated one).
    float EaseFOV(float fov, float cameraFOV, bool easing, float k, bool& settled) const;
    // Step of the desired position by mode (unchanged where the mode's conditions fail); true when
    // the camera animation was evaluated into `animated`.
    bool DesiredPosition(int32_t mode, Agent* target, const Vector3& targetPoint, Transform& animated,
                         Vector3& position);
    // Evaluates the camera animation's transform at the controller's driving time (value then
    // additive part); false when the modes' conditions for it do not hold.
    bool EvaluateAnimationTransform(Transform& out);
    float EvaluateAnimationFOV(float cameraFOV);
    // The rotation that turns the root node's +z from the position toward the point; the node is
    // left where it was.
    Quaternion LookAtRotation(Node* root, const Vector3& position, const Vector3& target);

    // Not counted: the node owns this camera, so it outlives it.
    Node* mpRootNode = nullptr;
    Camera* mpCamera = nullptr;
    PlaybackController* mpController = nullptr;
    // Counted once here; holds the two own values.
    Animation* mpOwnAnimation = nullptr;
    AnimationValueInterfaceBase* mpTransformValue = nullptr;
    AnimationValueInterfaceBase* mpFOVValue = nullptr;
    // Null without a camera animation. Counted once here only when given by SetCameraAnimation;
    // otherwise it lives while mpNavCamAnim is held (an animation resource) or while the chore
    // agent instance on this camera lives (a chore).
    Animation* mpAnimation = nullptr;
    // "mhNavCamAnim": the locked copy of the key's pair (made and deleted by the group). Lifetimes,
    // in the order they end: the chore agent instance, then this pair's lock, then the controller
    // (SetAgent), so nothing that plays still refers to an unlocked chore or a dead controller.
    AnimOrChore* mpNavCamAnim = nullptr;
    AnimationValueInterfaceBase* mpAnimTransformValue = nullptr;
    AnimationValueInterfaceBase* mpAnimFOVValue = nullptr;
    Transform mPublishedTransform;
    float mPublishedFOV = 0.0f;
    bool mbInList = false;
    bool mbAnimationCounted = false; // mpAnimation came from SetCameraAnimation
};

QV_TYPE_NAME(NavCam, "NavCam");
QV_TYPE_NAME(NavCam::EnumMode, "NavCam::EnumMode");
QV_DECLARE_TYPE_DESCRIPTION(NavCam);
QV_DECLARE_TYPE_DESCRIPTION(NavCam::EnumMode);
