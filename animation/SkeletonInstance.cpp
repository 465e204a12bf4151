/*
 * Turns a skeleton into a tree of nodes under an agent's node and poses that tree once a frame
 * from animation values. Values are bound to nodes by name and lent to mixers: one mixer for the
 * skeleton's joints and one for each added node that is driven. An update poses the parent
 * instance first, mixes and writes local transforms, and, when a solver exists, runs it and makes
 * a second pass over the nodes it drives. Skinning then reads the resulting world transforms
 * relative to the agent and the rest pose. Joint index, entry index and node index are the same
 * number, and much of the code relies on that.
 */
#include "animation/SkeletonInstance.h"

#include "animation/AnimationMixer.h"
#include "animation/AnimationValueInterface.h"
#include "animation/IKSolver.h"
#include "animation/PlaybackController.h"
#include "animation/SkeletonPose.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/ConsoleGuards.h"
#include "core/DebugString.h"
#include "core/FastTempAllocator.h"
#include "core/FrameClock.h"
#include "core/Set.h"
#include "meta/ComputedValue.h"
#include "meta/HandleReflection.h"
#include "meta/PropertySet.h"
#include "meta/ContainerReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr const char* kAnimationCategory = "Animation";
constexpr float kTinySquared = 1e-20f;

// Shared by the whole program: a replacement affects solvers created from then on, in whichever
// instance.
SkeletonInstance::SolverFactory gSolverFactory = &CreateIKSolver;

using IKEndHandler = MethodOptimizedImpl<SkeletonInstance, void(PlaybackController*)>;

Quaternion NormalizedOrIdentity(const Quaternion& q) {
    const float lengthSquared = Dot(q, q);
    if (!(lengthSquared >= kTinySquared))
        return Quaternion();
    return q * (1.0f / std::sqrt(lengthSquared));
}

Vector3 Scale(const Vector3& a, const Vector3& b) { return Vector3{a.x * b.x, a.y * b.y, a.z * b.z}; }

// The reference translation of a node: its local translation taken back through its homogeneous
// rotation and scale.
Vector3 UnmapTranslation(const Vector3& local, const SklNodeData& node) {
    // Undoes the last step of ApplyToNode, which scales and then turns; here the turn is taken
    // back first and the scale second. With scale 2 and no rotation, a local (0, 2, 0) becomes (0,
    // 1, 0). The scale must have no zero component, which the callers see to by a minimum bone
    // length or SanitizeTranslationScale.
    const Vector3 turned = Vector3::Rotate(local, Conjugate(node.mHomogeneousRotation));
    const Vector3& s = node.mHomogeneousScale;
    return Vector3{turned.x / s.x, turned.y / s.y, turned.z / s.z};
}

// Mixers take the value through a slot that only lends it: a Ptr would release a value its entry
// is to own when the slot went out of scope, so the slot is never destroyed (it holds no count).
void LendToMixer(AnimationMixerBase& mixer, PlaybackController* controller, AnimationValueInterfaceBase* value) {
    alignas(Ptr<AnimationValueInterfaceBase>) unsigned char storage[sizeof(Ptr<AnimationValueInterfaceBase>)];
    auto* slot = ::new (storage) Ptr<AnimationValueInterfaceBase>(value);
    mixer.AddValue(controller, slot, nullptr);
}

SklNodeData* MakeNode(const Symbol& name, Agent* agent) {
    auto* node = new SklNodeData();
    if (!node)
        return nullptr;
    // This count belongs to the list that takes the node; DestroyNodes gives it back.
    node->ModifyRefCount(1);
    node->mName = name;
    node->SetAgent(agent);
    return node;
}

} // namespace

// ---- SklNodeData -----------------------------------------------------------------------------------

SklNodeData::~SklNodeData() = default;

// Being noexcept, a failed allocation makes the new expression yield null instead of throwing,
// which is what MakeNode tests for.
void* SklNodeData::operator new(size_t size) noexcept { return ::operator new(size, std::nothrow); }

void SklNodeData::operator delete(void* block) noexcept { ::operator delete(block); }

// ---- Life ----------------------------------------------------------------------------------------

