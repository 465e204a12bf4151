// Whole-skeleton poses: the pose record, keyed pose values (evaluation, files), compounds of
// single-bone values, and the pose mixer's blend against a scalar statement of it.
#include "common/TypeRegistrationForTests.h"
#include "animation/Animation.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonPose.h"
#include "animation/SkeletonPoseValue.h"
#include "animation/SkeletonPoseReference.h"
#include "common/ConsoleCapture.h"
#include "core/Set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace skeleton_pose_test {

// Builds a single chain: bone0 has parent -1 and any later bone hangs from the one before it.
std::unique_ptr<Skeleton> MakeSkeleton(int32_t count) {
    auto skeleton = std::make_unique<Skeleton>();
    for (int32_t i = 0; i < count; ++i) {
        Skeleton::Entry entry;
        entry.mJointName = Symbol(("bone" + std::to_string(i)).c_str());
        entry.mParentIndex = i - 1;
        skeleton->mEntries.Add(entry);
    }
    return skeleton;
}

// Must spell names exactly as MakeSkeleton does, because pose values find their bones by name.
Symbol BoneName(int32_t i) { return Symbol(("bone" + std::to_string(i)).c_str()); }

// The axis may have any length except zero, as it is divided out here. The division by 360 rather
// than 180 gives the half angle a quaternion needs.
Quaternion AxisAngle(Vector3 axis, float degrees) {
    const float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const float h = degrees * 3.14159265f / 360.0f;
    const float s = std::sin(h) / len;
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(h)};
}

// Equal up to the sign of the quaternion.
void ExpectTransformNear(const Transform& a, const Transform& b, float tolerance) {
    EXPECT_NEAR(a.mTrans.x, b.mTrans.x, tolerance);
    EXPECT_NEAR(a.mTrans.y, b.mTrans.y, tolerance);
    EXPECT_NEAR(a.mTrans.z, b.mTrans.z, tolerance);
    // Negating a quaternion leaves its rotation unchanged, so b is brought to a's side before the
    // components are compared.
    const float sign = Dot(a.mRot, b.mRot) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.mRot.x, sign * b.mRot.x, tolerance);
    EXPECT_NEAR(a.mRot.y, sign * b.mRot.y, tolerance);
    EXPECT_NEAR(a.mRot.z, sign * b.mRot.z, tolerance);
    EXPECT_NEAR(a.mRot.w, sign * b.mRot.w, tolerance);
}

// A pose with its own buffer.
struct OwnedPose {
    // Backs mPose, which is attached to an address inside this storage, so the two have to live
    // and move together.
    std::vector<unsigned char> mBytes;
    SkeletonPose mPose;

    OwnedPose(Skeleton* skeleton, bool additive) {
        const int32_t count = skeleton ? skeleton->GetEntryCount() : 0;
        // The 32 spare bytes leave room for rounding the start up to a 32-byte boundary, which can
        // skip at most 31 bytes.
        mBytes.resize(SkeletonPose::GetBufferSize(count, additive) + 32);
        // Adding 31 and clearing the low five bits moves an address ending in 0x10 up to 0x20 and
        // leaves an aligned one alone.
        void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(mBytes.data()) + 31) & ~uintptr_t(31));
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(mPose.Attach(skeleton, aligned, additive));
    }
};

// One sample in plain form. mRecip is given separately instead of being derived from the times, so
// a test can make the two disagree; mValues and mModes run parallel to the bone list.
struct PoseKey {
    float mTime;
    float mRecip;
    std::vector<Transform> mValues;
    std::vector<int> mModes;
};

// Returns a new object that the caller has to hand to an owner. Sizes are not checked against the
// bone count, which lets the file test build mismatched samples on purpose.
SkeletonPoseValue* MakePoseValue(const std::vector<Symbol>& bones, const std::vector<PoseKey>& keys,
                                 int32_t flags = 0) {
    auto* value = new SkeletonPoseValue();
    value->mName = Symbol("pose");
    value->mFlags = flags;
    value->SetValueKind(eValueKindSkeletonPose);
    for (const Symbol& bone : bones) {
        SkeletonPoseValue::BoneEntry entry;
        entry.mName = bone;
        value->mBones.Add(entry);
    }
    for (const PoseKey& key : keys) {
        SkeletonPoseValue::Sample sample;
        sample.mTime = key.mTime;
        sample.mRecipTimeToNextSample = key.mRecip;
        for (const Transform& t : key.mValues)
            sample.mValues.Add(t);
        for (int mode : key.mModes)
            sample.mTangents.Add(mode);
        value->mSamples.Add(sample);
    }
    return value;
}

// Keeps expected results easy to work out by hand: a turn about z and a shift along x, with
// everything else zero.
Transform At(float x, float degrees = 0.0f) { return {AxisAngle({0, 0, 1}, degrees), {x, 0.0f, 0.0f}}; }

