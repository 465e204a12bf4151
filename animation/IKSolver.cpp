/*
 * Solves IK chains by cyclic coordinate descent: each ancestor joint is turned in place until the
 * target bone reaches its goal. Solve works directly on the skeleton's nodes, copies the new local
 * transforms into a result list, then restores the old rotations; GetNodeResult reads that list
 * until the next Solve. Solver and chains point at each other without ownership, and whichever is
 * destroyed first unlinks itself from the other.
 */
#include "animation/IKSolver.h"

#include "animation/SkeletonInstance.h"
#include "core/Quaternion.h"
#include "core/Vector3.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

class CcdSolver;

class CcdChain final : public IKChain {
public:
    CcdChain(CcdSolver* solver, const Symbol& targetNode, int32_t chainLength, bool matchRotation)
        : mpSolver(solver), mTargetNode(targetNode), mChainLength(chainLength), mbMatchRotation(matchRotation) {}
    ~CcdChain() override;

    // The target stays in force until replaced, so later solves reuse it if no new one is set.
    void SetTarget(const Transform& target) override {
        mTarget = target;
        mbHasTarget = true;
    }
    // Nothing needs rewinding, since each solve starts from the nodes' current pose rather than
    // its own previous result.
    void Reset() override {}

    CcdSolver* mpSolver;
    Symbol mTargetNode;
    int32_t mChainLength;
    bool mbMatchRotation;
    Transform mTarget;
    bool mbHasTarget = false;
};

// The shortest rotation taking direction a onto direction b (both non-zero).
Quaternion RotationBetween(const Vector3& a, const Vector3& b) {
    const Vector3 u = Normalized(a);
    const Vector3 v = Normalized(b);
    const float d = Dot(u, v);
    if (d > 1.0f - 1e-7f)
        return Quaternion();
    // For opposite directions the cross product vanishes and gives no axis, so this makes a half
    // turn (w = 0) about a perpendicular one. If u lies along x, the first cross product is also
    // near zero and y is used instead.
    if (d < -1.0f + 1e-6f) {
        Vector3 axis = Cross(u, Vector3{1.0f, 0.0f, 0.0f});
        if (LengthSquared(axis) < 1e-6f)
            axis = Cross(u, Vector3{0.0f, 1.0f, 0.0f});
        axis = Normalized(axis);
        return Quaternion{axis.x, axis.y, axis.z, 0.0f};
    }
    // Adding 1 to the dot product yields the half-angle form once normalised. From x to y, c is
    // (0, 0, 1) and d is 0, so (0, 0, 1, 1) becomes (0, 0, 0.707, 0.707), a quarter turn about z.
    const Vector3 c = Cross(u, v);
    return Normalized(Quaternion{c.x, c.y, c.z, 1.0f + d});
}

Quaternion ParentWorldRotation(Node* node) {
    Node* parent = node->GetParent();
    return parent ? parent->GetGlobalTransform().mRot : Quaternion();
}

class CcdSolver final : public IKSolver {
public:
    // Chains may outlive the solver, so their back pointers are cleared to keep ~CcdChain from
    // calling Forget on a dead object.
    ~CcdSolver() override {
        for (CcdChain* chain : mChains)
            chain->mpSolver = nullptr;
    }

    void Attach(SkeletonInstance* instance) override { mpInstance = instance; }

    IKChain* CreateChain(const Symbol& targetNode, int32_t chainLength, bool matchRotation) override {
        auto* chain = new CcdChain(this, targetNode, chainLength, matchRotation);
        mChains.push_back(chain);
        return chain;
    }

    void Forget(CcdChain* chain) { mChains.erase(std::remove(mChains.begin(), mChains.end(), chain), mChains.end()); }

    void Solve(SkeletonInstance* instance) override {
        // Clearing comes before the early return, so a solve without an instance leaves no results
        // from the previous one.
        mResults.clear();
        if (!instance)
            instance = mpInstance;
        if (!instance)
            return;
        for (CcdChain* chain : mChains)
            if (chain->mbHasTarget && chain->mChainLength > 0)
                SolveChain(*instance, *chain);
    }

