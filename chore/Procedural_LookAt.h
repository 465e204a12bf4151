#pragma once
// A chore-embedded animation that turns one node of an agent (the host, usually a head) toward a
// target: another agent, one of its nodes, a point offset from either, or the camera of the first
// visible scene (target agent "cam", exact case). The turn is limited by angular constraints in
// degrees; without constraints it is the identity.
//
// Its one value either drives a private node inserted between the host bone and its parent
// (node transform, kind 3, rotation only) or writes the host bone of the skeleton pose (kind 8).
// The module's settings come from the chore resource's property set ("Use Private Node", "Target
// Agent", "Target Agent Node", "Target Agent Node Offset", "Host Agent Node", "Constraints"), bound
// in that order. The host agent is per playing controller (instance data on the controller).
// Main thread only.
#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "core/DCArray.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Vector3.h"
#include "core/WeakPtr.h"

#include <cstdint>

class Agent;
class Node;
class PropertySet;
class Skeleton;
class SklNodeData;
struct ChoreSetUpContext;
struct Procedural_LookAt_InstanceData;

class Procedural_LookAt;

// The look-at's value; its owner computes the turn.
class Procedural_LookAt_Value final : public AnimatedValueInterface<Transform> {
public:
    Procedural_LookAt_Value() = default;
    Procedural_LookAt_Value(const Procedural_LookAt_Value&) = default;
    Procedural_LookAt_Value& operator=(const Procedural_LookAt_Value&) = default;
    ~Procedural_LookAt_Value() override = default;

    // Transform for kind 3, SkeletonPose otherwise.
    TypeDescription* GetValueDescription() override;
    // Nothing is stored.
    bool Serialize(AnimationLoadContext*) override { return true; }
    // The record follows this value's kind: kind 3 fills a ComputedValue<Transform> (rotation
    // weighted by the contribution, translation 0), any other kind the host bone of a SkeletonPose
    // (where the caller's per-bone contribution exceeds 1e-5).
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override;
    TypeDescription* GetTypeDescription() override;
    void* GetObjectPointer() override { return this; }

    Procedural_LookAt* mpOwner = nullptr; // not counted
    Symbol mBoneName;                     // the host bone in skeleton-pose mode
    Skeleton* mpCachedSkeleton = nullptr; // whose index is cached
    int32_t mCachedBoneIndex = -1;
};

// Per-controller state: the agent whose node turns. It lives as object data of the resource's
// controller and holds a count on that controller from the set-up on, so the controller outlives
// every chore structure that still evaluates the look-at. The controller's end deletes the data,
// and with them the count: an ended controller is then held by nobody here and goes at the next
// pass (no cycle between the controller and its own object data).
struct Procedural_LookAt_InstanceData {
    WeakPtr<Agent> mpHostAgent;
    Ptr<PlaybackController> mpController; // not described
};

class Procedural_LookAt : public Animation {
public:
    // Angular limits in degrees; an axis whose min equals its max is ignored.
    struct Constraint {
        float mMaxLeftRight = 30.0f;
        float mMinLeftRight = -30.0f;
        float mMaxUp = 35.0f;
        float mMinUp = -20.0f;
        float mLeftRightFixedOffsset = 0.0f;
        float mUpDownFixedOffsset = 0.0f;
        friend bool operator==(const Constraint&, const Constraint&) = default;
    };

    // Length 1, one value.
    Procedural_LookAt();
    // Takes the source's values over (their owner becomes this module; the source keeps none) and
    // copies the settings. The property set binding is not copied.
    Procedural_LookAt(const Procedural_LookAt& other);
    Procedural_LookAt& operator=(const Procedural_LookAt&) = delete;
    // Unbinds from the property set.
    ~Procedural_LookAt() override;
    TypeDescription* GetTypeDescription() override;
    void* GetObjectPointer() override { return this; }

    // Binds the settings of the resource, records the host agent on the controller, inserts the
    // private node and hands the value to the agent instance.
    bool SetUpForChoreAgent(const ChoreSetUpContext& context);
    // The turn as {rotation, host position}; the identity at zero without instance data, a live host
    // agent or a target.
    Transform Solve(Procedural_LookAt_InstanceData* data);
    // The private node (made, and inserted when it has no child yet) or the host bone; null without a
    // skeleton instance.
    SklNodeData* FindHostNode(Procedural_LookAt_InstanceData* data);
    // Puts the private node between the host bone and its parent, once.
    void InsertPrivateNode(Procedural_LookAt_InstanceData* data);
    // The turn in degrees (horizontal, vertical) for a direction in the host's unturned frame,
    // limited by the constraints and their fixed offsets: all of them, or only the forced one.
    void ConstrainAngles(const Vector3& direction, float& horizontal, float& vertical) const;

    // The value after a read or a move: the first look-at value, made when the animation has none;
    // its owner becomes this module.
    void AdoptValue();
    Procedural_LookAt_Value* GetLookAtValue() const { return mpValue; }
    PropertySet* GetPropertySet() const { return mpPropertySet; }
    Symbol GetPrivateNodeName() const;

    // Key callbacks.
    void SetUsePrivateNode(const bool& use);
    void SetTargetAgent(const String& name);
    void SetTargetNode(const String& name);
    void SetTargetOffset(const Vector3& offset);
    void SetHostNode(const String& name);
    void SetConstraints(const DCArray<Constraint>& constraints);

    static constexpr const char* kModulePropName = "module_procedual_look_at.prop";
    static constexpr const char* kCameraTargetName = "cam";

    String mHostNode;
    String mTargetAgent;
    String mTargetNode;
    bool mbUsePrivateNode = true;
    Vector3 mTargetOffset;
    Quaternion mBaseRotation;
    DCArray<Constraint> mConstraints;
    // The one constraint entry the turn is limited by; kAnyConstraint lets it choose among all. An
    // index with no entry leaves the turn at zero.
    static constexpr int32_t kAnyConstraint = -1;
    int32_t mForcedConstraint = kAnyConstraint;

private:
    void BindKeys(PropertySet* set);
    Vector3 TargetPoint(Agent* target) const;

    // Symbols of the names, made again only when a name changes (evaluations run every frame).
    const Symbol& NameSymbol(const String& name, String& cachedName, Symbol& cached, const char* suffix) const;

    PropertySet* mpPropertySet = nullptr; // the chore resource's set (outlives its embedded object)
    mutable String mCachedHost, mCachedPrivate, mCachedTarget;
    mutable Symbol mHostSymbol, mPrivateSymbol, mTargetSymbol;
    Procedural_LookAt_Value* mpValue = nullptr; // owned through the animation's values
};

QV_TYPE_NAME(Procedural_LookAt, "Procedural_LookAt");
QV_TYPE_NAME(Procedural_LookAt::Constraint, "Procedural_LookAt::Constraint");
QV_TYPE_NAME(Procedural_LookAt_Value, "Procedural_LookAt_Value");
QV_TYPE_NAME(Procedural_LookAt_InstanceData, "Procedural_LookAt_InstanceData");
QV_DECLARE_TYPE_DESCRIPTION(Procedural_LookAt);
QV_DECLARE_TYPE_DESCRIPTION(Procedural_LookAt::Constraint);
QV_DECLARE_TYPE_DESCRIPTION(Procedural_LookAt_Value);
QV_DECLARE_TYPE_DESCRIPTION(Procedural_LookAt_InstanceData);

// The descriptions of the look-at and eye types join the engine's externally owned types; called
// from the chore folder's install, before the type registration.
void InstallProceduralMotionTypes();
