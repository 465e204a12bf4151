#pragma once
// Inverse-kinematics modules: embedded resources of a chore that bend a chain of an agent's
// skeleton bones so that the end of the chain (the target bone) reaches a target.
// InverseKinematics takes the target from the pose a second animation gives the target bone;
// InverseKinematicsAttach takes it from a node of this or another agent. Settings are keys of the
// chore resource's property set ("Target Node", "Chain Length", "Match Rotation", "Attach Agent",
// "Attach Node").
//
// A module does not solve: it describes the chain to the skeleton instance's solver, computes the
// target every frame, and copies the solver's per-bone results into its values (one
// IKAnimatedValue per bent bone, kind 3, homogeneous), which enter the pose mix as any bone value.
// A module is set up on an agent by the chore (the add-to-chore-instance operation) and joins the
// agent's skeleton instance until the playing controller ends.
//
// Lifetime: the module's Animation part owns its values; the values point back at their module,
// and copies re-point them. The skeleton instance is held weakly (it dies with its node), the
// controller counted, the property set borrowed from the chore resource that embeds the module.
// Main thread only.
#include "animation/Animation.h"
#include "animation/AnimationValueInterface.h"
#include "animation/SkeletonInstance.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/Vector3.h"
#include "core/WeakPtr.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstdint>
#include <vector>

class IKChain;
class InverseKinematicsBase;
class Node;
class PlaybackController;
class PropertySet;
struct ChoreSetUpContext;

// One bone's procedural transform. Weight is 1 while the solver's result is in the value, else 0.
class IKAnimatedValue final : public AnimationValueInterfaceBase {
public:
    IKAnimatedValue(InverseKinematicsBase* owner, const Symbol& boneName);

    TypeDescription* GetValueDescription() override;
    // result is a ComputedValue<Transform>: the transform, weighted by weight × contribution, with
    // mix scale 1 − weight. A value at weight 0 asks its skeleton instance for a solve.
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override;

    InverseKinematicsBase* mpOwner; // not counted
    Transform mTransform;
    float mWeight = 0.0f;
};

class InverseKinematicsBase : public SkeletonInstance::IKRecord {
public:
    // Keys of the chore resource's property set, and the name that stands for "this agent".
    static Symbol TargetNodeKey() { return Symbol("Target Node"); }
    static Symbol ChainLengthKey() { return Symbol("Chain Length"); }
    static Symbol MatchRotationKey() { return Symbol("Match Rotation"); }
    static Symbol AttachAgentKey() { return Symbol("Attach Agent"); }
    static Symbol AttachNodeKey() { return Symbol("Attach Node"); }
    static Symbol DefaultName() { return Symbol("default"); }

    InverseKinematicsBase() = default;
    // Takes the source's values over (re-pointing them here), holds the same instance, controller
    // and settings; makes its own chain only when set up.
    InverseKinematicsBase(const InverseKinematicsBase& other);
    InverseKinematicsBase& operator=(const InverseKinematicsBase&) = delete;
    // Drops the modules of its controller from the instance, clears its values (taking them out of
    // the instance's mix first), deletes its chain.
    ~InverseKinematicsBase() override;

    virtual void Update() {}
    virtual void ResetChain() {}
    virtual void RegisterPropertyCallbacks() {}
    virtual TypeDescription* GetTypeDescription() = 0;
    virtual void* GetObjectPointer() = 0;

    // The add-to-chore-instance operation: binds the module to the context's agent. Answers 1.
    void SetUpForChoreAgent(const ChoreSetUpContext& context);
    static int32_t MetaSetUpForChoreAgent(void* object, TypeDescription* description, MemberDescription* member,
                                          void* userData);

    // SkeletonInstance::IKRecord.
    PlaybackController* GetIKController() const override { return mpController.Get(); }
    void PrepareSolve() override;
    void ReadSolverResults() override;
    void ClearSolverWeights() override;
    void MarkChainNodes() override;
    void Detach() override;

