// The skeleton resource: its file form (written by the engine's writer, read back), the reader's
// checks and repairs, and the rest data the preparation step derives.
#include "animation/Skeleton.h"
#include "common/TypeRegistrationForTests.h"
#include "common/ConsoleCapture.h"
#include "common/PtrCountChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float kSkPi = 3.1415927f;

Skeleton::Entry SkJoint(const char* name, int32_t parent, const Vector3& localPos,
                        const Quaternion& localQuat = Quaternion()) {
    Skeleton::Entry entry;
    entry.mJointName = Symbol(name);
    entry.mParentIndex = parent;
    entry.mLocalPos = localPos;
    entry.mLocalQuat = localQuat;
    return entry;
}

Quaternion SkTurnZ(float degrees) {
    const float half = degrees * kSkPi / 360.0f;
    return Quaternion{0.0f, 0.0f, std::sin(half), std::cos(half)};
}

void SkExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Every stored field set to something other than its default.
Skeleton SkFullSkeleton() {
    Skeleton skeleton;
    Skeleton::Entry root = SkJoint("root", -1, Vector3{0.0f, 1.0f, 0.0f});
    root.mRestXform = Transform{SkTurnZ(10.0f), Vector3{0.0f, 1.0f, 0.0f}};
    root.mGlobalTranslationScale = Vector3{2.0f, 3.0f, 4.0f};
    root.mResourceGroupMembership[String("upper")] = 0.25f;
    root.mResourceGroupMembership[String("face")] = 1.0f;
    root.mFlags.mFlags = 0x11;
    skeleton.mEntries.Add(root);
    Skeleton::Entry arm = SkJoint("arm", 0, Vector3{1.0f, 0.0f, 0.0f}, SkTurnZ(30.0f));
    arm.mParentName = Symbol("root");
    arm.mLocalTranslationScale = Vector3{0.5f, 0.5f, 0.5f};
    arm.mAnimTranslationScale = Vector3{1.0f, 2.0f, 1.0f};
    arm.mConstraints.mBoneType = BoneContraints::eBoneType_Hinge;
    arm.mConstraints.mHingeAxis = Vector3{0.0f, 0.0f, 1.0f};
    arm.mConstraints.mAxisRange[2] = TRange<float>{-0.5f, 1.5f};
    skeleton.mEntries.Add(arm);
    return skeleton;
}

class SkeletonTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTypesForTests(); }

    static Skeleton Read(const std::vector<uint8_t>& bytes, bool* ok = nullptr) {
        Skeleton skeleton;
        const bool read = skeleton.ReadFileBytes(bytes.data(), bytes.size(), "test.skl");
        if (ok)
            *ok = read;
        return skeleton;
    }
};