SkeletonInstance::SkeletonInstance() = default;

SkeletonInstance::~SkeletonInstance() {
    // IK records go first: their controllers hold end handlers that point at this object, and the
    // records refer to its nodes and solver.
    DropIKNodes();
    DestroyNodes();
    delete mpSolver;
    mpSolver = nullptr;
}

// Returns the instance to its state without a skeleton; also used by SetSkeleton before building
// anew. IK records and the solver are not touched.
void SkeletonInstance::DestroyNodes() {
    for (SklNodeData* node : mAddedNodes) {
        node->mpMixer.Release();
        node->Detach(false);
        node->ModifyRefCount(-1);
    }
    mAddedNodes.clear();
    mpPoseMixer.Release();
    // Children first, so no node is left hanging under a node that goes.
    for (size_t i = mNodes.size(); i-- > 0;) {
        SklNodeData* node = mNodes[i];
        node->DeleteAllObjData();
        node->Detach(false);
        node->ModifyRefCount(-1);
    }
    mNodes.clear();
    if (Node* root = mpRootNode.Get())
        root->Detach(false);
    mpRootNode.Release();
    mhSkeleton.ReleaseLock();
    mpSkeleton = nullptr;
    // Lets an Update in the current frame run again for the next skeleton instead of being skipped
    // as already done.
    mLastUpdateFrame = -1;
}

bool SkeletonInstance::SetSkeleton(Skeleton* skeleton) {
    // The old skeleton goes before the new one is checked, so a refusal leaves the instance empty.
    // A null skeleton is a plain request to clear and succeeds.
    DestroyNodes();
    if (!skeleton)
        return true;
    const int32_t n = skeleton->GetEntryCount();
    if (n > Skeleton::kMaxEntries)
        return false;
    // Must come before the nodes are made: they copy the rest transform, bone length and
    // anim-scale rotation from the entries.
    skeleton->PrepareRestData();
    mpSkeleton = skeleton;
    if (ObjectCache* cache = ObjectCache::Get())
        if (HandleObjectInfo* info = cache->FindObjectInfoByObject(skeleton))
            mhSkeleton.SetObjectInfo(info);

    Node* root = Node::Create();
    if (!root)
        return false;
    mpRootNode = root;
    root->ModifyRefCount(-1); // the creation's count moved into mpRootNode
    root->mName = Symbol("Skeleton Instance");
    root->SetAgent(mpAgent);

    mNodes.reserve(size_t(n));
    for (int32_t j = 0; j < n; ++j) {
        const Skeleton::Entry& entry = skeleton->mEntries[j];
        SklNodeData* node = MakeNode(entry.mJointName, mpAgent);
        if (!node)
            break;
        node->mEntryIndex = j;
        node->mLocalXform = Transform{entry.mLocalQuat, entry.mLocalPos};
        node->mRestRotation = entry.mRestXform.mRot;
        node->mRestTranslation = entry.mRestXform.mTrans;
        // The bone length becomes the scale, so the reference translation is measured in bone
        // lengths. For a local position (0, 2, 0) and no anim scale, the scale is 2 and the
        // reference (0, 1, 0). A joint sitting on its parent has no length to divide by and keeps
        // the node's initial mapping.
        if (entry.mBoneLength > 0.000001f) {
            node->mHomogeneousScale = Vector3{entry.mBoneLength, entry.mBoneLength, entry.mBoneLength};
            node->mHomogeneousRotation = entry.mAnimScaleRotation;
        }
        node->mReferenceRotation = entry.mLocalQuat;
        // Needs the scale and rotation set just above.
        node->mReferenceTranslation = UnmapTranslation(entry.mLocalPos, *node);
        mNodes.push_back(node);
    }
    // Linking waits until the nodes exist, because an entry may name a parent that comes later in
    // the list.
    for (int32_t j = 0; j < int32_t(mNodes.size()); ++j) {
        const int32_t p = skeleton->mEntries[j].mParentIndex;
        Node* parent = p >= 0 && p < int32_t(mNodes.size()) && p != j ? mNodes[size_t(p)] : nullptr;
        // A parent on a cycle (a hand-made skeleton) is refused by the tree: the root takes the node.
        if (!parent || !mNodes[size_t(j)]->AttachTo(parent, false))
            mNodes[size_t(j)]->AttachTo(root, false);
    }
    // False when an allocation failed part way; the nodes made so far remain until the next
    // DestroyNodes.
    return int32_t(mNodes.size()) == n;
}

