/*
 * Loads, checks and writes skeletons and derives the rest data that instances need. Reading runs
 * the default member rule, refuses non-finite or oversized input, tries the rest computation on a
 * copy, and then repairs bad parent links in the real object. Rest data is computed on demand from
 * the local poses, and a flag keeps it from being computed twice; reading clears that flag. The
 * type descriptions at the end define which members are stored and route Skeleton's serialisation
 * through the checks.
 */
#include "animation/Skeleton.h"

#include "meta/ObjectStreamBytes.h"
#include "core/ConsoleGuards.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/SArrayReflection.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr const char* kAnimationCategory = "Animation";
constexpr float kPi = 3.1415927f;
// Compared with squared lengths, so vectors shorter than about 1e-10 count as having no direction.
constexpr float kTinySquared = 1e-20f;

const char* StreamName(MetaStream& stream) {
    const String& name = stream.GetName();
    return name.empty() ? "?" : name.c_str();
}

// Turns every parent index that is out of range, the entry's own, or on a cycle into a root.
// Answers the number of entries changed.
int32_t RepairParents(DCArray<Skeleton::Entry>& entries) {
    const int32_t n = entries.GetSize();
    int32_t repaired = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t& parent = entries[i].mParentIndex;
        // With 3 entries the valid parents are 0 to 2, so a 3 or an entry naming itself becomes -1
        // and is counted. This pass must come first: the cycle walk below indexes the array with
        // these values unchecked.
        if (parent >= n || parent == i) {
            parent = -1;
            ++repaired;
        } else if (parent < 0) {
            // Other negative values already mean a root; they are unified to -1 without counting
            // as a repair.
            parent = -1;
        }
    }
    // A chain longer than n entries, or one that comes back to its start, is a cycle: the entry
    // where the walk started becomes a root, which breaks that cycle for its other members.
    for (int32_t i = 0; i < n; ++i) {
        int32_t at = entries[i].mParentIndex;
        // The step limit is for entries that lead into a cycle without being on it. With parents
        // {1, 2, 1}, the walk from 0 circles between 1 and 2 and gives up unchanged; the walk from
        // 1 returns to 1 and makes it a root. Entry 2 then ends at that root, so one repair is
        // counted and 0 and 2 keep their parents.
        for (int32_t steps = 0; at >= 0 && steps <= n; ++steps) {
            if (at == i) {
                entries[i].mParentIndex = -1;
                ++repaired;
                break;
            }
            at = entries[at].mParentIndex;
        }
    }
    return repaired;
}

// The axis is expected to be of unit length; the final normalisation removes rounding error.
Quaternion AxisAngle(const Vector3& axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    Quaternion q{axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
    const float lengthSquared = Dot(q, q);
    // Written as a negated comparison so that a NaN length also takes this branch and gives the
    // identity.
    if (!(lengthSquared >= kTinySquared))
        return Quaternion();
    return q * (1.0f / std::sqrt(lengthSquared));
}

// Scales v to unit length in place. On false v is unchanged, which covers nearly zero, NaN and
// overflowing lengths.
bool NormalizeGuarded(Vector3& v) {
    const float lengthSquared = Dot(v, v);
    if (!(lengthSquared >= kTinySquared) || !std::isfinite(lengthSquared))
        return false;
    v = v * (1.0f / std::sqrt(lengthSquared));
    return true;
}

} // namespace

BoneContraints::BoneContraints() {
    // A range on its own starts as 0 to 0, which would lock the joint, so the three axes are
    // opened to a full turn here.
    for (TRange<float>& range : mAxisRange) {
        range.min = -kPi;
        range.max = kPi;
    }
}

int32_t Skeleton::FindEntryIndex(const Symbol& jointName) const {
    for (int32_t i = 0; i < mEntries.GetSize(); ++i) {
        if (mEntries[i].mJointName == jointName)
            return i;
    }
    return -1;
}

Vector3 Skeleton::SanitizeTranslationScale(const Vector3& scale) {
    // The result is used as a divisor, hence no zeros. Negative components are kept: (0, -2, NaN)
    // becomes (1, -2, 1).
    auto fix = [](float c) { return c == 0.0f || !std::isfinite(c) ? 1.0f : c; };
    return Vector3{fix(scale.x), fix(scale.y), fix(scale.z)};
}

