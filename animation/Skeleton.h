#pragma once
// The least skeleton the renderer needs until skeleton files land: a skeleton is a list of joint
// entries (name, parent index, rest transform relative to the skeleton's agent); a SkeletonInstance
// is its run-time pose, one node per entry in entry order, each with its current world transform
// (relative to the skeleton's agent) and the entry's rest transform. Whoever poses the skeleton
// writes the nodes' world transforms; the renderer reads them through ComputeSkinningTransforms.
// Counted by holders through Ptr (the last release deletes). Main thread only.
#include "core/Ptr.h"
#include "core/SkinningMatrix.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>
#include <vector>

class Skeleton {
public:
    struct Entry {
        Symbol mJointName;
        int32_t mParentIndex = -1;
        Transform mRestXform;
    };

    // The index of the entry of that joint name, or -1.
    int32_t FindEntryIndex(const Symbol& jointName) const;
    int32_t GetEntryCount() const { return int32_t(mEntries.size()); }

    std::vector<Entry> mEntries;
    int32_t mRefCount = 0;
};

template <>
struct PtrReferenceHook<Skeleton> : PtrCountAndDelete<Skeleton> {};

class SkeletonInstance {
public:
    struct SkeletonNode {
        Symbol mJointName;
        int32_t mEntryIndex = -1;
        Transform mGlobalTransform; // current world transform, relative to the skeleton's agent
        Transform mRestXform;       // copied from the entry

        const Transform& GetGlobalTransform() const { return mGlobalTransform; }
    };

    SkeletonInstance() = default;
    SkeletonInstance(const SkeletonInstance&) = delete;
    SkeletonInstance& operator=(const SkeletonInstance&) = delete;
    // Lets its parent go.
    ~SkeletonInstance();

    // One node per entry, each posed at rest (world = rest). Null: no nodes.
    void SetSkeleton(Skeleton* skeleton);
    Skeleton* GetSkeleton() const { return mpSkeleton.Get(); }
    // A skeleton attached to another's (a parent agent's) updates that one first.
    void SetParent(SkeletonInstance* parent);
    SkeletonInstance* GetParent() const { return mpParent; }

    // The node of that joint, or null.
    SkeletonNode* FindNode(const Symbol& jointName);
    int32_t GetNodeCount() const { return int32_t(mNodes.size()); }
    SkeletonNode* GetNode(int32_t index) {
        return index >= 0 && index < GetNodeCount() ? &mNodes[size_t(index)] : nullptr;
    }

    // Brings the pose up to date for the frame: once per frame number, parent first. The least
    // form computes nothing; the count tells tests it ran.
    void Update(int32_t frame);
    int32_t GetUpdateCount() const { return mUpdateCount; }

    // For each node in order, world × rest⁻¹: up to `count` records (rotation, position) and, when
    // `matrices` is given, the same as matrices. Answers the number written.
    int32_t ComputeSkinningTransforms(Transform* records, SkinningMatrix* matrices, int32_t count) const;

    // a × b: b applied first.
    static Transform Compose(const Transform& a, const Transform& b);
    static Transform Inverse(const Transform& t);

    int32_t mRefCount = 0;

private:
    Ptr<Skeleton> mpSkeleton;
    std::vector<SkeletonNode> mNodes;
    SkeletonInstance* mpParent = nullptr;
    int32_t mLastFrame = -1;
    int32_t mUpdateCount = 0;
};

template <>
struct PtrReferenceHook<SkeletonInstance> : PtrCountAndDelete<SkeletonInstance> {};

// Object data of a node under the empty name (ObjOwner::GetObjData<SkeletonInstance>).
QV_TYPE_NAME(SkeletonInstance, "SkeletonInstance");
QV_DECLARE_TYPE_DESCRIPTION(SkeletonInstance);