SkeletonInstance* SkeletonInstance::Create(Skeleton* skeleton, Agent* agent, Node* agentNode) {
    // One instance per node: a second request is refused and the existing one stays.
    if (!skeleton || !agentNode || agentNode->GetObjData<SkeletonInstance>(Symbol(), false))
        return nullptr;
    auto* instance = new SkeletonInstance();
    instance->mpAgent = agent;
    // Keys that drive the instance (through callbacks registered on the agent's set) apply at once.
    if (PropertySet* props = agent ? agent->GetProps() : nullptr)
        props->CallAllCallbacks(instance);
    if (!instance->SetSkeleton(skeleton)) {
        ConsoleReport(kConsoleLevelError, kAnimationCategory, "agent \"%s\": the skeleton has too many joints",
                      agent ? agent->GetName().c_str() : "");
        delete instance;
        return nullptr;
    }
    // The root must sit directly under the agent's node: FindParentInstance and
    // GetSkinningTransform take the root's parent to be that node.
    instance->mpRootNode->AttachTo(agentNode, false);
    return agentNode->AddObjData<SkeletonInstance>(instance, Symbol());
}

void SkeletonInstance::SetUpModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    PropertySet* props = agent->GetProps();
    Node* node = agent->GetNode();
    if (!props || !node)
        return;
    static const Symbol kSkeletonFile("Skeleton File");
    Handle<Skeleton> handle;
    // The property may hold a handle or a plain name; the name is tried second and turned into a
    // handle. Without either, the agent simply gets no skeleton.
    if (!props->GetKeyValue(kSkeletonFile, handle)) {
        String name;
        if (!props->GetKeyValue(kSkeletonFile, name) || name.empty())
            return;
        handle.SetObject(name);
    }
    if (Skeleton* skeleton = handle.Get())
        Create(skeleton, agent, node);
}

// ---- Nodes ---------------------------------------------------------------------------------------

SklNodeData* SkeletonInstance::FindNode(const Symbol& name) const {
    for (SklNodeData* node : mNodes)
        if (node->mName == name)
            return node;
    return nullptr;
}

// Skeleton joints take precedence, so an added node with a joint's name is not found this way.
SklNodeData* SkeletonInstance::FindNodeOrAdded(const Symbol& name) const {
    if (SklNodeData* node = FindNode(name))
        return node;
    for (SklNodeData* node : mAddedNodes)
        if (node->mName == name)
            return node;
    return nullptr;
}

SklNodeData* SkeletonInstance::GetAddedNode(const Symbol& name, bool create) {
    for (SklNodeData* node : mAddedNodes)
        if (node->mName == name)
            return node;
    if (!create)
        return nullptr;
    // A new node has no parent yet; placing it in the tree is left to the caller.
    SklNodeData* node = MakeNode(name, mpAgent);
    if (node)
        mAddedNodes.push_back(node);
    return node;
}

// Orders the added nodes so that ancestors come before their descendants, the order in which
// UpdatePose visits them.
void SkeletonInstance::SortAddedNodes() {
    auto isAncestor = [](const Node* ancestor, const Node* node) {
        for (const Node* up = node->GetParent(); up; up = up->GetParent())
            if (up == ancestor)
                return true;
        return false;
    };
    // An ancestor found after one of its descendants moves in front of it; the walk then looks
    // again from the moved node's new place (trees hold no cycles, so this ends).
    for (size_t i = 0; i < mAddedNodes.size(); ++i) {
        for (size_t k = i + 1; k < mAddedNodes.size(); ++k) {
            if (isAncestor(mAddedNodes[k], mAddedNodes[i])) {
                SklNodeData* ancestor = mAddedNodes[k];
                mAddedNodes.erase(mAddedNodes.begin() + std::ptrdiff_t(k));
                mAddedNodes.insert(mAddedNodes.begin() + std::ptrdiff_t(i), ancestor);
                // The increment makes the search resume right after the moved node. For [C, B, A],
                // with A above B above C, B moves first to give [B, C, A], then A to give [A, B,
                // C].
                k = i;
            }
        }
    }
}