// Example: offset (1, 1, 0) with scale (2, 1, 1) gives the divided direction (0.5, 1, 0), at about
// 63.4 degrees in the xy plane. The offset lies at 45 degrees, so the result is a turn of about
// 18.4 degrees around -z.
Quaternion Skeleton::ComputeAnimScaleRotation(const Vector3& offset, const Vector3& animTranslationScale) {
    Vector3 v = offset;
    if (!NormalizeGuarded(v))
        return Quaternion();
    const Vector3 scale = SanitizeTranslationScale(animTranslationScale);
    Vector3 u{v.x / scale.x, v.y / scale.y, v.z / scale.z};
    if (!NormalizeGuarded(u))
        return Quaternion();
    const float d = Dot(v, u);
    // Equal directions need no turn. Rounding can also push the dot product of two unit vectors
    // just above 1, where acos has no value; the negated test catches that and NaN.
    if (!(d < 1.0f))
        return Quaternion();
    Vector3 axis = Cross(u, v);
    if (!NormalizeGuarded(axis))
        return Quaternion(); // parallel or opposite: no single turn is preferred
    // The same rounding can occur at the lower end, so d is held at -1 before acos.
    return AxisAngle(axis, std::acos(d < -1.0f ? -1.0f : d));
}

void Skeleton::PrepareRestData() {
    if (!mbRestDataPrepared)
        RecomputeRestData();
}

