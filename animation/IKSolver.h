#pragma once
// The procedural solver a skeleton instance runs between its two pose passes, and the chains IK
// modules ask it for. A solver is made per instance on first demand (SkeletonInstance::GetSolver,
// through a replaceable factory whose default is CreateIKSolver) and told its instance once.
//
// Contract: SetTarget gives, before each solve, the target bone's wanted pose in the space of the
// instance's root node; Reset comes when the driving clock went back; Solve runs at most once per
// frame and may read the first pass's pose; GetNodeResult answers, for a bone it moved, the bone's
// new local rotation and translation as the node itself would hold them, and false otherwise.
//
// A chain belongs to the module that asked for it and may outlive its solver; a dead solver's
// chains stay valid and are simply never solved. Main thread only.
#include "core/Symbol.h"
#include "core/Transform.h"

#include <cstdint>

class SkeletonInstance;

class IKChain {
public:
    IKChain() = default;
    IKChain(const IKChain&) = delete;
    IKChain& operator=(const IKChain&) = delete;
    virtual ~IKChain() = default;

    virtual void SetTarget(const Transform& target) = 0;
    virtual void Reset() = 0;
};

class IKSolver {
public:
    IKSolver() = default;
    IKSolver(const IKSolver&) = delete;
    IKSolver& operator=(const IKSolver&) = delete;
    virtual ~IKSolver() = default;

    virtual void Attach(SkeletonInstance* instance) = 0;
    // A new chain ending in the target bone, bending the first chainLength bones from it upwards.
    virtual IKChain* CreateChain(const Symbol& targetNode, int32_t chainLength, bool matchRotation) = 0;
    virtual void Solve(SkeletonInstance* instance) = 0;
    virtual bool GetNodeResult(const Symbol& boneName, Transform& result) = 0;
};

// The default solver: cyclic coordinate descent, at most kMaxSweeps sweeps over each chain's
// ancestors of the target bone (nearest first), stopping once the target bone lies within
// kTolerance of its target. "Match Rotation" gives the target bone the target's rotation. No joint
// limits. Bones are rotated only; translations stay.
IKSolver* CreateIKSolver(SkeletonInstance& instance);

namespace IKSolverLimits {
constexpr int32_t kMaxSweeps = 16;
constexpr float kTolerance = 1e-4f;
} // namespace IKSolverLimits