// Fixes how a node's translation values are read. The first value decides between the two
// mappings; later ones must ask for the same or are refused, since one node cannot mix
// translations given in two units.
bool SkeletonInstance::BindNode(SklNodeData& node, bool homogeneous, const Vector3& translationScale) {
    const int32_t wanted = homogeneous ? SklNodeData::eBoundHomogeneous : SklNodeData::eBoundAbsolute;
    const int32_t bound = node.mNodeFlags & (SklNodeData::eBoundAbsolute | SklNodeData::eBoundHomogeneous);
    if (bound) {
        if (bound == wanted)
            return true;
        ConsoleReport(kConsoleLevelNotice, kAnimationCategory, "skeleton node \"%s\": bound %s, a value asks for it %s",
                      node.mName.AsString().c_str(), homogeneous ? "as absolute" : "as homogeneous",
                      homogeneous ? "as homogeneous" : "as absolute");
        return false;
    }
    // The pose the node has at this moment becomes the reference that partial weights blend from.
    node.mReferenceRotation = node.mLocalXform.mRot;
    node.mNodeFlags |= wanted;
    if (!homogeneous) {
        // Absolute translations are divided by the anim scale and not turned: with scale (2, 1,
        // 1), a local (4, 1, 0) gives the reference (2, 1, 0). A homogeneous binding keeps the
        // scale and rotation the node already has.
        node.mHomogeneousScale = Skeleton::SanitizeTranslationScale(translationScale);
        node.mHomogeneousRotation = Quaternion();
    }
    // Has to follow the change of scale, otherwise the reference would be in the old units.
    node.mReferenceTranslation = UnmapTranslation(node.mLocalXform.mTrans, node);
    return true;
}

// ---- Values --------------------------------------------------------------------------------------

bool SkeletonInstance::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    if (!value)
        return false;
    const int32_t kind = value->GetValueKind();
    // The joint mixer is made when the first value needs it. If no mixer is registered for poses,
    // SkeletonPoseMixer is used directly.
    auto ensurePoseMixer = [this]() -> AnimationMixerBase* {
        if (!mpPoseMixer) {
            AnimationMixerBase* mixer = CreateAnimationMixer(GetTypeDescription<SkeletonPose>());
            if (!mixer)
                mixer = new SkeletonPoseMixer();
            mixer->mName = Symbol("SkeletonPose");
            mixer->SetValueKind(eValueKindSkeletonPose);
            mpPoseMixer = mixer;
        }
        return mpPoseMixer.Get();
    };
    if (kind == eValueKindNodeTransform) {
        const bool homogeneous = (value->mFlags & kAnimValueHomogeneous) != 0;
        const int32_t entry = mpSkeleton ? mpSkeleton->FindEntryIndex(value->mName) : -1;
        // The entry index is used as a node index, so it is also checked against the nodes that
        // exist.
        if (entry >= 0 && entry < GetNodeCount()) {
            // Binding comes before lending, so a refused value never reaches a mixer.
            if (!BindNode(*mNodes[size_t(entry)], homogeneous, mpSkeleton->mEntries[entry].mAnimTranslationScale))
                return false;
            LendToMixer(*ensurePoseMixer(), controller, value);
            return true;
        }
        // Nodes are not created on demand: a value whose name matches neither a joint nor an
        // existing added node is refused.
        SklNodeData* added = GetAddedNode(value->mName, false);
        if (!added || !BindNode(*added, homogeneous, Vector3{1.0f, 1.0f, 1.0f}))
            return false;
        if (!added->mpMixer) {
            // The mixer is chosen by the type of the first value, and unlike the joint mixer it
            // has no fallback.
            AnimationMixerBase* mixer = CreateAnimationMixer(value->GetValueDescription());
            if (!mixer)
                return false;
            mixer->mName = value->mName;
            added->mpMixer = mixer;
        }
        LendToMixer(*added->mpMixer, controller, value);
        return true;
    }
    if (kind == eValueKindSkeletonPose) {
        Set<Symbol> names;
        value->CollectNames(&names);
        for (SklNodeData* node : mNodes) {
            // A pose value drives the whole skeleton: the joints it names are bound as absolute,
            // the others as homogeneous.
            const bool absolute = names.find(node->mName) != names.end();
            const Vector3& scale = mpSkeleton->mEntries[node->mEntryIndex].mAnimTranslationScale;
            if (!BindNode(*node, !absolute, scale))
                return false;
        }
        LendToMixer(*ensurePoseMixer(), controller, value);
        return true;
    }
    return false;
}