TEST_F(SkeletonTest, WriteReadWriteIsIdentical) {
    const std::vector<uint8_t> first = SkFullSkeleton().WriteFileBytes();
    ASSERT_FALSE(first.empty());
    bool ok = false;
    Skeleton read = Read(first, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(read.GetEntryCount(), 2);
    const Skeleton::Entry& root = read.mEntries[0];
    const Skeleton::Entry& arm = read.mEntries[1];
    EXPECT_EQ(root.mJointName, Symbol("root"));
    EXPECT_EQ(arm.mParentName, Symbol("root"));
    EXPECT_EQ(arm.mParentIndex, 0);
    EXPECT_EQ(root.mRestXform, (Transform{SkTurnZ(10.0f), Vector3{0.0f, 1.0f, 0.0f}}));
    EXPECT_EQ(root.mGlobalTranslationScale, (Vector3{2.0f, 3.0f, 4.0f}));
    EXPECT_EQ(root.mResourceGroupMembership.size(), 2u);
    EXPECT_EQ(root.mResourceGroupMembership.at(String("upper")), 0.25f);
    EXPECT_EQ(root.mFlags.mFlags, 0x11);
    EXPECT_EQ(arm.mConstraints.mBoneType, BoneContraints::eBoneType_Hinge);
    EXPECT_EQ(arm.mConstraints.mAxisRange[2].max, 1.5f);
    EXPECT_EQ(arm.mAnimTranslationScale, (Vector3{1.0f, 2.0f, 1.0f}));
    EXPECT_EQ(arm.mBoneLength, 1.0f) << "derived fields wait for the preparation step";
    EXPECT_FALSE(read.IsRestDataPrepared());
    EXPECT_EQ(read.WriteFileBytes(), first);
}

// The edge list: a default constraint block and an empty group map read back as their defaults;
// the first of two equal joint names is found; an empty skeleton finds nothing.
TEST_F(SkeletonTest, DefaultsAndDuplicateNames) {
    Skeleton written;
    written.mEntries.Add(SkJoint("hip", -1, Vector3()));
    written.mEntries.Add(SkJoint("hip", 0, Vector3{0.0f, 1.0f, 0.0f}));
    bool ok = false;
    Skeleton read = Read(written.WriteFileBytes(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(read.GetEntryCount(), 2);
    const BoneContraints& constraints = read.mEntries[1].mConstraints;
    EXPECT_EQ(constraints.mBoneType, BoneContraints::eBoneType_Ball);
    EXPECT_EQ(constraints.mHingeAxis, (Vector3{0.0f, 1.0f, 0.0f}));
    for (const TRange<float>& range : constraints.mAxisRange) {
        EXPECT_EQ(range.min, -3.1415927f);
        EXPECT_EQ(range.max, 3.1415927f);
    }
    EXPECT_TRUE(read.mEntries[1].mResourceGroupMembership.empty());
    EXPECT_EQ(read.FindEntryIndex(Symbol("hip")), 0);
    EXPECT_EQ(read.FindEntryIndex(Symbol("knee")), -1);
    EXPECT_EQ(Skeleton().FindEntryIndex(Symbol("hip")), -1);
    EXPECT_EQ(Skeleton().FindEntryIndex(Symbol()), -1);
}

// Parents out of range, equal to the joint's own or on a cycle become roots, with one warning line
// in "Animation"; good parents stay.
TEST_F(SkeletonTest, BadParentsAreRepairedWithOneLine) {
    struct Case {
        const char* mpName;
        std::vector<int32_t> mParents;
        std::vector<int32_t> mExpected;
    };
    const Case cases[] = {
        {"good", {-1, 0, 1}, {-1, 0, 1}},           {"negative stays a root", {-5, 0}, {-1, 0}},
        {"past the end", {-1, 7}, {-1, -1}},        {"its own", {-1, 1}, {-1, -1}},
        {"two-joint cycle", {1, 0, 0}, {-1, 0, 0}}, {"cycle behind a good chain", {-1, 3, 1, 2}, {-1, -1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Skeleton written;
        for (size_t i = 0; i < c.mParents.size(); ++i)
            written.mEntries.Add(SkJoint(("j" + std::to_string(i)).c_str(), c.mParents[i], Vector3{1.0f, 0.0f, 0.0f}));
        const std::vector<uint8_t> bytes = written.WriteFileBytes();
        ConsoleCapture console;
        bool ok = false;
        Skeleton read = Read(bytes, &ok);
        ASSERT_TRUE(ok);
        std::vector<int32_t> parents;
        for (const Skeleton::Entry& entry : read.mEntries)
            parents.push_back(entry.mParentIndex);
        EXPECT_EQ(parents, c.mExpected);
        const bool repaired = c.mParents != c.mExpected && std::string(c.mpName) != "negative stays a root";
        ASSERT_EQ(console.Count(), repaired ? 1u : 0u);
        if (repaired) {
            EXPECT_EQ(console.Last().mLevel, 1);
            EXPECT_EQ(console.Last().Category(), "Animation");
        }
        read.PrepareRestData(); // the repaired hierarchy prepares without a loop
        EXPECT_TRUE(read.IsRestDataPrepared());
    }
}

// More joints than the shared weight table holds, or a file cut anywhere, fails the load with one
// "Animation" error line and leaves the skeleton empty.
TEST_F(SkeletonTest, OversizedAndTruncatedFilesFail) {
    Skeleton big;
    for (int32_t i = 0; i <= Skeleton::kMaxEntries; ++i)
        big.mEntries.Add(SkJoint("j", i - 1, Vector3()));
    {
        ConsoleCapture console;
        bool ok = true;
        Skeleton read = Read(big.WriteFileBytes(), &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(read.GetEntryCount(), 0);
        ASSERT_EQ(console.Count(), 1u);
        EXPECT_EQ(console.Last().mLevel, 0);
        EXPECT_EQ(console.Last().Category(), "Animation");
        EXPECT_NE(console.Last().mText.find("test.skl"), std::string::npos);
    }
    big.mEntries.RemoveLast();
    bool ok = false;
    EXPECT_EQ(Read(big.WriteFileBytes(), &ok).GetEntryCount(), Skeleton::kMaxEntries);
    EXPECT_TRUE(ok) << "512 joints are allowed";

    const std::vector<uint8_t> whole = SkFullSkeleton().WriteFileBytes();
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
        Skeleton read = Read(part, &ok);
        EXPECT_FALSE(ok) << "cut at " << cut;
        EXPECT_EQ(read.GetEntryCount(), 0) << "cut at " << cut;
    }
}

// Poses are built from the stored rest data: a field that is not a number, or finite values whose
// prepared rest pose is not, refuse the file with one line naming the joint and the field; large
// finite values load.
TEST_F(SkeletonTest, FieldsThatAreNotFiniteAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* mCase;
        void (*mDamage)(Skeleton::Entry& arm, float nan, float inf);
        const char* mpField; // null: the file loads
    } kCases[] = {
        {"rest translation NaN", [](Skeleton::Entry& e, float n, float) { e.mRestXform.mTrans.y = n; },
         "joint 1: the rest translation is not finite"},
        {"hinge axis infinite", [](Skeleton::Entry& e, float, float i) { e.mConstraints.mHingeAxis.z = i; },
         "joint 1: the hinge axis is not finite"},
        {"local rotation NaN", [](Skeleton::Entry& e, float n, float) { e.mLocalQuat.w = n; },
         "joint 1: the local rotation is not finite"},
        {"scale infinite", [](Skeleton::Entry& e, float, float i) { e.mAnimTranslationScale.x = -i; },
         "joint 1: the anim translation scale is not finite"},
        {"axis range NaN", [](Skeleton::Entry& e, float n, float) { e.mConstraints.mAxisRange[1].max = n; },
         "joint 1: the axis range is not finite"},
        {"finite, overflowing once prepared", [](Skeleton::Entry& e, float, float) { e.mLocalPos.x = 3e38f; },
         "joint 1: the rest pose prepared from the file is not finite"},
        {"large finite", [](Skeleton::Entry& e, float, float) { e.mLocalPos.x = 1e15f; }, nullptr},
    };
    for (const auto& c : kCases) {
        Skeleton skeleton = SkFullSkeleton();
        c.mDamage(skeleton.mEntries[1], nan, inf);
        ConsoleCapture console;
        bool ok = !c.mpField;
        Skeleton read = Read(skeleton.WriteFileBytes(), &ok);
        EXPECT_EQ(ok, c.mpField == nullptr) << c.mCase;
        if (!c.mpField)
            continue;
        EXPECT_EQ(read.GetEntryCount(), 0) << c.mCase;
        ASSERT_EQ(console.Count(), 1u) << c.mCase;
        EXPECT_EQ(console.Last().mLevel, 0);
        EXPECT_NE(console.Last().mText.find("skeleton \"test.skl\": " + std::string(c.mpField)), std::string::npos)
            << console.Last().mText;
    }
}

// World rest transforms from the local rest pose (parents listed after children included), bone
// lengths and offsets; a zero offset gives length 0 and the identity anim-scale rotation.
TEST_F(SkeletonTest, PreparationFillsRestData) {
    Skeleton skeleton;
    skeleton.mEntries.Add(SkJoint("hand", 2, Vector3{0.0f, 2.0f, 0.0f}));
    skeleton.mEntries.Add(SkJoint("root", -1, Vector3{0.0f, 0.0f, 5.0f}, SkTurnZ(90.0f)));
    skeleton.mEntries.Add(SkJoint("arm", 1, Vector3{3.0f, 0.0f, 0.0f}));
    skeleton.mEntries.Add(SkJoint("tip", 0, Vector3()));
    skeleton.PrepareRestData();
    ASSERT_TRUE(skeleton.IsRestDataPrepared());
    SkExpectNear(skeleton.mEntries[1].mRestXform.mTrans, Vector3{0.0f, 0.0f, 5.0f});
    // The root's quarter turn about z carries its children: +x becomes +y, +y becomes -x.
    SkExpectNear(skeleton.mEntries[2].mRestXform.mTrans, Vector3{0.0f, 3.0f, 5.0f});
    SkExpectNear(skeleton.mEntries[0].mRestXform.mTrans, Vector3{-2.0f, 3.0f, 5.0f});
    EXPECT_NEAR(skeleton.mEntries[0].mRestXform.mRot.z, std::sqrt(0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(skeleton.mEntries[2].mBoneLength, 3.0f);
    EXPECT_EQ(skeleton.mEntries[2].mBoneOffset, (Vector3{3.0f, 0.0f, 0.0f}));
    const Skeleton::Entry& tip = skeleton.mEntries[3];
    EXPECT_EQ(tip.mBoneLength, 0.0f);
    EXPECT_EQ(tip.mBoneOffset, Vector3());
    EXPECT_EQ(tip.mAnimScaleRotation, Quaternion());

    // Prepared once: a later change needs the explicit recomputation.
    skeleton.mEntries[2].mLocalPos = Vector3{4.0f, 0.0f, 0.0f};
    skeleton.PrepareRestData();
    EXPECT_FLOAT_EQ(skeleton.mEntries[2].mBoneLength, 3.0f);
    skeleton.RecomputeRestData();
    EXPECT_FLOAT_EQ(skeleton.mEntries[2].mBoneLength, 4.0f);
}

// The anim-scale rotation turns the offset divided by the scale back onto the offset; unit or
// parallel scales give the identity, and a zero or non-finite component counts as 1.
TEST_F(SkeletonTest, AnimScaleRotation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* mpName;
        Vector3 mOffset;
        Vector3 mScale;
        bool mIdentity;
    };
    const Case cases[] = {
        {"unit scale", {1.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, true},
        {"along an axis", {1.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 1.0f}, true},
        {"zero offset", {0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 1.0f}, true},
        {"zero component", {1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f}, true},
        {"NaN component", {1.0f, 1.0f, 0.0f}, {nan, 1.0f, 1.0f}, true},
        {"infinite component", {1.0f, 1.0f, 0.0f}, {1.0f, inf, 1.0f}, true},
        {"stretched y", {1.0f, 1.0f, 0.0f}, {1.0f, 2.0f, 1.0f}, false},
        {"squeezed x", {1.0f, 0.5f, 2.0f}, {0.25f, 1.0f, 1.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        const Quaternion q = Skeleton::ComputeAnimScaleRotation(c.mOffset, c.mScale);
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.w));
        if (c.mIdentity) {
            EXPECT_EQ(q, Quaternion());
            continue;
        }
        const Vector3 scaled{c.mOffset.x / c.mScale.x, c.mOffset.y / c.mScale.y, c.mOffset.z / c.mScale.z};
        const Vector3 turned = Vector3::Rotate(scaled, q);
        const float along = Dot(turned, c.mOffset) / (Length(turned) * Length(c.mOffset));
        EXPECT_NEAR(along, 1.0f, 1e-5f);
        EXPECT_NEAR(Dot(q, q), 1.0f, 1e-5f);
    }
    EXPECT_EQ(Skeleton::SanitizeTranslationScale(Vector3{0.0f, nan, -2.0f}), (Vector3{1.0f, 1.0f, -2.0f}));
}

// A skeleton made by hand is counted by its Ptrs and deleted with the last; a copy (the writer
// takes one) has no holders of its own.
TEST_F(SkeletonTest, PtrCountsAndDeletesWithTheLastHolder) {
    bool deleted = false;
    auto* skeleton = new DeletionWatched<Skeleton>(&deleted);
    ExpectPtrCountsAndDeletesWithTheLastHolder<Skeleton>(skeleton, deleted);

    Ptr<Skeleton> held(new Skeleton());
    const Skeleton copy(*held);
    EXPECT_EQ(copy.GetRefCount(), 0);
    EXPECT_EQ(held->GetRefCount(), 1);
}

} // namespace