// Holds a reference to the controllers a test makes and checks afterwards that none has leaked.
class SkeletonPoseTest : public ::testing::Test {
public:
    void SetUp() override {
        RegisterTypesForTests();
        // Taken as a baseline, so the check in TearDown doesn't depend on the global count
        // starting at zero.
        mBefore = PlaybackController::GetCount();
    }
    // References go first, then the purge, since the purge takes unreferenced controllers. One
    // still referenced elsewhere, say by a mixer, would remain and fail the count.
    void TearDown() override {
        for (PlaybackController* c : mHeld)
            --c->mRefCount;
        PlaybackController::PurgeUnreferenced();
        EXPECT_EQ(PlaybackController::GetCount(), mBefore);
    }
    // The reference is counted by hand on a raw pointer and given back in TearDown, so the result
    // stays usable for the whole test.
    PlaybackController* MakeController(int32_t priority, float contribution, float additiveMix = 1.0f) {
        auto* c = new PlaybackController();
        ++c->mRefCount;
        c->SetPriority(priority);
        c->SetMixerContribution(contribution);
        c->SetAdditiveMix(additiveMix);
        mHeld.push_back(c);
        return c;
    }
    int32_t mBefore = 0;
    // One counted reference per element; MakeController adds it and TearDown releases it.
    std::vector<PlaybackController*> mHeld;
};

// ---- The pose record ------------------------------------------------------------------------------

TEST_F(SkeletonPoseTest, BoneCountRoundsUpAndResetGivesTheNeutralPose) {
    struct Case {
        int32_t mBones;
        int32_t mRounded;
    };
    // Counts go up to a multiple of four, so 30 becomes 32, while 0 stays 0 and the limit of 512
    // still attaches.
    for (const Case c : {Case{0, 0}, Case{1, 4}, Case{4, 4}, Case{30, 32}, Case{512, 512}}) {
        auto skeleton = MakeSkeleton(c.mBones);
        OwnedPose owned(skeleton.get(), true);
        SkeletonPose& pose = owned.mPose;
        EXPECT_EQ(pose.mBoneCount, c.mRounded);
        EXPECT_EQ(pose.mCoverage, 0);
        EXPECT_EQ(pose.mAdditivePassState, 1);
        EXPECT_EQ(pose.mpBoneWeights, GetAnimationMixerUnitWeights());
        // Runs to the rounded count, so the spare lanes have to be neutral as well.
        for (int32_t b = 0; b < pose.mBoneCount; ++b) {
            EXPECT_EQ(pose.mpContribution[b], 0.0f);
            EXPECT_EQ(pose.mpAdditivePass[b], 1.0f);
            EXPECT_EQ(pose.GetAdditiveBone(b), Transform{});
        }
    }
    // One bone past the limit: Attach has to refuse and leave the pose with no bones.
    auto tooMany = MakeSkeleton(513);
    std::vector<unsigned char> bytes(SkeletonPose::GetBufferSize(513, false) + 32);
    SkeletonPose pose;
    EXPECT_FALSE(pose.Attach(tooMany.get(), bytes.data(), false));
    EXPECT_EQ(pose.mBoneCount, 0);
}

// Bones are stored four to a block with one row per component, so bone 6 is lane 2 of block 1.
// Nine bones reach into a third block.
TEST_F(SkeletonPoseTest, BonesLiveInTheirBlockLane) {
    auto skeleton = MakeSkeleton(9);
    OwnedPose owned(skeleton.get(), false);
    for (int32_t b = 0; b < 9; ++b)
        owned.mPose.SetBone(b, {{0.1f * b, 0.2f, 0.3f, 0.4f}, {float(b), -float(b), 2.0f * b}});
    for (int32_t b = 0; b < 9; ++b) {
        const SkeletonPoseBlock& block = owned.mPose.mpAbsolute[b / 4];
        EXPECT_EQ(block.mRows[SkeletonPoseBlock::eTx][b % 4], float(b));
        EXPECT_EQ(block.mRows[SkeletonPoseBlock::eTz][b % 4], 2.0f * b);
        EXPECT_EQ(block.mRows[SkeletonPoseBlock::eQx][b % 4], 0.1f * b);
        EXPECT_EQ(block.mRows[SkeletonPoseBlock::eQw][b % 4], 0.4f);
        EXPECT_EQ(owned.mPose.GetBone(b).mTrans.y, -float(b));
    }
    // The buffer was attached without an additive part, and the pose has to report that.
    EXPECT_FALSE(owned.mPose.HasAdditive());
}

// ---- Keyed pose values ----------------------------------------------------------------------------