// Bindings stay in place after the values are gone, so a later value for the same node must still
// ask for the same mapping.
void SkeletonInstance::RemoveValues(PlaybackController* controller) {
    if (mpPoseMixer)
        mpPoseMixer->RemoveValues(controller);
    for (SklNodeData* node : mAddedNodes)
        if (node->mpMixer)
            node->mpMixer->RemoveValues(controller);
}

// ---- Update --------------------------------------------------------------------------------------

SkeletonInstance* SkeletonInstance::FindParentInstance() const {
    Node* root = mpRootNode.Get();
    Node* agentNode = root ? root->GetParent() : nullptr;
    // Starts above the agent's own node, whose object data holds this instance.
    for (Node* up = agentNode ? agentNode->GetParent() : nullptr; up; up = up->GetParent()) {
        if (up->GetObjDataCount() == 0)
            continue;
        if (SkeletonInstance* other = up->GetObjData<SkeletonInstance>(Symbol(), false))
            if (other != this)
                return other;
    }
    return nullptr;
}

void SkeletonInstance::Update() { Update(FrameClock::GetFrameNumber()); }

void SkeletonInstance::Update(int32_t frame) {
    if (frame == mLastUpdateFrame)
        return;
    mLastUpdateFrame = frame; // set first: a parent chain can never come back here
    // The agent can hang below a joint of the other instance, so that joint must have this frame's
    // pose first.
    if (SkeletonInstance* parent = FindParentInstance())
        parent->Update(frame);
    ++mUpdateCount;
    UpdatePose(false);
    if (mpSolver)
        RunSolver();
}

// Solves between two pose passes. The first pass has already given the solver an animated pose;
// its results are then mixed in by the second pass, which touches only the nodes it drives.
void SkeletonInstance::RunSolver() {
    const bool pending = mbSolverPending;
    if (pending) {
        for (size_t i = 0; i < mIKNodes.size(); ++i)
            mIKNodes[i]->PrepareSolve();
        mpSolver->Solve(this);
        for (size_t i = 0; i < mIKNodes.size(); ++i)
            mIKNodes[i]->ReadSolverResults();
    }
    // Runs even when no solve is pending, because the first pass leaves the reference pose of
    // solver-driven nodes to this one.
    UpdatePose(true);
    if (pending)
        for (size_t i = 0; i < mIKNodes.size(); ++i)
            mIKNodes[i]->ClearSolverWeights();
    mbSolverPending = false;
}