    // The first match wins: if two chains moved the same bone, the chain created earlier supplies
    // the answer.
    bool GetNodeResult(const Symbol& boneName, Transform& result) override {
        for (const auto& [name, local] : mResults)
            if (name == boneName) {
                result = local;
                return true;
            }
        return false;
    }

private:
    // The target bone, then its ancestors up to the chain length; the walk ends after the node
    // count, so repeated names cannot loop.
    static std::vector<SklNodeData*> CollectBones(SkeletonInstance& instance, const CcdChain& chain) {
        std::vector<SklNodeData*> bones;
        SklNodeData* node = instance.FindNode(chain.mTargetNode);
        // The length counts the target bone itself: 3 gives the target and two ancestors, so two
        // joints bend, while 1 leaves nothing for Sweep to turn.
        const int32_t limit = std::min(chain.mChainLength, instance.GetNodeCount());
        while (node && int32_t(bones.size()) < limit) {
            bones.push_back(node);
            Node* parent = node->GetParent();
            // The walk also ends at the first parent whose name is not a node of this instance.
            node = parent ? instance.FindNode(parent->mName) : nullptr;
        }
        return bones;
    }

    void SolveChain(SkeletonInstance& instance, const CcdChain& chain) {
        std::vector<SklNodeData*> bones = CollectBones(instance, chain);
        if (bones.empty())
            return;
        std::vector<Quaternion> saved;
        for (SklNodeData* bone : bones)
            saved.push_back(bone->mLocalXform.mRot);
        Node* root = instance.GetRootNode();
        // Targets are given in the root node's space, whereas Sweep compares global positions.
        const Transform space = root ? root->GetGlobalTransform() : Transform();
        const Vector3 goal = TransformPoint(space, chain.mTarget.mTrans);
        Sweep(bones, goal);
        if (chain.mbMatchRotation) {
            SklNodeData* end = bones.front();
            // The wanted global rotation is divided by the parent's to get a local one. This has
            // to follow Sweep, which changes the parent's rotation.
            end->mLocalXform.mRot = Normalized(Conjugate(ParentWorldRotation(end)) * (space.mRot * chain.mTarget.mRot));
            end->Invalidate();
        }
        // Results are kept; the nodes go back to the first pass's pose for the second pass to set.
        for (size_t i = chain.mbMatchRotation ? 0 : 1; i < bones.size(); ++i)
            mResults.emplace_back(bones[i]->mName, bones[i]->mLocalXform);
        // Restoring also lets the next chain start from the same pose, even when it shares bones
        // with this one.
        for (size_t i = 0; i < bones.size(); ++i) {
            bones[i]->mLocalXform.mRot = saved[i];
            bones[i]->Invalidate();
        }
    }

    static void Sweep(const std::vector<SklNodeData*>& bones, const Vector3& goal) {
        SklNodeData* end = bones.front();
        for (int32_t sweep = 0; sweep < IKSolverLimits::kMaxSweeps; ++sweep) {
            // Squared lengths are compared, which avoids a square root. The test runs before each
            // sweep, so a chain already on its goal is left untouched.
            if (LengthSquared(end->GetGlobalTransform().mTrans - goal) <
                IKSolverLimits::kTolerance * IKSolverLimits::kTolerance)
                return;
            // Index 0 is skipped because turning the target bone about its own origin cannot move
            // that origin.
            for (size_t j = 1; j < bones.size(); ++j) {
                SklNodeData* joint = bones[j];
                const Vector3 pivot = joint->GetGlobalTransform().mTrans;
                const Vector3 toEnd = end->GetGlobalTransform().mTrans - pivot;
                const Vector3 toGoal = goal - pivot;
                // A joint lying on the end bone or on the goal has no direction to turn from or
                // to.
                if (LengthSquared(toEnd) < 1e-12f || LengthSquared(toGoal) < 1e-12f)
                    continue;
                const Quaternion turn = RotationBetween(toEnd, toGoal);
                const Quaternion parent = ParentWorldRotation(joint);
                // The turn is in global space, so it is carried into the parent's space: parent *
                // new local then equals turn * parent * old local.
                joint->mLocalXform.mRot = Normalized(Conjugate(parent) * turn * parent * joint->mLocalXform.mRot);
                // The next joint reads the end bone's global position, which must already include
                // this turn.
                joint->Invalidate();
            }
        }
    }

    SkeletonInstance* mpInstance = nullptr;
    std::vector<CcdChain*> mChains;
    std::vector<std::pair<Symbol, Transform>> mResults;
};

// Defined down here because Forget needs the complete CcdSolver type.
CcdChain::~CcdChain() {
    if (mpSolver)
        mpSolver->Forget(this);
}

} // namespace

IKSolver* CreateIKSolver(SkeletonInstance&) { return new CcdSolver(); }
