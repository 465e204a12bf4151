// The skeleton and mixer seams the mesh render object drives its bones and animated values with.
#include "animation/AnimationMixer.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "animation/SkeletonInstance.h"
#include "core/String.h"
#include "meta/IntrinsicTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/ValueTypeReflection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Quaternion MosQuarterTurnZ() { return Quaternion{0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)}; }

void MosExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

} // namespace

Skeleton::Entry MosJoint(const char* name, int32_t parent, const Transform& local) {
    Skeleton::Entry entry;
    entry.mJointName = Symbol(name);
    entry.mParentIndex = parent;
    entry.mLocalQuat = local.mRot;
    entry.mLocalPos = local.mTrans;
    return entry;
}

TEST(MeshObjectSkeleton, EntriesAndNodesAreFoundByJointName) {
    Ptr<Skeleton> skeleton = new Skeleton();
    skeleton->mEntries.Add(MosJoint("root", -1, Transform()));
    skeleton->mEntries.Add(MosJoint("arm", 0, Transform{Quaternion(), Vector3{1.0f, 0.0f, 0.0f}}));
    EXPECT_EQ(skeleton->FindEntryIndex(Symbol("arm")), 1);
    EXPECT_EQ(skeleton->FindEntryIndex(Symbol("leg")), -1);

    SkeletonInstance instance;
    instance.SetSkeleton(skeleton);
    ASSERT_EQ(instance.GetNodeCount(), 2);
    SklNodeData* arm = instance.FindNode(Symbol("arm"));
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->mEntryIndex, 1);
    EXPECT_EQ(arm->GetRestXform().mTrans, (Vector3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(arm->GetGlobalTransform(), arm->GetRestXform()); // posed at rest
    EXPECT_EQ(instance.FindNode(Symbol("leg")), nullptr);
    EXPECT_EQ(instance.GetNode(2), nullptr);
}

// world × rest⁻¹: a node at rest gives the identity; a node turned about the origin carries a rest
// point along.
TEST(MeshObjectSkeleton, SkinningTransformsAreWorldTimesInverseRest) {
    Ptr<Skeleton> skeleton = new Skeleton();
    const Transform rest{MosQuarterTurnZ(), Vector3{1.0f, 2.0f, 0.0f}};
    skeleton->mEntries.Add(MosJoint("a", -1, rest));
    skeleton->mEntries.Add(MosJoint("b", -1, rest));
    SkeletonInstance instance;
    instance.SetSkeleton(skeleton);
    instance.GetNode(1)->mLocalXform = Transform{Quaternion(), Vector3{0.0f, 0.0f, 3.0f}};
    instance.GetNode(1)->Invalidate();

    Transform records[3];
    SkinningMatrix matrices[3];
    ASSERT_EQ(instance.ComputeSkinningTransforms(records, matrices, 3), 2);
    MosExpectNear(TransformPoint(records[0], Vector3{5.0f, -1.0f, 2.0f}), Vector3{5.0f, -1.0f, 2.0f});
    // A point at the rest position of b's frame origin lands on b's world origin.
    MosExpectNear(TransformPoint(records[1], rest.mTrans), Vector3{0.0f, 0.0f, 3.0f});
    // The rest frame's x axis (turned to +y) maps back onto world x.
    MosExpectNear(TransformPoint(records[1], rest.mTrans + Vector3{0.0f, 1.0f, 0.0f}), Vector3{1.0f, 0.0f, 3.0f});
    // The matrix holds the same transform (row vectors, translation in row 3).
    EXPECT_NEAR(matrices[1](3, 0), records[1].mTrans.x, 1e-5f);
    EXPECT_NEAR(matrices[1](3, 2), records[1].mTrans.z, 1e-5f);
    EXPECT_EQ(instance.ComputeSkinningTransforms(records, nullptr, 1), 1);
}

// A skeleton whose agent node hangs below another skeleton's agent node updates that one first.
TEST(MeshObjectSkeleton, UpdateRunsOncePerFrameParentFirst) {
    Ptr<Node> upper(Node::Create());
    Ptr<Node> lower(Node::Create());
    upper->ModifyRefCount(-1); // the creation counts moved into the Ptrs
    lower->ModifyRefCount(-1);
    ASSERT_TRUE(lower->AttachTo(upper.Get(), false));
    EXPECT_FALSE(upper->AttachTo(lower.Get(), false)); // a loop is refused
    Skeleton empty;
    SkeletonInstance* parent = SkeletonInstance::Create(&empty, nullptr, upper.Get());
    SkeletonInstance* child = SkeletonInstance::Create(&empty, nullptr, lower.Get());
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    child->Update(7);
    child->Update(7);
    EXPECT_EQ(child->GetUpdateCount(), 1);
    EXPECT_EQ(parent->GetUpdateCount(), 1);
    parent->Update(7);
    EXPECT_EQ(parent->GetUpdateCount(), 1);
    child->Update(8);
    EXPECT_EQ(parent->GetUpdateCount(), 2);
    lower->DeleteAllObjData();
    upper->DeleteAllObjData();
}

TEST(MeshObjectMixer, FloatsBlendByContributionAndControllersLeave) {
    InstallAnimMixerOperationBatch();
    Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(GetTypeDescription<float>());
    ASSERT_TRUE(mixer);
    ComputedValue<float> out;
    out.mValue = 7.0f;
    EXPECT_EQ(mixer->Compute(&out), 0.0f);
    EXPECT_EQ(out.mValue, 7.0f); // no values: the output keeps its value

    SingleValue<float> a(Symbol("a")), b(Symbol("b"));
    a.mValue = 1.0f;
    b.mValue = 4.0f;
    auto* first = new PlaybackController();
    auto* second = new PlaybackController();
    first->SetMixerContribution(0.25f);
    second->SetMixerContribution(0.5f);
    EXPECT_TRUE(mixer->AddEntry(first, &a));
    EXPECT_TRUE(mixer->AddEntry(second, &b));
    EXPECT_FALSE(mixer->AddEntry(first, nullptr));
    EXPECT_EQ(mixer->GetEntryCount(), 2);
    EXPECT_EQ(second->mRefCount, 1);
    // One layer (equal priorities): the contribution-weighted mean, at the layer's largest contribution.
    EXPECT_FLOAT_EQ(mixer->Compute(&out), 0.5f);
    EXPECT_FLOAT_EQ(out.mValue, (0.25f * 1.0f + 0.5f * 4.0f) / 0.75f);

    mixer->RemoveValues(second);
    EXPECT_EQ(second->mRefCount, 0);
    EXPECT_FLOAT_EQ(mixer->Compute(&out), 0.25f);
    EXPECT_FLOAT_EQ(out.mValue, 1.0f);
    mixer.Release(); // lets the first controller go
    EXPECT_EQ(first->mRefCount, 0);
    delete first;
    delete second;

    // Texts take the last value of the top layer; types without a mixer operation get no mixer.
    Ptr<AnimationMixerBase> names = CreateAnimationMixer(GetTypeDescription<String>());
    ASSERT_TRUE(names);
    SingleValue<String> x(Symbol("x")), y(Symbol("y"));
    x.mValue = String("x.d3dtx");
    y.mValue = String("y.d3dtx");
    ComputedValue<String> name;
    names->AddEntry(nullptr, &x);
    names->Compute(&name);
    names->AddEntry(nullptr, &y);
    EXPECT_EQ(names->Compute(&name), 1.0f);
    EXPECT_EQ(name.mValue, String("y.d3dtx"));
    EXPECT_EQ(CreateAnimationMixer(nullptr), nullptr);
    EXPECT_EQ(CreateAnimationMixer(GetTypeDescription<Symbol>()), nullptr);
}