// Blends an animated transform into a node and writes its local transform. The translations are in
// the node's reference units and become real lengths only at the end.
void SkeletonInstance::ApplyToNode(SklNodeData& node, const Transform& animated, const Transform* additive,
                                   float translationWeight, float rotationWeight, bool secondPass) {
    const bool solverDriven = (node.mNodeFlags & SklNodeData::eSolverDriven) != 0;
    if (secondPass && !solverDriven)
        return;
    // Weight 0 keeps the reference and 1 takes the animated value. From (0, 1, 0) to (0, 2, 0) at
    // weight 0.25 the result is (0, 1.25, 0).
    Vector3 t = node.mReferenceTranslation + (animated.mTrans - node.mReferenceTranslation) * translationWeight;
    Quaternion r;
    if (rotationWeight > 0.999999f) {
        r = animated.mRot;
    } else {
        // Without the flag, a partial rotation fades in from no rotation at all instead of from
        // the reference.
        Quaternion base = (node.mNodeFlags & SklNodeData::eBlendFromReference) ? node.mReferenceRotation : Quaternion();
        // A quaternion and its negative are the same rotation; picking the nearer one makes the
        // blend take the shorter way.
        if (Dot(base, animated.mRot) < 0.0f)
            base = -base;
        r = NormalizedOrIdentity(base + (animated.mRot - base) * rotationWeight);
    }
    // In the first pass a solver-driven node keeps its old reference, so that the second pass
    // blends from the same start and the weight is not applied twice.
    if (secondPass || !solverDriven) {
        node.mReferenceRotation = r;
        node.mReferenceTranslation = t;
    }
    // Added after the reference is saved; otherwise the additive part would pile up frame after
    // frame.
    if (additive) {
        t = t + Vector3::Rotate(additive->mTrans, r);
        r = r * additive->mRot;
    }
    // Back to real lengths: with scale 2 and no rotation, (0, 1.25, 0) becomes (0, 2.5, 0).
    node.mLocalXform.mTrans = Vector3::Rotate(Scale(node.mHomogeneousScale, t), node.mHomogeneousRotation);
    node.mLocalXform.mRot = r;
    node.Invalidate();
}

void SkeletonInstance::UpdatePose(bool secondPass) {
    if (!mpSkeleton)
        return;
    if (mpPoseMixer && !mNodes.empty()) {
        // The pose's arrays come from the temporary allocator; going back to the mark frees them
        // together, so nothing of the pose may be used past SetMark.
        const int32_t mark = FastTempAllocator::GetMark();
        SkeletonPose pose;
        if (pose.AttachTemporary(mpSkeleton, true)) {
            // Starts each bone at full weight. The table of ones has a fixed length, which is
            // where the limit on joints comes from.
            mpPoseMixer->ComputeValue(&pose, nullptr, GetAnimationMixerUnitWeights(), 0.0f);
            const bool additive = (mpPoseMixer->mFlags & kAnimValueAdditive) != 0;
            const int32_t n = GetNodeCount() < pose.mBoneCount ? GetNodeCount() : pose.mBoneCount;
            for (int32_t i = 0; i < n; ++i) {
                // A joint has one contribution for translation and rotation, whereas added nodes
                // below carry one for each.
                const float c = pose.mpContribution[i];
                const Transform bone = pose.GetBone(i);
                if (additive) {
                    const Transform extra = pose.GetAdditiveBone(i);
                    ApplyToNode(*mNodes[size_t(i)], bone, &extra, c, c, secondPass);
                } else {
                    ApplyToNode(*mNodes[size_t(i)], bone, nullptr, c, c, secondPass);
                }
            }
        }
        FastTempAllocator::SetMark(mark);
    }
    for (SklNodeData* node : mAddedNodes) {
        if (!node->mpMixer)
            continue;
        ComputedValue<Transform> result;
        node->mpMixer->ComputeValue(&result, nullptr, GetAnimationMixerUnitWeights(), 0.0f);
        ApplyToNode(*node, result.mValue, &result.mAdditiveValue, result.mContribution, result.mRotationContribution,
                    secondPass);
    }
}

// ---- Skinning ------------------------------------------------------------------------------------

Transform SkeletonInstance::Compose(const Transform& a, const Transform& b) {
    return Transform{a.mRot * b.mRot, Vector3::Rotate(b.mTrans, a.mRot) + a.mTrans};
}

Transform SkeletonInstance::Inverse(const Transform& t) {
    // The conjugate is the inverse only for unit quaternions, so t must hold a normalised
    // rotation.
    const Quaternion inverse = Conjugate(t.mRot);
    return Transform{inverse, Vector3::Rotate(t.mTrans, inverse) * -1.0f};
}