TEST_F(SkeletonPoseTest, PoseValueEvaluatesItsSamples) {
    auto skeleton = MakeSkeleton(4);
    // Bone 1 is left out between two named bones, so the test can see that its contribution stays
    // zero.
    const std::vector<Symbol> bones = {BoneName(0), BoneName(2)};
    struct Case {
        const char* mpName;
        std::vector<PoseKey> mKeys;
        float mTime;
        Transform mBone0;
    };
    // In the knots case a quarter of the way gives x = 4 * 0.25 = 1 and 90 * 0.25 = 22.5 degrees.
    // In the stored reciprocal case the fraction is 0.5 * 0.5 = 0.25, giving x = 1, where the key
    // times alone would give 2.
    const std::vector<Case> cases = {
        {"single sample", {{1.0f, 0.0f, {At(3), At(4)}, {2, 2}}}, 5.0f, At(3)},
        {"before the first", {{1.0f, 1.0f, {At(1), At(0)}, {2, 2}}, {2.0f, 0.0f, {At(2), At(0)}, {2, 2}}}, 0.0f, At(1)},
        {"at the last", {{1.0f, 1.0f, {At(1), At(0)}, {2, 2}}, {2.0f, 0.0f, {At(2), At(0)}, {2, 2}}}, 2.0f, At(2)},
        {"after the last", {{1.0f, 1.0f, {At(1), At(0)}, {2, 2}}, {2.0f, 0.0f, {At(2), At(0)}, {2, 2}}}, 9.0f, At(2)},
        {"knots interpolate linearly",
         {{0.0f, 1.0f, {At(0, 0), At(0)}, {2, 2}}, {1.0f, 0.0f, {At(4, 90), At(0)}, {2, 2}}},
         0.25f,
         At(1, 22.5f)},
        {"stepped holds the earlier",
         {{0.0f, 1.0f, {At(0), At(0)}, {1, 1}}, {1.0f, 0.0f, {At(4), At(0)}, {1, 1}}},
         0.9f,
         At(0)},
        {"stored reciprocal wins",
         {{0.0f, 0.5f, {At(0), At(0)}, {2, 2}}, {1.0f, 0.0f, {At(4), At(0)}, {2, 2}}},
         0.5f,
         At(1)},
        {"flat ends hold still at the keys",
         {{0.0f, 1.0f, {At(0), At(0)}, {4, 4}}, {1.0f, 0.0f, {At(4), At(0)}, {4, 4}}},
         0.0f,
         At(0)},
        {"cubic passes through the middle",
         {{0.0f, 1.0f, {At(0), At(0)}, {3, 3}}, {1.0f, 0.0f, {At(4), At(0)}, {3, 3}}},
         0.5f,
         At(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        std::unique_ptr<SkeletonPoseValue> value(MakePoseValue(bones, c.mKeys));
        OwnedPose owned(skeleton.get(), false);
        // With null contributions the named bones count as 1, which the checks below rely on.
        value->ComputeValue(&owned.mPose, nullptr, nullptr, c.mTime);
        ExpectTransformNear(owned.mPose.GetBone(0), c.mBone0, 1e-5f);
        EXPECT_EQ(owned.mPose.mpContribution[0], 1.0f);
        EXPECT_EQ(owned.mPose.mpContribution[1], 0.0f);
        EXPECT_EQ(owned.mPose.mpContribution[2], 1.0f);
        // Two of four bones were written, so the coverage is partial in all these cases.
        EXPECT_EQ(owned.mPose.mCoverage, 2);
    }
}

TEST_F(SkeletonPoseTest, PoseValueWritesCoverageAndSkipsUnknownBones) {
    auto skeleton = MakeSkeleton(4);
    // The last name doesn't exist in the skeleton; the other four cover it completely.
    const std::vector<Symbol> all = {BoneName(0), BoneName(1), BoneName(2), BoneName(3), Symbol("tail")};
    const PoseKey key{0.0f, 0.0f, {At(1), At(2), At(3), At(4), At(5)}, {2, 2, 2, 2, 2}};
    std::unique_ptr<SkeletonPoseValue> value(MakePoseValue(all, {key}));
    OwnedPose owned(skeleton.get(), false);
    value->ComputeValue(&owned.mPose, nullptr, nullptr, 0.0f);
    // The unknown bone neither adds to the coverage nor spoils it: four of four bones is full.
    EXPECT_EQ(owned.mPose.mCoverage, 1);
    EXPECT_EQ(owned.mPose.GetBone(3).mTrans.x, 4.0f);
    // Unresolved names keep index -1, which marks them to be skipped.
    EXPECT_EQ(value->mBones[4].mBoneIndex, -1);

    // 30 bones round to 32: the two spare lanes keep full coverage out of reach.
    auto thirty = MakeSkeleton(30);
    std::vector<Symbol> names;
    PoseKey wide{0.0f, 0.0f, {}, {}};
    for (int32_t i = 0; i < 30; ++i) {
        names.push_back(BoneName(i));
        wide.mValues.push_back(At(float(i)));
        wide.mModes.push_back(2);
    }
    std::unique_ptr<SkeletonPoseValue> full(MakePoseValue(names, {wide}));
    OwnedPose thirtyPose(thirty.get(), false);
    full->ComputeValue(&thirtyPose.mPose, nullptr, nullptr, 0.0f);
    // The sum of 30 falls short of the rounded count of 32, so even a value naming all the
    // skeleton's bones is partial here.
    EXPECT_EQ(thirtyPose.mPose.mCoverage, 2);

    // No samples: nothing is written.
    std::unique_ptr<SkeletonPoseValue> empty(MakePoseValue(all, {}));
    OwnedPose untouched(skeleton.get(), false);
    empty->ComputeValue(&untouched.mPose, nullptr, nullptr, 0.0f);
    // A fresh pose starts with coverage 0 and zero contributions, and both have to survive the
    // call.
    EXPECT_EQ(untouched.mPose.mCoverage, 0);
    EXPECT_EQ(untouched.mPose.mpContribution[0], 0.0f);
}

TEST_F(SkeletonPoseTest, AdditivePoseValueScalesIntoTheAdditivePart) {
    auto skeleton = MakeSkeleton(4);
    std::unique_ptr<SkeletonPoseValue> value(
        MakePoseValue({BoneName(1)}, {{0.0f, 0.0f, {At(2, 60)}, {2}}}, kAnimValueAdditive));
    OwnedPose owned(skeleton.get(), true);
    // Set beforehand so that the 0 expected below proves the additive value cleared it.
    owned.mPose.mCoverage = 2;
    // Indexed by pose bone, not by value bone: the single value belongs to bone 1 and so takes
    // 0.5.
    const float c[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    value->ComputeValue(&owned.mPose, nullptr, c, 0.0f);
    // Half of x = 2 and of 60 degrees.
    ExpectTransformNear(owned.mPose.GetAdditiveBone(1), At(1, 30), 1e-5f);
    EXPECT_EQ(owned.mPose.mCoverage, 0);
    // Contributions describe the absolute part, so an additive value leaves them at zero.
    EXPECT_EQ(owned.mPose.mpContribution[1], 0.0f);
}

TEST_F(SkeletonPoseTest, PoseValueResolvesAgainAForAnotherSkeleton) {
    auto first = MakeSkeleton(4);
    auto second = std::make_unique<Skeleton>();
    // The same names in reverse order, which puts bone0 at index 3. A value still using the index
    // from the first skeleton would write bone 0 instead.
    for (int32_t i = 3; i >= 0; --i) {
        Skeleton::Entry entry;
        entry.mJointName = BoneName(i);
        second->mEntries.Add(entry);
    }
    std::unique_ptr<SkeletonPoseValue> value(MakePoseValue({BoneName(0)}, {{0.0f, 0.0f, {At(7)}, {2}}}));
    OwnedPose a(first.get(), false), b(second.get(), false);
    value->ComputeValue(&a.mPose, nullptr, nullptr, 0.0f);
    EXPECT_EQ(a.mPose.GetBone(0).mTrans.x, 7.0f);
    value->ComputeValue(&b.mPose, nullptr, nullptr, 0.0f);
    EXPECT_EQ(b.mPose.GetBone(3).mTrans.x, 7.0f);
    // The value remembers which skeleton its indices belong to; a different one makes it look the
    // names up again.
    EXPECT_EQ(value->mpResolvedSkeleton, second.get());
}

TEST_F(SkeletonPoseTest, PoseValueCollectsNamesWithoutTheHomogeneousFlag) {
    std::unique_ptr<SkeletonPoseValue> value(MakePoseValue({BoneName(0), BoneName(1)}, {}));
    // Flags sit on single bone entries, so one bone of a value can be left out while its neighbour
    // is collected.
    value->mBones[1].mFlags = kAnimValueHomogeneous;
    Set<Symbol> names;
    value->CollectNames(&names);
    EXPECT_EQ(names.size(), 1u);
    EXPECT_TRUE(names.find(BoneName(0)) != names.end());
}

TEST_F(SkeletonPoseTest, PoseValueFileRoundTripsAndMismatchedSamplesFail) {
    Animation animation;
    // The modes, times and transforms differ between samples so that swapped fields would show.
    // The reciprocal 2 matches the gap of 0.5.
    animation.AddValue(MakePoseValue({BoneName(0), BoneName(1)}, {{0.0f, 2.0f, {At(1, 10), At(2)}, {2, 3}},
                                                                  {0.5f, 0.0f, {At(3), At(4, 20)}, {1, 4}}}));
    const std::vector<uint8_t> bytes = animation.WriteFileBytes();
    ASSERT_FALSE(bytes.empty());
    Animation read;
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "pose.anm"));
    // Fatal checks here and on the sizes below, because the lines after them index into what was
    // read.
    ASSERT_EQ(read.GetValueCount(), 1);
    auto* value = dynamic_cast<SkeletonPoseValue*>(read.GetValue(0));
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(value->mBones.GetSize(), 2);
    EXPECT_EQ(value->mBones[1].mName, BoneName(1));
    // Bone indices depend on a skeleton, so a value just read has its names but is still
    // unresolved.
    EXPECT_EQ(value->mBones[1].mBoneIndex, -1);
    ASSERT_EQ(value->mSamples.GetSize(), 2);
    EXPECT_EQ(value->mSamples[0].mRecipTimeToNextSample, 2.0f);
    EXPECT_EQ(value->mSamples[1].mTime, 0.5f);
    // Compared exactly: transforms have to come through the file without any rounding.
    EXPECT_EQ(value->mSamples[1].mValues[1], At(4, 20));
    EXPECT_EQ(value->mSamples[1].mTangents[1], 4);
    // Written again (under the name it was read as), it reads and writes back the same.
    const std::vector<uint8_t> again = read.WriteFileBytes();
    Animation reread;
    ASSERT_TRUE(reread.ReadFileBytes(again.data(), again.size(), "pose.anm"));
    // Comparing bytes also covers fields that the checks above don't name.
    EXPECT_EQ(reread.WriteFileBytes(), again);

    // The value has two bones, so a sample needs two values and two modes. The cases miss that by
    // one, on either side.
    struct Broken {
        const char* mpName;
        int32_t mValues;
        int32_t mModes;
    };
    for (const Broken& b :
         {Broken{"a value short", 1, 2}, Broken{"a mode short", 2, 1}, Broken{"a value over", 3, 2}}) {
        SCOPED_TRACE(b.mpName);
        PoseKey key{0.0f, 0.0f, {}, {}};
        for (int32_t i = 0; i < b.mValues; ++i)
            key.mValues.push_back(At(float(i)));
        for (int32_t i = 0; i < b.mModes; ++i)
            key.mModes.push_back(2);
        Animation bad;
        bad.AddValue(MakePoseValue({BoneName(0), BoneName(1)}, {key}));
        const std::vector<uint8_t> badBytes = bad.WriteFileBytes();
        // Writing accepts the mismatch; it is reading that has to refuse it.
        ASSERT_FALSE(badBytes.empty());
        // Opened after the write, so the single message counted below comes from the read.
        ConsoleCapture capture;
        Animation refused;
        EXPECT_FALSE(refused.ReadFileBytes(badBytes.data(), badBytes.size(), "bad.anm"));
        // A refused file leaves no partly read value behind.
        EXPECT_EQ(refused.GetValueCount(), 0);
        EXPECT_EQ(capture.Count(), 1u);
    }
}

// ---- Compounds ------------------------------------------------------------------------------------

KeyframedValue<Transform>* MakeBoneValue(const Symbol& bone, const Transform& value, int32_t flags) {
    // Returned as a raw pointer for the caller to own. Its single key makes the value constant, so
    // the evaluation time doesn't matter.
    auto* track = new KeyframedValue<Transform>(bone);
    track->mFlags = flags;
    track->SetValueKind(eValueKindNodeTransform);
    track->AddKey(0.0f, value, eTangentKnot);
    return track;
}

TEST_F(SkeletonPoseTest, CompoundAcceptsOnlyHomogeneousDistinctWeightedValues) {
    // Declared before the compound, so the values outlive it when the test ends.
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> owned;
    auto make = [&](const char* bone, int32_t flags) {
        owned.emplace_back(MakeBoneValue(Symbol(bone), At(1), flags));
        return owned.back().get();
    };
    SkeletonPoseCompoundValue compound;
    // The steps run in order on one compound, so the two sizes are running totals and depend on
    // the steps before.
    struct Step {
        const char* mpName;
        AnimationValueInterfaceBase* mpValue;
        float mWeight;
        bool mAccepted;
        int32_t mAbsolute;
        int32_t mAdditive;
    };
    // Being accepted is not the same as being stored: the repeated name and the zero weight both
    // return true, yet the sizes don't grow.
    const std::vector<Step> steps = {
        {"lacks 0x200", make("bone0", 0), 1.0f, false, 0, 0},
        {"first", make("bone0", kAnimValueHomogeneous), 1.0f, true, 1, 0},
        {"same name kept out", make("bone0", kAnimValueHomogeneous), 1.0f, true, 1, 0},
        {"weight zero kept out", make("bone1", kAnimValueHomogeneous), 0.0f, true, 1, 0},
        {"additive", make("bone2", kAnimValueHomogeneous | kAnimValueAdditive), 0.5f, true, 1, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.mpName);
        EXPECT_EQ(compound.AddValue(s.mpValue, s.mWeight), s.mAccepted);
        EXPECT_EQ(compound.mAbsolute.GetSize(), s.mAbsolute);
        EXPECT_EQ(compound.mAdditive.GetSize(), s.mAdditive);
    }
    EXPECT_TRUE(compound.mFlags & kAnimValueHomogeneous);
    EXPECT_TRUE(compound.mFlags & kAnimValueAdditive);

    // Opened after the steps, so anything the refusal in the first step may print isn't counted.
    ConsoleCapture capture;
    // Clearing the flag while the compound still has entries creates the mismatch that AddValue
    // has to report.
    compound.mFlags &= ~int32_t(kAnimValueHomogeneous);
    EXPECT_FALSE(compound.AddValue(make("bone3", kAnimValueHomogeneous), 1.0f));
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_NE(capture.Last().mText.find("Attempt to mix homogenous and non homogenous data"), std::string::npos);
}

TEST_F(SkeletonPoseTest, CompoundComputesEachBoneWithItsWeight) {
    auto skeleton = MakeSkeleton(4);
    SkeletonPoseCompoundValue compound;
    // The three values cover an absolute bone, an additive bone and a name the skeleton doesn't
    // have.
    std::unique_ptr<AnimationValueInterfaceBase> a(MakeBoneValue(BoneName(1), At(2, 40), kAnimValueHomogeneous));
    std::unique_ptr<AnimationValueInterfaceBase> b(
        MakeBoneValue(BoneName(3), At(4, 80), kAnimValueHomogeneous | kAnimValueAdditive));
    std::unique_ptr<AnimationValueInterfaceBase> c(MakeBoneValue(Symbol("none"), At(9), kAnimValueHomogeneous));
    ASSERT_TRUE(compound.AddValue(a.get(), 0.5f));
    ASSERT_TRUE(compound.AddValue(b.get(), 0.5f));
    ASSERT_TRUE(compound.AddValue(c.get(), 1.0f));
    OwnedPose owned(skeleton.get(), true);
    compound.ComputeValue(&owned.mPose, nullptr, nullptr, 0.0f);
    // The weight of 0.5 doesn't touch an absolute transform; it appears in the contribution
    // checked next.
    ExpectTransformNear(owned.mPose.GetBone(1), At(2, 40), 1e-5f);
    EXPECT_FLOAT_EQ(owned.mPose.mpContribution[1], 0.5f);
    // An additive transform does take the weight: 4 * 0.5 = 2 and 80 * 0.5 = 40 degrees.
    ExpectTransformNear(owned.mPose.GetAdditiveBone(3), At(2, 40), 1e-5f);
    // A sum of 0.5 over four bones is partial coverage.
    EXPECT_EQ(owned.mPose.mCoverage, 2);
    // Absolute and additive entries are kept in separate lists, so the unknown bone is second here
    // although it was added third.
    EXPECT_EQ(compound.mAbsolute[1].mBoneIndex, -1);

    // A copy shares the values without owning them.
    SkeletonPoseCompoundValue copy(compound);
    // Counts both lists, including the entry that found no bone.
    EXPECT_EQ(copy.GetEntryCount(), 3);
    // The copy takes over the resolved state too, though it hasn't been evaluated itself.
    EXPECT_EQ(copy.mpResolvedSkeleton, skeleton.get());
}

// ---- The mixer ------------------------------------------------------------------------------------

TEST_F(SkeletonPoseTest, MixerRoutesBoneValuesIntoOneCompoundPerControllerAndFlag) {
    SkeletonPoseMixer mixer;
    PlaybackController* c1 = MakeController(1, 1.0f);
    PlaybackController* c2 = MakeController(1, 1.0f);
    std::vector<Ptr<AnimationValueInterfaceBase>> slots;
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> owned;
    // Adds the homogeneous flag to whatever is asked for, since a compound refuses values without
    // it. For a single-bone value the weight pointer refers to just one float.
    auto add = [&](PlaybackController* c, const char* bone, int32_t flags, float weight) {
        owned.emplace_back(MakeBoneValue(Symbol(bone), At(1), flags | kAnimValueHomogeneous));
        Ptr<AnimationValueInterfaceBase> slot(owned.back().get());
        mixer.AddValue(c, &slot, &weight);
        slot = nullptr;
    };
    add(c1, "bone0", 0, 1.0f);
    add(c1, "bone1", 0, 0.5f);
    add(c1, "bone2", kAnimValueAdditive, 1.0f);
    add(c2, "bone0", 0, 1.0f);
    // Four values make three entries: the two plain ones of c1 share a compound, its additive one
    // has another, and c2 has its own despite using the same bone name.
    EXPECT_EQ(mixer.GetEntryCount(), 3);
    SkeletonPoseCompoundValue* compound = mixer.FindCompound(c1, false);
    ASSERT_NE(compound, nullptr);
    EXPECT_EQ(compound->mAbsolute.GetSize(), 2);
    // The weight passed with a bone value becomes that bone's weight in the compound.
    EXPECT_EQ(compound->mAbsolute[1].mWeight, 0.5f);
    EXPECT_TRUE(compound->mFlags & kAnimValueHolderOwned);
    EXPECT_EQ(compound->GetValueKind(), eValueKindSkeletonPose);
    EXPECT_NE(mixer.FindCompound(c1, true), nullptr);
    EXPECT_NE(mixer.FindCompound(c2, false), nullptr);

    // A whole-pose value is an entry of its own.
    std::unique_ptr<SkeletonPoseValue> pose(MakePoseValue({BoneName(0)}, {}));
    Ptr<AnimationValueInterfaceBase> slot(pose.get());
    mixer.AddValue(c2, &slot, nullptr);
    slot = nullptr;
    // The pose value isn't merged into the compound c2 already has.
    EXPECT_EQ(mixer.GetEntryCount(), 4);
    EXPECT_TRUE(mixer.RemoveValues(c1));
    // Removing c1 takes both its plain and its additive compound, leaving the compound and the
    // pose value of c2.
    EXPECT_EQ(mixer.GetEntryCount(), 2);
    // Has to happen before the test ends, because the values are declared after the mixer and so
    // are destroyed before it.
    EXPECT_TRUE(mixer.RemoveValues(c2));
}

TEST_F(SkeletonPoseTest, MixerCreationOperationMakesAPoseMixer) {
    // Goes through the generic factory with only the value type given, so it also shows that the
    // pose mixer is registered for that type.
    Ptr<AnimationMixerBase> mixer(CreateAnimationMixer(GetTypeDescription<SkeletonPose>()));
    ASSERT_NE(mixer.Get(), nullptr);
    EXPECT_NE(dynamic_cast<SkeletonPoseMixer*>(mixer.Get()), nullptr);
    EXPECT_EQ(mixer->GetValueDescription(), GetTypeDescription<SkeletonPose>());
}

// Mixer cases: each entry is a constant pose value over some bones; the engine's result must match
// the scalar statement of the blend.
struct MixEntry {
    int32_t mPriority;
    float mContribution;
    float mAdditiveMix;
    bool mbAdditive;
    std::vector<int32_t> mBones;
    // Feeds SeededTransform; entries with different seeds get different transforms for the same
    // bone.
    float mSeed;
    float mWeight = 1.0f; // every bone's weight
};

struct MixCase {
    const char* mpName;
    // Not necessarily a multiple of four: 6, 7 and 30 leave spare lanes in the last block.
    int32_t mBones;
    std::vector<MixEntry> mEntries;
};

// Has to give the same result for the same arguments, because the engine's value and the reference
// entry call it separately. For the non-negative seeds used here the angle runs from 5 to under
// 175 degrees, clear of both no turn and a half turn.
Transform SeededTransform(float seed, int32_t bone) {
    const float a = seed * 37.0f + float(bone) * 11.0f;
    const Vector3 axis{std::sin(a), std::cos(a * 0.7f), 0.5f + std::sin(a * 1.3f)};
    return {AxisAngle(axis, std::fmod(a * 13.0f, 170.0f) + 5.0f), {std::sin(a) * 2.0f, float(bone) * 0.1f, seed}};
}

// Builds the engine's mixer and the reference entries from one case, so that both sides blend
// identical input.
class PoseMixCase {
public:
    PoseMixCase(SkeletonPoseTest& test, const MixCase& c) : mSkeleton(MakeSkeleton(c.mBones)) {
        for (const MixEntry& e : c.mEntries) {
            PlaybackController* controller = test.MakeController(e.mPriority, e.mContribution, e.mAdditiveMix);
            std::vector<Symbol> names;
            PoseKey key{0.0f, 0.0f, {}, {}};
            pose_reference::Entry ref;
            ref.mPriority = e.mPriority;
            ref.mMixerContribution = e.mContribution;
            ref.mAdditiveMix = e.mAdditiveMix;
            ref.mbAdditive = e.mbAdditive;
            for (int32_t b : e.mBones) {
                names.push_back(BoneName(b));
                key.mValues.push_back(SeededTransform(e.mSeed, b));
                key.mModes.push_back(2);
                ref.mBones.push_back(b);
                ref.mValues.push_back(SeededTransform(e.mSeed, b));
            }
            // Weights are needed for the spare lanes too, as the blend runs over the rounded
            // count.
            const int32_t rounded = SkeletonPose::RoundBoneCount(c.mBones);
            mWeights.emplace_back(size_t(rounded), e.mWeight);
            ref.mWeights = mWeights.back();
            mValues.emplace_back(MakePoseValue(names, {key}, e.mbAdditive ? kAnimValueAdditive : 0));
            Ptr<AnimationValueInterfaceBase> slot(mValues.back().get());
            // The mixer gets a pointer into an inner vector. When mWeights grows, the inner
            // vectors are moved and their buffers stay put, so the pointer remains good.
            mMixer.AddValue(controller, &slot, mWeights.back().data());
            slot = nullptr;
            mReference.push_back(ref);
        }
        // Mix needs the highest priority first. The sort is stable because additives of equal
        // priority are composed in list order, and swapping them would change the result.
        std::stable_sort(
            mReference.begin(), mReference.end(),
            [](const pose_reference::Entry& a, const pose_reference::Entry& b) { return a.mPriority > b.mPriority; });
    }

    std::unique_ptr<Skeleton> mSkeleton;
    // This and mValues are declared before mMixer, so they are destroyed after it and what it was
    // given stays valid until then.
    std::vector<std::vector<float>> mWeights;
    std::vector<std::unique_ptr<SkeletonPoseValue>> mValues;
    SkeletonPoseMixer mMixer;
    std::vector<pose_reference::Entry> mReference;
};

TEST_F(SkeletonPoseTest, MixerMatchesTheScalarBlend) {
    const std::vector<int32_t> all8 = {0, 1, 2, 3, 4, 5, 6, 7};
    // In the partial weight case the contribution is 0.6 * 0.5 = 0.3. In the upper weak case,
    // bones 0 to 2 blend 0.3 of the upper layer over the lower one, while bones 3 to 5 exist just
    // in the upper layer and take it whole, since 0.3 / 0.3 is 1.
    const std::vector<MixCase> cases = {
        {"single entry, full", 8, {{1, 1.0f, 1.0f, false, all8, 0.1f}}},
        {"single entry, partial weight", 7, {{1, 0.6f, 1.0f, false, {0, 2, 5}, 0.2f, 0.5f}}},
        {"single entry, additive mix", 8, {{1, 1.0f, 0.4f, false, all8, 0.3f}}},
        {"one layer, 3:1", 8, {{1, 0.75f, 1.0f, false, all8, 0.4f}, {1, 0.25f, 1.0f, false, all8, 0.5f}}},
        {"two layers, upper partial", 8, {{2, 1.0f, 1.0f, false, {1, 3}, 0.6f}, {1, 1.0f, 1.0f, false, all8, 0.7f}}},
        {"two layers, upper weak",
         6,
         {{2, 0.3f, 1.0f, false, {0, 1, 2, 3, 4, 5}, 0.8f}, {1, 1.0f, 1.0f, false, {0, 1, 2}, 0.9f}}},
        {"full top hides the rest", 8, {{3, 1.0f, 1.0f, false, all8, 1.0f}, {1, 1.0f, 1.0f, false, all8, 1.1f}}},
        {"additive over plain", 8, {{3, 1.0f, 1.0f, true, {0, 2, 4}, 1.2f}, {1, 1.0f, 1.0f, false, all8, 1.3f}}},
        {"two additives, pass",
         8,
         {{4, 0.8f, 0.5f, true, all8, 1.4f},
          {3, 1.0f, 1.0f, true, {1, 2, 3}, 1.5f},
          {1, 1.0f, 1.0f, false, all8, 1.6f}}},
        {"additive mix below plain layers",
         8,
         {{4, 1.0f, 0.0f, false, {0, 1, 2, 3}, 1.7f},
          {2, 0.5f, 1.0f, true, all8, 1.8f},
          {1, 1.0f, 1.0f, false, all8, 1.9f}}},
        {"30 bones: lower layers always count",
         30,
         {{2, 1.0f, 1.0f, false, {0, 5, 29}, 2.0f},
          {1, 0.5f, 1.0f, false, {0, 1, 29}, 2.1f},
          {1, 0.5f, 1.0f, false, {0, 7}, 2.2f}}},
    };
    for (const MixCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        PoseMixCase mix(*this, c);
        OwnedPose owned(mix.mSkeleton.get(), true);
        mix.mMixer.ComputeValue(&owned.mPose, nullptr, nullptr, 0.0f);
        // The rounded count, so spare lanes are compared along with the real bones.
        const int32_t n = owned.mPose.mBoneCount;
        pose_reference::Pose expected(n);
        // Stands for the null contributions passed to the mixer above.
        const std::vector<float> p(size_t(n), 1.0f);
        // The threshold comes from the mixer under test, so this compares the blend and not how
        // that priority is found.
        pose_reference::Mix(mix.mReference, mix.mMixer.GetLowestAdditivePriority(), p, expected);
        EXPECT_EQ(owned.mPose.mCoverage, expected.mCoverage);
        EXPECT_EQ(owned.mPose.mAdditivePassState, expected.mPassState);
        for (int32_t b = 0; b < n; ++b) {
            SCOPED_TRACE(b);
            ExpectTransformNear(owned.mPose.GetBone(b), expected.mAbsolute[size_t(b)], 1e-4f);
            ExpectTransformNear(owned.mPose.GetAdditiveBone(b), expected.mAdditive[size_t(b)], 1e-4f);
            EXPECT_NEAR(owned.mPose.mpContribution[b], expected.mContribution[size_t(b)], 1e-5f);
            EXPECT_NEAR(owned.mPose.mpAdditivePass[b], expected.mPass[size_t(b)], 1e-5f);
        }
        // mHeld grows from case to case, so this also names controllers that this mixer hasn't
        // been given.
        for (PlaybackController* controller : mHeld)
            mix.mMixer.RemoveValues(controller);
    }
}

TEST_F(SkeletonPoseTest, EqualLayerBlendsTranslationThreeToOne) {
    auto skeleton = MakeSkeleton(4);
    SkeletonPoseMixer mixer;
    std::unique_ptr<SkeletonPoseValue> a(MakePoseValue({BoneName(0)}, {{0.0f, 0.0f, {At(4)}, {2}}}));
    std::unique_ptr<SkeletonPoseValue> b(MakePoseValue({BoneName(0)}, {{0.0f, 0.0f, {At(0)}, {2}}}));
    Ptr<AnimationValueInterfaceBase> slotA(a.get()), slotB(b.get());
    // The contributions weigh x = 4 against x = 0: 4 * 0.75 + 0 * 0.25 = 3.
    PlaybackController* ca = MakeController(1, 0.75f);
    PlaybackController* cb = MakeController(1, 0.25f);
    mixer.AddValue(ca, &slotA, nullptr);
    mixer.AddValue(cb, &slotB, nullptr);
    slotA = nullptr;
    slotB = nullptr;
    // Attached without an additive part, so the mixer also has to work on a pose that has none.
    OwnedPose owned(skeleton.get(), false);
    mixer.ComputeValue(&owned.mPose, nullptr, nullptr, 0.0f);
    EXPECT_NEAR(owned.mPose.GetBone(0).mTrans.x, 3.0f, 1e-5f);
    // The larger of the two contributions is kept, not their sum of 1.
    EXPECT_NEAR(owned.mPose.mpContribution[0], 0.75f, 1e-6f);
    // The mixer is declared first and so destroyed last; its entries have to go before the values
    // a and b do.
    mixer.RemoveValues(ca);
    mixer.RemoveValues(cb);
}

TEST_F(SkeletonPoseTest, MixerWithoutActiveEntriesLeavesThePose) {
    auto skeleton = MakeSkeleton(4);
    SkeletonPoseMixer mixer;
    OwnedPose owned(skeleton.get(), true);
    // Filled in beforehand so that any write by an empty mixer, even a reset to neutral, would
    // show in the exact comparisons below.
    owned.mPose.SetBone(2, At(5));
    owned.mPose.mCoverage = 2;
    mixer.ComputeValue(&owned.mPose, nullptr, nullptr, 0.0f);
    EXPECT_EQ(owned.mPose.GetBone(2), At(5));
    EXPECT_EQ(owned.mPose.mCoverage, 2);
}

} // namespace skeleton_pose_test
