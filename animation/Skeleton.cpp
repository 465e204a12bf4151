#include "animation/Skeleton.h"

#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"

int32_t Skeleton::FindEntryIndex(const Symbol& jointName) const {
    for (size_t i = 0; i < mEntries.size(); ++i) {
        if (mEntries[i].mJointName == jointName)
            return int32_t(i);
    }
    return -1;
}

SkeletonInstance::~SkeletonInstance() { SetParent(nullptr); }

void SkeletonInstance::SetSkeleton(Skeleton* skeleton) {
    mpSkeleton = skeleton;
    mNodes.clear();
    if (!skeleton)
        return;
    mNodes.resize(skeleton->mEntries.size());
    for (size_t i = 0; i < mNodes.size(); ++i) {
        const Skeleton::Entry& entry = skeleton->mEntries[i];
        SkeletonNode& node = mNodes[i];
        node.mJointName = entry.mJointName;
        node.mEntryIndex = int32_t(i);
        node.mRestXform = entry.mRestXform;
        node.mGlobalTransform = entry.mRestXform;
    }
}

void SkeletonInstance::SetParent(SkeletonInstance* parent) {
    // A parent chain must not loop back to this instance.
    for (SkeletonInstance* up = parent; up; up = up->mpParent) {
        if (up == this)
            return;
    }
    if (parent)
        ++parent->mRefCount;
    SkeletonInstance* previous = mpParent;
    mpParent = parent;
    if (previous)
        PtrReferenceHook<SkeletonInstance>::Apply(previous, -1);
}

SkeletonInstance::SkeletonNode* SkeletonInstance::FindNode(const Symbol& jointName) {
    for (SkeletonNode& node : mNodes) {
        if (node.mJointName == jointName)
            return &node;
    }
    return nullptr;
}

void SkeletonInstance::Update(int32_t frame) {
    if (frame == mLastFrame)
        return;
    mLastFrame = frame;
    if (mpParent)
        mpParent->Update(frame);
    ++mUpdateCount;
}

Transform SkeletonInstance::Compose(const Transform& a, const Transform& b) {
    Transform out;
    out.mRot = a.mRot * b.mRot;
    out.mTrans = Vector3::Rotate(b.mTrans, a.mRot) + a.mTrans;
    return out;
}

Transform SkeletonInstance::Inverse(const Transform& t) {
    Transform out;
    out.mRot = Conjugate(t.mRot);
    out.mTrans = Vector3::Rotate(t.mTrans, out.mRot) * -1.0f;
    return out;
}

int32_t SkeletonInstance::ComputeSkinningTransforms(Transform* records, SkinningMatrix* matrices, int32_t count) const {
    const int32_t n = count < GetNodeCount() ? count : GetNodeCount();
    for (int32_t i = 0; i < n; ++i) {
        const SkeletonNode& node = mNodes[size_t(i)];
        const Transform t = Compose(node.mGlobalTransform, Inverse(node.mRestXform));
        if (records)
            records[i] = t;
        if (matrices) {
            SkinningMatrix::Compose(matrices[i], Vector3{1.0f, 1.0f, 1.0f}, t.mRot, t.mTrans);
            for (int r = 0; r < 4; ++r)
                matrices[i](r, 3) = r == 3 ? 1.0f : 0.0f;
        }
    }
    return n > 0 ? n : 0;
}

TypeDescription* TypeDescriptionGetter<SkeletonInstance>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SkeletonInstance> builder(sDescription);
    return builder.Get();
}