Transform SkeletonInstance::GetSkinningTransform(const SklNodeData& node) const {
    // Node world transforms are const reads once current; a stale one is brought up to date here.
    auto& live = const_cast<SklNodeData&>(node);
    // Reading the world transform may refresh the node's cached one, which is why this const
    // method needs a mutable reference.
    const Transform& world = live.GetGlobalTransform();
    Node* root = mpRootNode.Get();
    Node* agentNode = root ? root->GetParent() : nullptr;
    const Transform agent = agentNode ? agentNode->GetGlobalTransform() : Transform();
    const Quaternion toAgent = Conjugate(agent.mRot);
    // The node's rotation and position seen from the agent, so the result does not change when the
    // agent moves as a whole.
    const Quaternion rr = toAgent * world.mRot;
    const Vector3 tr = Vector3::Rotate(world.mTrans - agent.mTrans, toAgent);
    const Quaternion restInverse = Conjugate(node.mRestRotation);
    // Takes a vertex out of the joint's rest pose and into its current one. At rest the result is
    // the identity; a joint resting at (0, 1, 0) and now at (0, 3, 0), without rotation, gives the
    // translation (0, 2, 0).
    return Transform{rr * restInverse,
                     tr + Vector3::Rotate(Vector3::Rotate(node.mRestTranslation * -1.0f, restInverse), rr)};
}

int32_t SkeletonInstance::ComputeSkinningTransforms(Transform* records, SkinningMatrix* matrices, int32_t count) const {
    // Either output may be null, and one given must have room for this many. A negative count
    // writes nothing and gives 0.
    const int32_t n = count < GetNodeCount() ? count : GetNodeCount();
    for (int32_t i = 0; i < n; ++i) {
        const Transform t = GetSkinningTransform(*mNodes[size_t(i)]);
        if (records)
            records[i] = t;
        if (matrices) {
            // Unit scale, because bone lengths are already part of the joint positions and must
            // not stretch the mesh.
            SkinningMatrix::Compose(matrices[i], Vector3{1.0f, 1.0f, 1.0f}, t.mRot, t.mTrans);
            for (int r = 0; r < 4; ++r)
                matrices[i](r, 3) = r == 3 ? 1.0f : 0.0f;
        }
    }
    return n > 0 ? n : 0;
}

int32_t SkeletonInstance::GetSkinningMatrices(SkinningMatrix* out, int32_t count) const {
    return out ? ComputeSkinningTransforms(nullptr, out, count) : 0;
}

void SkeletonInstance::ResetHomogeneousInfo() {
    if (!mpSkeleton)
        return;
    // Changes the skeleton itself, which other instances may share; their nodes keep their own
    // copies until they are reset too.
    mpSkeleton->RecomputeRestData();
    for (SklNodeData* node : mNodes) {
        const int32_t j = mpSkeleton->FindEntryIndex(node->mName);
        if (j < 0)
            continue;
        const Skeleton::Entry& entry = mpSkeleton->mEntries[j];
        node->mRestRotation = entry.mRestXform.mRot;
        node->mRestTranslation = entry.mRestXform.mTrans;
        // Overwrites the node's flags with the entry's, so earlier binding marks do not carry over
        // and the next value can choose the mapping again.
        node->mNodeFlags = int32_t(entry.mFlags.mFlags);
        const bool long_ = entry.mBoneLength > 0.000001f;
        node->mHomogeneousScale =
            long_ ? Vector3{entry.mBoneLength, entry.mBoneLength, entry.mBoneLength} : Vector3{1.0f, 1.0f, 1.0f};
        node->mHomogeneousRotation = long_ ? entry.mAnimScaleRotation : Quaternion();
    }
}

// ---- Solver --------------------------------------------------------------------------------------

IKSolver* SkeletonInstance::GetSolver() {
    if (!mpSolver) {
        // The factory may give null; nothing is remembered then, and the next call tries again.
        mpSolver = gSolverFactory(*this);
        if (mpSolver)
            mpSolver->Attach(this);
    }
    return mpSolver;
}

void SkeletonInstance::SetSolverFactoryForTests(SolverFactory factory) {
    // Null brings back the standard factory. Solvers already made are kept.
    gSolverFactory = factory ? factory : &CreateIKSolver;
}