    SkeletonInstance* GetSkeletonInstance() const { return mpSkeletonInstance.Get(); }
    PropertySet* GetPropertySet() const { return mpPropertySet; }
    IKChain* GetChain() const { return mpChain; }
    Animation& GetAnimation() { return mAnimation; }
    int32_t GetValueCount() const { return mAnimation.GetValueCount(); }
    IKAnimatedValue* GetIKValue(int32_t index) const;
    float GetLastTime() const { return mLastTime; }

    Symbol mTargetNode;
    int32_t mChainLength = 0;

protected:
    // Walks from the target bone to the root (ending after the instance's node count, so repeated
    // names cannot loop), giving a value to each of the first mChainLength bones; visit sees every
    // bone. Then a new chain from the solver, when there is one.
    void BuildValuesAndChain(bool matchRotation, void (*visit)(InverseKinematicsBase&, SklNodeData&));
    void DeleteChain();
    void DropFromPropertySet();

    Animation mAnimation;
    WeakPtr<SkeletonInstance> mpSkeletonInstance;
    Ptr<PlaybackController> mpController;
    PropertySet* mpPropertySet = nullptr;
    IKChain* mpChain = nullptr;
    float mLastTime = 0.0f;

public:
    // Property callbacks: each stores the key's new value.
    void OnTargetNode(Symbol name) { mTargetNode = name; }
    void OnChainLength(int32_t length) { mChainLength = length; }
};

// One bone of an InverseKinematics chain, target bone first.
struct IKChainEntry {
    AnimationValueInterfaceBase* mpValue = nullptr; // the bone's Transform track (kind 3) in the target animation
    SklNodeData* mpNode = nullptr;
    Quaternion mRestRotation;
    Vector3 mRestPosition;
};

class InverseKinematics final : public InverseKinematicsBase {
public:
    InverseKinematics() = default;
    InverseKinematics(const InverseKinematics& other);
    ~InverseKinematics() override;

    void Update() override;
    void ResetChain() override;
    void RegisterPropertyCallbacks() override;
    TypeDescription* GetTypeDescription() override;
    void* GetObjectPointer() override { return this; }

    void BuildChain();
    // The target bone's pose in the target animation at the time, in the root node's space.
    Transform ComputeTarget(float time) const;
    // The target animation's length (loaded on demand), 1 without one.
    float GetLength() const;

    Handle<Animation> mhTargetAnimation;
    bool mbMatchRotation = false;
    std::vector<IKChainEntry> mChain;

    void OnMatchRotation(bool match) { mbMatchRotation = match; }
};

class InverseKinematicsAttach final : public InverseKinematicsBase {
public:
    InverseKinematicsAttach() = default;
    InverseKinematicsAttach(const InverseKinematicsAttach& other) = default;
    ~InverseKinematicsAttach() override = default;

    void Update() override;
    void RegisterPropertyCallbacks() override;
    TypeDescription* GetTypeDescription() override;
    void* GetObjectPointer() override { return this; }

    void BuildChain();
    // "default" names this agent / the agent's own node. Null when either is missing.
    Node* FindAttachNode() const;

    Symbol mAttachAgent;
    Symbol mAttachNode;

    void OnAttachAgent(Symbol name) { mAttachAgent = name; }
    void OnAttachNode(Symbol name) { mAttachNode = name; }
};

// Registers the three descriptions with the start-up table and the chore set-up operation.
void InstallInverseKinematicsTypes();

QV_TYPE_NAME(InverseKinematicsBase, "InverseKinematicsBase");
QV_TYPE_NAME(InverseKinematics, "InverseKinematics");
QV_TYPE_NAME(InverseKinematicsAttach, "InverseKinematicsAttach");
QV_DECLARE_TYPE_DESCRIPTION(InverseKinematicsBase);
QV_DECLARE_TYPE_DESCRIPTION(InverseKinematics);
QV_DECLARE_TYPE_DESCRIPTION(InverseKinematicsAttach);
