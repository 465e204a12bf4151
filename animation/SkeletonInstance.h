#pragma once
// The living skeleton of one agent: one scene node (SklNodeData) per skeleton entry, in entry
// order, hanging under a root node "Skeleton Instance" that is attached to the agent's node, plus
// "added" nodes that values or procedural code ask for by name (not attached to any parent).
// Node-transform and skeleton-pose values are bound to it (AddValue) and blended every frame by
// its pose mixer; Update writes the blend into the bone nodes' local transforms.
//
// A bone node is bound by the first value that drives it, as absolute or as homogeneous, and
// keeps that mode: a value asking for the other mode is refused. Local translation of a driven
// node = mHomogeneousRotation applied to (mHomogeneousScale x animated translation).
//
// Ownership: object data of the agent's node (deleted with it). The instance holds one reference
// on every node it made and releases them when it dies (a node still held elsewhere survives,
// detached). It locks its skeleton's cache record while it lives; a skeleton given without a
// record (made by hand) must outlive the instance. Main thread only.
#include "animation/Skeleton.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/SkinningMatrix.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "core/WeakPointerID.h"
#include "meta/TypeName.h"
#include "meta/resource/HandleLock.h"
#include "scene/Node.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Agent;
class AnimationMixerBase;
class IKSolver;
class AnimationValueInterfaceBase;
class PlaybackController;
class PropertySet;
class SkeletonInstance;

// One joint node (or an added node) of a skeleton instance.
class SklNodeData : public Node {
public:
    // Bits of mNodeFlags.
    enum : int32_t {
        eBlendFromReference = 0x2, // partial rotations blend from mReferenceRotation, else from identity
        eBoundAbsolute = 0x4,
        eBoundHomogeneous = 0x8,
        eSolverDriven = 0x10, // applied in the second pass
    };

    SklNodeData() = default;
    ~SklNodeData() override;

    // From the engine heap (the "Node" pool holds plain nodes only).
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // The rest transform (skeleton space) as one record.
    Transform GetRestXform() const { return Transform{mRestRotation, mRestTranslation}; }

    Quaternion mReferenceRotation;
    Vector3 mReferenceTranslation;
    Quaternion mRestRotation;
    Vector3 mRestTranslation;
    Vector3 mHomogeneousScale{1.0f, 1.0f, 1.0f};
    Quaternion mHomogeneousRotation;
    int32_t mNodeFlags = eBlendFromReference;
    int32_t mEntryIndex = -1; // -1 for an added node
    // Added nodes only: the node's own Transform mixer (made on its first value) and group weights.
    Ptr<AnimationMixerBase> mpMixer;
    Map<String, float> mResourceGroupMembership;
};

class SkeletonInstance : public WeakPointerID {
public:
    // One IK module bound to this instance (the modules live in a folder above). The instance
    // prepares every record before the solve, lets it read the results after, clears its weights
    // after the second pass, and detaches it when its controller ends or the instance dies.
    class IKRecord {
    public:
        virtual ~IKRecord() = default;
        // The controller that plays the module; the record is dropped when it ends.
        virtual PlaybackController* GetIKController() const = 0;
        virtual void PrepareSolve() = 0;
        virtual void ReadSolverResults() = 0;
        virtual void ClearSolverWeights() = 0;
        // Sets eSolverDriven on the bones the module drives.
        virtual void MarkChainNodes() = 0;
        // Lets go of the instance, the controller and the settings; called once the record is out of
        // the list.
        virtual void Detach() = 0;
    };

    // Makes the solver for an instance; the default is CreateIKSolver. Replaceable for tests.
    using SolverFactory = IKSolver* (*)(SkeletonInstance& instance);

    SkeletonInstance();
    SkeletonInstance(const SkeletonInstance&) = delete;
    SkeletonInstance& operator=(const SkeletonInstance&) = delete;
    // Deletes added nodes (mixers first) and the pose mixer, releases the nodes, the root node and
    // the skeleton lock.
    ~SkeletonInstance() override;

    // Builds an instance for the skeleton (rest data prepared first), attaches its root node under
    // agentNode (kept local transform) and hangs it on agentNode as object data under the empty
    // name. Null for a null skeleton or node, or when the node has an instance already.
    static SkeletonInstance* Create(Skeleton* skeleton, Agent* agent, Node* agentNode);
    // The agent module set-up: when the agent's set derives from the template, its key "Skeleton
    // File" names the skeleton; when that loads, an instance is made on the agent's node.
    static void SetUpModule(Agent* agent, const Handle<PropertySet>& moduleTemplate);

    // Builds the nodes for the skeleton under a root node of its own that is attached nowhere
    // (tools, tests); the previous nodes and mixers go first. Null: no nodes. Answers false only
    // when the skeleton has more than Skeleton::kMaxEntries entries (then no nodes).
    bool SetSkeleton(Skeleton* skeleton);
    Skeleton* GetSkeleton() const { return mpSkeleton; }
    Agent* GetAgent() const { return mpAgent; }
    Node* GetRootNode() const { return mpRootNode.Get(); }