void SkeletonInstance::AddIKNode(IKRecord* record) {
    PlaybackController* controller = record ? record->GetIKController() : nullptr;
    // A record needs a controller, since the controller's end is what takes it off the list again.
    // A record already listed is ignored, which also avoids a second handler.
    if (!controller || std::find(mIKNodes.begin(), mIKNodes.end(), record) != mIKNodes.end())
        return;
    mIKNodes.push_back(record);
    // Sets the solver mark on the nodes of the record's chain, which moves their final blend to
    // the second pass.
    record->MarkChainNodes();
    controller->mEndCallbacks.Add(new IKEndHandler(this, &SkeletonInstance::OnIKControllerEnd));
}

void SkeletonInstance::OnIKControllerEnd(PlaybackController* controller) {
    // The ended records leave the list before they are detached, so the list holds no
    // half-detached record during those calls.
    std::vector<IKRecord*> ended;
    for (size_t i = 0; i < mIKNodes.size();) {
        if (mIKNodes[i]->GetIKController() == controller) {
            ended.push_back(mIKNodes[i]);
            mIKNodes.erase(mIKNodes.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    // Built on the stack just to be compared: it equals the handlers made in AddIKNode because it
    // has the same object and method.
    const IKEndHandler handler(this, &SkeletonInstance::OnIKControllerEnd);
    for (IKRecord* record : ended) {
        // One handler was added per record, so one is removed per record: two records on the same
        // controller need two removals.
        if (controller)
            controller->mEndCallbacks.Remove(&handler);
        record->Detach(); // may let the controller go: nothing of it is used after this
    }
    // Chains can share nodes, so the marks are cleared everywhere and set again by the records
    // that remain.
    for (SklNodeData* node : mNodes)
        node->mNodeFlags &= ~SklNodeData::eSolverDriven;
    for (IKRecord* record : mIKNodes)
        record->MarkChainNodes();
    // The solver lives as long as there are records; GetSolver makes a new one when it is next
    // needed.
    if (mIKNodes.empty()) {
        delete mpSolver;
        mpSolver = nullptr;
    }
}

void SkeletonInstance::DropIKNodes() {
    std::vector<IKRecord*> records;
    // The member list is empty before the first Detach, so a call back into this object finds no
    // records.
    records.swap(mIKNodes);
    const IKEndHandler handler(this, &SkeletonInstance::OnIKControllerEnd);
    for (IKRecord* record : records) {
        // The handler comes off before Detach, after which the controller may be gone.
        if (PlaybackController* controller = record->GetIKController())
            controller->mEndCallbacks.Remove(&handler);
        record->Detach();
    }
}

// ---- Descriptions --------------------------------------------------------------------------------

namespace {

// The node list is named for what it holds; it is never serialised, copied or compared through its
// description, so the type is a name only.
TypeDescription* GetSklNodeListDescription() {
    static TypeDescription sDescription;
    if (!sDescription.IsInitialized())
        sDescription.Initialize("DCArray<SklNodeData>");
    return &sDescription;
}

} // namespace

// Object data of a node: described for lookups by type, never serialised.
TypeDescription* TypeDescriptionGetter<SkeletonInstance>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SkeletonInstance> builder(sDescription);
    static MemberDescription sAgent, sSkeleton, sNodes;
    builder.AddMember<Ptr<PtrBase>>(sAgent, "mpAgent", QV_META_OFFSETOF(SkeletonInstance, mpAgent),
                                    kMemberNotSerialized);
    builder.AddMember<Handle<Skeleton>>(sSkeleton, "mhSkeleton", QV_META_OFFSETOF(SkeletonInstance, mhSkeleton),
                                        kMemberNotSerialized);
    // Registered with a placeholder type to get the name and offset in; the getter is then
    // replaced below with the one that names the list.
    MemberDescription& nodes = builder.AddMember<Ptr<PtrBase>>(
        sNodes, "mNodes", QV_META_OFFSETOF(SkeletonInstance, mNodes), kMemberNotSerialized);
    nodes.mpGetTypeDescription = &GetSklNodeListDescription;
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<SklNodeData>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // Registers no members: the description serves only to identify the type.
    TypeDescriptionBuilder<SklNodeData> builder(sDescription);
    return builder.Get();
}