// Works on the entries as they are and overwrites the stored mRestXform, so a rest pose read from
// a file is replaced by the one the local poses give.
void Skeleton::RecomputeRestData() {
    const int32_t n = mEntries.GetSize();
    // World rest transforms, parents first: each entry walks up to the nearest resolved ancestor
    // (a hand-made skeleton may hold bad parents: those count as roots).
    std::vector<Transform> world(size_t(n > 0 ? n : 0));
    std::vector<uint8_t> resolved(world.size(), 0);
    std::vector<int32_t> chain;
    for (int32_t i = 0; i < n; ++i) {
        chain.clear();
        // Collects the unresolved entries from i upwards. The size limit ends the walk when
        // parents form a cycle, since no entry on it is resolved yet.
        for (int32_t at = i; at >= 0 && at < n && !resolved[size_t(at)] && int32_t(chain.size()) <= n;
             at = mEntries[at].mParentIndex)
            chain.push_back(at);
        // Goes through the chain from its far end, so a parent is computed before its child. If
        // entry 0 hangs from 2 and 2 from root 1, the chain {0, 2, 1} is resolved as 1, 2, 0, and
        // the later turns for 1 and 2 find nothing to do.
        for (size_t k = chain.size(); k-- > 0;) {
            const int32_t j = chain[k];
            const Entry& entry = mEntries[j];
            const int32_t p = entry.mParentIndex;
            const Transform local{entry.mLocalQuat, entry.mLocalPos};
            const bool hasParent = p >= 0 && p < n && p != j && resolved[size_t(p)];
            world[size_t(j)] =
                hasParent ? Transform{world[size_t(p)].mRot * local.mRot,
                                      world[size_t(p)].mTrans + Vector3::Rotate(local.mTrans, world[size_t(p)].mRot)}
                          : local;
            resolved[size_t(j)] = 1;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        Entry& entry = mEntries[i];
        entry.mRestXform = world[size_t(i)];
        // The length and offset come from the local position alone, before any scale is applied;
        // mAnimTranslationScale affects just the rotation below.
        entry.mBoneLength = std::sqrt(Dot(entry.mLocalPos, entry.mLocalPos));
        entry.mBoneOffset = entry.mLocalPos;
        entry.mAnimScaleRotation = ComputeAnimScaleRotation(entry.mLocalPos, entry.mAnimTranslationScale);
    }
    mbRestDataPrepared = true;
}

// ---- File ----------------------------------------------------------------------------------------

namespace {

bool IsFiniteVector(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool IsFiniteQuaternion(const Quaternion& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// The first stored field of the entry that is not a number ("local position", ...), or null. Poses
// are built from these: one NaN spreads through every child joint.
const char* FindNonFiniteField(const Skeleton::Entry& entry) {
    if (!IsFiniteVector(entry.mLocalPos))
        return "local position";
    if (!IsFiniteQuaternion(entry.mLocalQuat))
        return "local rotation";
    if (!IsFiniteVector(entry.mRestXform.mTrans))
        return "rest translation";
    if (!IsFiniteQuaternion(entry.mRestXform.mRot))
        return "rest rotation";
    if (!IsFiniteVector(entry.mGlobalTranslationScale))
        return "global translation scale";
    if (!IsFiniteVector(entry.mLocalTranslationScale))
        return "local translation scale";
    if (!IsFiniteVector(entry.mAnimTranslationScale))
        return "anim translation scale";
    if (!IsFiniteVector(entry.mConstraints.mHingeAxis))
        return "hinge axis";
    // The limits must be finite, but their order is not checked: min may be above max.
    for (const TRange<float>& range : entry.mConstraints.mAxisRange) {
        if (!std::isfinite(range.min) || !std::isfinite(range.max))
            return "axis range";
    }
    return nullptr;
}

} // namespace

int32_t Skeleton::MetaSerialize(void* object, TypeDescription* description, MemberDescription*, void* userData) {
    auto& skeleton = *static_cast<Skeleton*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    // Writing applies none of the checks below, so a skeleton is stored exactly as it stands, bad
    // parents included.
    if (stream.IsWriting())
        return GetDefaultMetaOperation(eMetaOpSerialize)(object, description, nullptr, &stream);
    skeleton.mEntries.ClearElements();
    // Derived fields are not in the stream, so the flag must drop for the next PrepareRestData to
    // fill them for the new joints.
    skeleton.mbRestDataPrepared = false;
    // Fetches the default operation directly; the description's own serialise entry is this method
    // and would call itself.
    const int32_t result = GetDefaultMetaOperation(eMetaOpSerialize)(object, description, nullptr, &stream);
    // The first fault found wins: once it is set, the loops and checks below are skipped.
    const char* fault = nullptr;
    if (result == eOpFailed || stream.HasError())
        fault = "the joints end past the data";
    else if (skeleton.mEntries.GetSize() > kMaxEntries)
        fault = "more than 512 joints";
    // Declared outside the loops because fault may point into it until the error line is printed.
    char field[96];
    for (int32_t i = 0; !fault && i < skeleton.mEntries.GetSize(); ++i) {
        if (const char* name = FindNonFiniteField(skeleton.mEntries[i])) {
            std::snprintf(field, sizeof(field), "joint %d: the %s is not finite", i, name);
            fault = field;
        }
    }
    // Finite local poses can still overflow once chained to the root: the rest data prepared from
    // them must be numbers too (a copy is prepared; the stored rest pose stays as read).
    if (!fault && skeleton.mEntries.GetSize() > 0) {
        // The copy takes over the cleared flag, so PrepareRestData really computes. Its parents
        // are repaired first, so that the pose tested is the one the accepted skeleton will have.
        Skeleton prepared(skeleton);
        RepairParents(prepared.mEntries);
        prepared.PrepareRestData();
        for (int32_t i = 0; !fault && i < prepared.mEntries.GetSize(); ++i) {
            const Entry& entry = prepared.mEntries[i];
            // For example, a local position of (1e20, 0, 0) is finite, but its squared length of
            // 1e40 exceeds the float range and makes the bone length infinite.
            if (!IsFiniteVector(entry.mRestXform.mTrans) || !IsFiniteQuaternion(entry.mRestXform.mRot) ||
                !std::isfinite(entry.mBoneLength) || !IsFiniteQuaternion(entry.mAnimScaleRotation)) {
                std::snprintf(field, sizeof(field), "joint %d: the rest pose prepared from the file is not finite", i);
                fault = field;
            }
        }
    }
    if (fault) {
        ConsoleReport(kConsoleLevelError, kAnimationCategory, "skeleton \"%s\": %s", StreamName(stream), fault);
        // A refused skeleton is left empty, so a caller that ignores the result finds no half-read
        // joints.
        skeleton.mEntries.ClearElements();
        stream.SetReportedError();
        return eOpFailed;
    }
    // Done only for an accepted file, which keeps a refused one to a single error line.
    // mParentName is left as read, so it can name a parent the index no longer points to.
    if (const int32_t repaired = RepairParents(skeleton.mEntries))
        ConsoleReport(kConsoleLevelWarning, kAnimationCategory,
                      "skeleton \"%s\": %d joints name no valid parent; they hang from the root", StreamName(stream),
                      repaired);
    return eOpDone;
}

std::vector<uint8_t> Skeleton::WriteFileBytes() const {
    InstallIntrinsicOperations(); // tools may write before any engine start
    // The serialise operation takes a mutable pointer, while this method is const.
    Skeleton copy(*this);
    return WriteObjectStreamBytes(&copy, GetTypeDescription<Skeleton>(), &MetaSerialize);
}

bool Skeleton::ReadFileBytes(const uint8_t* data, size_t size, const char* name) {
    mEntries.ClearElements();
    mbRestDataPrepared = false;
    const bool ok = ReadObjectStreamBytes(this, GetTypeDescription<Skeleton>(), &MetaSerialize, data, size, name);
    // The failure may come after joints were read, so the entries are emptied again.
    if (!ok)
        mEntries.ClearElements();
    return ok;
}

// ---- Descriptions --------------------------------------------------------------------------------

TypeDescription* TypeDescriptionGetter<TRange<float>>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<TRange<float>> builder(sDescription, kTypeNoSizeBlock | kTypeIntrinsic);
    static MemberDescription sMin, sMax;
    // The default member rule goes by these registrations, so a change to them changes the stored
    // form.
    QV_META_MEMBER(builder, sMin, TRange<float>, min);
    QV_META_MEMBER(builder, sMax, TRange<float>, max);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<BoneContraints>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<BoneContraints> builder(sDescription);
    static MemberDescription sType, sAxis, sRange;
    static EnumDescription sHinge, sBall;
    MemberDescription& type = QV_META_MEMBER(builder, sType, BoneContraints, mBoneType, kMemberEnum);
    type.AddEnumValue(sHinge, "eBoneType_Hinge", BoneContraints::eBoneType_Hinge);
    type.AddEnumValue(sBall, "eBoneType_Ball", BoneContraints::eBoneType_Ball);
    QV_META_MEMBER(builder, sAxis, BoneContraints, mHingeAxis);
    QV_META_MEMBER(builder, sRange, BoneContraints, mAxisRange);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<Skeleton::Entry>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using E = Skeleton::Entry;
    TypeDescriptionBuilder<E> builder(sDescription);
    // One slot for each of the thirteen registrations below; a new member needs a larger array.
    // The slots are static because the description outlives this call.
    static MemberDescription m[13];
    int i = 0;
    QV_META_MEMBER(builder, m[i++], E, mJointName);
    QV_META_MEMBER(builder, m[i++], E, mParentName);
    QV_META_MEMBER(builder, m[i++], E, mParentIndex);
    // Described but not stored. The other two derived fields, the bone offset and the anim-scale
    // rotation, are not registered at all.
    QV_META_MEMBER(builder, m[i++], E, mBoneLength, kMemberNotSerialized);
    QV_META_MEMBER(builder, m[i++], E, mLocalPos);
    QV_META_MEMBER(builder, m[i++], E, mLocalQuat);
    QV_META_MEMBER(builder, m[i++], E, mRestXform);
    QV_META_MEMBER(builder, m[i++], E, mGlobalTranslationScale);
    QV_META_MEMBER(builder, m[i++], E, mLocalTranslationScale);
    QV_META_MEMBER(builder, m[i++], E, mAnimTranslationScale);
    QV_META_MEMBER(builder, m[i++], E, mResourceGroupMembership);
    QV_META_MEMBER(builder, m[i++], E, mConstraints);
    QV_META_MEMBER(builder, m[i++], E, mFlags);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<Skeleton>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Skeleton> builder(sDescription);
    builder.SetExtension("skl");
    static MemberDescription sEntries;
    QV_META_MEMBER(builder, sEntries, Skeleton, mEntries);
    static OperationNode sSerialize;
    // Puts the checked reader in place of the default rule for whoever serialises a Skeleton
    // through its description.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &Skeleton::MetaSerialize);
    return builder.Get();
}