    int32_t GetNodeCount() const { return int32_t(mNodes.size()); }
    SklNodeData* GetNode(int32_t index) const {
        return index >= 0 && index < GetNodeCount() ? mNodes[size_t(index)] : nullptr;
    }
    // The joint node of that name, or null.
    SklNodeData* FindNode(const Symbol& name) const;
    // FindNode, then the added nodes.
    SklNodeData* FindNodeOrAdded(const Symbol& name) const;
    // The added node of that name; with create, a new one is appended when absent (named, bound to
    // the agent, attached nowhere). Null otherwise.
    SklNodeData* GetAddedNode(const Symbol& name, bool create);
    int32_t GetAddedNodeCount() const { return int32_t(mAddedNodes.size()); }
    // Moves every added node that is an ancestor of an earlier one in front of it.
    void SortAddedNodes();
    void PrepareNodes() {}

    // Binds one value: kind 3 (node transform) to its bone (pose mixer) or added node (its own
    // mixer), kind 8 (skeleton pose) to the pose mixer. False when refused: another kind, a name
    // with no node, or a binding mode that conflicts with a node's earlier one (one console line).
    bool AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    // Takes the controller's values out of the pose mixer and every added node's mixer.
    void RemoveValues(PlaybackController* controller);
    AnimationMixerBase* GetPoseMixer() const { return mpPoseMixer.Get(); }

    // The per-frame pose: at most once per frame number (a parent skeleton, one whose agent node
    // is an ancestor of this one's, updates first), then the first pass, then, while a solver
    // waits, the solve and the second pass. Update() uses the engine's frame number.
    void Update();
    void Update(int32_t frame);
    // One pass: the pose mixer's blend into the bone nodes, then each added node's mixer.
    void UpdatePose(bool secondPass);
    // Passes run by Update (tests and diagnostics).
    int32_t GetUpdateCount() const { return mUpdateCount; }

    // Binds the node to a mode: homogeneous (0x8) or absolute (0x4, with that translation scale).
    // A node bound already accepts only the same mode; a mismatch prints one line and answers false.
    bool BindNode(SklNodeData& node, bool homogeneous, const Vector3& translationScale);

    // One matrix per node: the node's world transform relative to the agent's (the root node's
    // parent; identity without one) times the inverse of its rest transform. Answers the number
    // written (at most count).
    int32_t GetSkinningMatrices(SkinningMatrix* out, int32_t count) const;
    // The same computation as records (rotation, translation) and, when given, as matrices.
    int32_t ComputeSkinningTransforms(Transform* records, SkinningMatrix* matrices, int32_t count) const;
    // That computation for one node.
    Transform GetSkinningTransform(const SklNodeData& node) const;

    // Recomputes the skeleton's rest data and copies rest transforms, flags and homogeneous data
    // onto the nodes whose names match its entries.
    void ResetHomogeneousInfo();

    // The solver (made on first request through the factory and attached to this instance; null
    // when the factory makes none). It runs in Update only once it exists.
    IKSolver* GetSolver();
    bool HasSolver() const { return mpSolver != nullptr; }
    void SetSolverPending(bool pending) { mbSolverPending = pending; }
    bool IsSolverPending() const { return mbSolverPending; }
    // Null restores the default factory.
    static void SetSolverFactoryForTests(SolverFactory factory);

    // Appends the record, marks its bones and registers an end handler on its controller (a record
    // without a controller is not taken). A record already listed is not added twice.
    void AddIKNode(IKRecord* record);
    // Drops every record of the controller (handler removed, record detached), clears
    // eSolverDriven on every node, re-marks the remaining records' bones and deletes the solver
    // when no record remains.
    void OnIKControllerEnd(PlaybackController* controller);
    int32_t GetIKNodeCount() const { return int32_t(mIKNodes.size()); }

    // a x b: b applied first.
    static Transform Compose(const Transform& a, const Transform& b);
    static Transform Inverse(const Transform& t);

private:
    friend struct TypeDescriptionGetter<SkeletonInstance>;
    void DestroyNodes();
    void DropIKNodes();
    void RunSolver();
    void ApplyToNode(SklNodeData& node, const Transform& animated, const Transform* additive, float translationWeight,
                     float rotationWeight, bool secondPass);
    SkeletonInstance* FindParentInstance() const;

    Agent* mpAgent = nullptr; // not counted: agents are not counted objects
    Ptr<Node> mpRootNode;
    HandleLock<Skeleton> mhSkeleton;
    Skeleton* mpSkeleton = nullptr;
    std::vector<SklNodeData*> mNodes;      // one reference each
    std::vector<SklNodeData*> mAddedNodes; // one reference each
    Ptr<AnimationMixerBase> mpPoseMixer;
    std::vector<IKRecord*> mIKNodes; // not owned
    IKSolver* mpSolver = nullptr;
    bool mbSolverPending = false;
    int32_t mLastUpdateFrame = -1;
    int32_t mUpdateCount = 0;
};

// Object data of a node under the empty name (ObjOwner::GetObjData<SkeletonInstance>).
QV_TYPE_NAME(SkeletonInstance, "SkeletonInstance");
QV_TYPE_NAME(SklNodeData, "SklNodeData");
QV_DECLARE_TYPE_DESCRIPTION(SkeletonInstance);
QV_DECLARE_TYPE_DESCRIPTION(SklNodeData);
