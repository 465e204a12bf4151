#pragma once
// The skeleton resource ("skl"): one entry per joint, in bone-index order (poses, instances and
// compressed tracks index bones by entry). A file is a MetaStream whose body is mEntries written by
// the default member rule; the derived fields of an entry (bone length, bone offset, anim-scale
// rotation) are not stored and are filled by PrepareRestData, once per loaded skeleton.
//
// Invariants after a read: at most kMaxEntries entries, and every mParentIndex is either negative
// (a root joint) or the index of another entry with no cycle through it: the reader turns any
// other parent into a root with one warning line. Main thread only.
//
// Ownership: the object cache owns the skeletons it loads (a SkeletonInstance locks its handle).
// A skeleton made by hand may be counted with Ptr<Skeleton> (the last release deletes it).
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/SArray.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "meta/TypeName.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class MemberDescription;

template <class T>
struct TRange {
    T min{};
    T max{};

    friend constexpr bool operator==(const TRange&, const TRange&) = default;
};

// The rotation limits of a joint (the type name is kept as stored files spell it).
struct BoneContraints {
    enum BoneType : int32_t { eBoneType_Hinge = 0, eBoneType_Ball = 1 };

    // Ball joint, hinge axis +y, every axis limited to [-pi, pi].
    BoneContraints();

    int32_t mBoneType = eBoneType_Ball;
    Vector3 mHingeAxis{0.0f, 1.0f, 0.0f};
    SArray<TRange<float>, 3> mAxisRange; // x, y, z, in radians
};

class Skeleton : public PtrCounted {
public:
    // The most joints a skeleton may hold: the shared table of unit weights has that many.
    static constexpr int32_t kMaxEntries = 512;

    struct Entry {
        Symbol mJointName;
        Symbol mParentName;
        int32_t mParentIndex = -1; // negative: a root joint
        // Derived (PrepareRestData), never stored.
        float mBoneLength = 1.0f;
        Vector3 mBoneOffset;
        Quaternion mAnimScaleRotation;
        // Stored.
        Vector3 mLocalPos;
        Quaternion mLocalQuat;
        Transform mRestXform; // skeleton space; PrepareRestData rebuilds it from the local rest pose
        Vector3 mGlobalTranslationScale{1.0f, 1.0f, 1.0f};
        Vector3 mLocalTranslationScale{1.0f, 1.0f, 1.0f};
        Vector3 mAnimTranslationScale{1.0f, 1.0f, 1.0f};
        Map<String, float> mResourceGroupMembership;
        BoneContraints mConstraints;
        Flags mFlags;
    };

    Skeleton() = default;
    Skeleton(const Skeleton&) = default;
    Skeleton& operator=(const Skeleton&) = default;

    // The index of the first entry with that joint name, or -1.
    int32_t FindEntryIndex(const Symbol& jointName) const;
    int32_t GetEntryCount() const { return mEntries.GetSize(); }

    // Fills the derived fields of every entry and each mRestXform from the local rest pose (parents
    // before children whatever their order), once: later calls do nothing. A zero or non-finite
    // component of mAnimTranslationScale counts as 1.
    void PrepareRestData();
    // Recomputes even when prepared already.
    void RecomputeRestData();
    bool IsRestDataPrepared() const { return mbRestDataPrepared; }

    // The anim-scale rotation for a rest offset (in the parent's frame) and a translation scale:
    // the rotation turning the offset divided by the scale back onto the offset; identity when
    // they are parallel or either is (nearly) zero.
    static Quaternion ComputeAnimScaleRotation(const Vector3& offset, const Vector3& animTranslationScale);
    // The scale with zero or non-finite components replaced by 1.
    static Vector3 SanitizeTranslationScale(const Vector3& scale);

    // eMetaOpSerialize. Reading: the default member rule, then the checks above; a stream error or more
    // than kMaxEntries entries empties the skeleton, prints one "Animation" error line naming the
    // stream and answers 0. Writing: the default member rule.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    // The whole stream file of this skeleton; empty when it cannot be written.
    std::vector<uint8_t> WriteFileBytes() const;
    // Replaces this skeleton with the one in the stream file over the bytes (`name` names it in
    // messages). False, and the skeleton left empty, when the stream or the skeleton was refused.
    bool ReadFileBytes(const uint8_t* data, size_t size, const char* name);

    bool mbRestDataPrepared = false;
    DCArray<Entry> mEntries;
};

QV_TYPE_NAME(TRange<float>, "TRange<float>");
QV_TYPE_NAME(BoneContraints, "BoneContraints");
QV_TYPE_NAME(Skeleton, "Skeleton");
QV_TYPE_NAME(Skeleton::Entry, "Skeleton::Entry");
QV_DECLARE_TYPE_DESCRIPTION(TRange<float>);
QV_DECLARE_TYPE_DESCRIPTION(BoneContraints);
QV_DECLARE_TYPE_DESCRIPTION(Skeleton);
QV_DECLARE_TYPE_DESCRIPTION(Skeleton::Entry);
