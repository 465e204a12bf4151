// Skeleton instances on bare agent nodes: their rest data, binding, per-frame posing, skinning,
// added nodes and destruction.
#include "scene/SceneTestFixture.h"
#include "common/TypeRegistrationForTests.h"

#include "animation/AnimatedValueRegistration.h"
#include "animation/Animation.h"
#include "animation/IKSolver.h"
#include "animation/AnimationManager.h"
#include "animation/KeyframedValue.h"
#include "animation/AnimationMixer.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "animation/SkeletonInstance.h"
#include "animation/SkeletonPose.h"
#include "animation/SkeletonPoseValue.h"
#include "common/ConsoleCapture.h"
#include "core/FastTempAllocator.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kSiPi = 3.1415927f;

Quaternion SiTurnZ(float degrees) {
    const float half = degrees * kSiPi / 360.0f;
    return Quaternion{0.0f, 0.0f, std::sin(half), std::cos(half)};
}

// The turn about +z in degrees of a rotation about z.
float SiDegreesZ(const Quaternion& q) { return 2.0f * std::atan2(q.z, q.w) * 180.0f / kSiPi; }

void SiExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

Skeleton::Entry SiJoint(const char* name, int32_t parent, const Vector3& localPos) {
    Skeleton::Entry entry;
    entry.mJointName = Symbol(name);
    entry.mParentIndex = parent;
    entry.mLocalPos = localPos;
    return entry;
}

// "root" at the origin, "upper" 2 along x from it, "lower" 1 further, "stub" with no offset.
Skeleton* SiMakeArm() {
    auto* skeleton = new Skeleton();
    skeleton->mEntries.Add(SiJoint("root", -1, Vector3()));
    skeleton->mEntries.Add(SiJoint("upper", 0, Vector3{2.0f, 0.0f, 0.0f}));
    skeleton->mEntries.Add(SiJoint("lower", 1, Vector3{1.0f, 0.0f, 0.0f}));
    skeleton->mEntries.Add(SiJoint("stub", 0, Vector3()));
    return skeleton;
}

// A constant node-transform value of a bone (homogeneous unless asked otherwise).
std::unique_ptr<SingleValue<Transform>> SiBoneValue(const char* bone, const Transform& value, bool homogeneous = true,
                                                    int32_t kind = eValueKindNodeTransform) {
    auto result = std::make_unique<SingleValue<Transform>>(Symbol(bone), value);
    result->SetValueKind(kind);
    if (homogeneous)
        result->mFlags |= kAnimValueHomogeneous;
    return result;
}

int gSiSolves = 0;
int gSiSolversMade = 0;

struct SiCountingSolver final : IKSolver {
    void Attach(SkeletonInstance*) override {}
    IKChain* CreateChain(const Symbol&, int32_t, bool) override { return nullptr; }
    void Solve(SkeletonInstance*) override { ++gSiSolves; }
    bool GetNodeResult(const Symbol&, Transform&) override { return false; }
};

class SkeletonInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        MemoryContext::MakeMainThreadCurrent(); // poses take the frame's temporary memory
        RegisterTypesForTests();
        InstallAnimMixerOperationBatch();
        InstallSkeletonPoseMixerOperation();
        mpSkeleton.reset(SiMakeArm());
        mpAgentNode = Node::Create();
        mpAgentNode->ModifyRefCount(-1); // the creation count moved into the Ptr
        mpInstance = SkeletonInstance::Create(mpSkeleton.get(), nullptr, mpAgentNode.Get());
        ASSERT_NE(mpInstance, nullptr);
    }
    void TearDown() override {
        mpAgentNode->DeleteAllObjData();
        for (PlaybackController* controller : mControllers)
            delete controller;
    }

    PlaybackController* Controller(float contribution = 1.0f) {
        auto* controller = new PlaybackController();
        controller->SetMixerContribution(contribution);
        mControllers.push_back(controller);
        return controller;
    }
    SklNodeData* Bone(const char* name) { return mpInstance->FindNode(Symbol(name)); }
    // Values outlive the instance (mixer entries and compounds hold them until it goes).
    SingleValue<Transform>* Value(const char* bone, const Transform& value, bool homogeneous = true,
                                  int32_t kind = eValueKindNodeTransform) {
        mValues.push_back(SiBoneValue(bone, value, homogeneous, kind));
        return mValues.back().get();
    }

    std::vector<std::unique_ptr<SingleValue<Transform>>> mValues;
    std::unique_ptr<SkeletonPoseValue> mpPose;
    std::unique_ptr<Skeleton> mpSkeleton;
    Ptr<Node> mpAgentNode;
    SkeletonInstance* mpInstance = nullptr;
    std::vector<PlaybackController*> mControllers;
};

// The rest data by hand: node per entry under the instance's root node, which hangs from the agent
// node; homogeneous scale from the bone length (1 for a zero-length bone), reference translation
// the rest offset divided by it.
TEST_F(SkeletonInstanceTest, CreationBuildsNodesWithRestData) {
    EXPECT_EQ(mpAgentNode->GetObjData<SkeletonInstance>(Symbol(), false), mpInstance);
    EXPECT_EQ(SkeletonInstance::Create(mpSkeleton.get(), nullptr, mpAgentNode.Get()), nullptr) << "one per node";
    Node* root = mpInstance->GetRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->mName, Symbol("Skeleton Instance"));
    EXPECT_EQ(root->GetParent(), mpAgentNode.Get());
    ASSERT_EQ(mpInstance->GetNodeCount(), 4);
    EXPECT_EQ(Bone("root")->GetParent(), root);
    EXPECT_EQ(Bone("lower")->GetParent(), Bone("upper"));
    EXPECT_TRUE(mpSkeleton->IsRestDataPrepared());

    const SklNodeData& upper = *Bone("upper");
    EXPECT_EQ(upper.mHomogeneousScale, (Vector3{2.0f, 2.0f, 2.0f}));
    SiExpectNear(upper.mReferenceTranslation, Vector3{1.0f, 0.0f, 0.0f});
    EXPECT_EQ(upper.mLocalXform.mTrans, (Vector3{2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(upper.mNodeFlags, SklNodeData::eBlendFromReference);
    SiExpectNear(Bone("lower")->mRestTranslation, Vector3{3.0f, 0.0f, 0.0f});
    SiExpectNear(Bone("lower")->GetGlobalTransform().mTrans, Vector3{3.0f, 0.0f, 0.0f});
    const SklNodeData& stub = *Bone("stub");
    EXPECT_EQ(stub.mHomogeneousScale, (Vector3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(stub.mHomogeneousRotation, Quaternion());
}

// Skinning = world × rest⁻¹ relative to the agent: the identity at rest wherever the agent stands;
// a turned elbow carries the forearm's rest points around it.
TEST_F(SkeletonInstanceTest, SkinningIsWorldTimesInverseRestRelativeToTheAgent) {
    mpAgentNode->mLocalXform = Transform{SiTurnZ(90.0f), Vector3{10.0f, 0.0f, 0.0f}};
    mpAgentNode->Invalidate();
    SkinningMatrix matrices[5];
    Transform records[5];
    ASSERT_EQ(mpInstance->ComputeSkinningTransforms(records, nullptr, 5), 4);
    for (const Transform& record : records) {
        SiExpectNear(record.mTrans, Vector3());
        EXPECT_NEAR(std::fabs(record.mRot.w), 1.0f, 1e-6f);
    }
    SklNodeData& upper = *Bone("upper");
    upper.mLocalXform.mRot = SiTurnZ(90.0f);
    upper.Invalidate();
    ASSERT_EQ(mpInstance->ComputeSkinningTransforms(records, nullptr, 5), 4);
    SiExpectNear(TransformPoint(records[2], Vector3{4.0f, 0.0f, 0.0f}), Vector3{2.0f, 2.0f, 0.0f});
    SiExpectNear(TransformPoint(records[0], Vector3{4.0f, 0.0f, 0.0f}), Vector3{4.0f, 0.0f, 0.0f});
    ASSERT_EQ(mpInstance->GetSkinningMatrices(matrices, 5), 4);
    EXPECT_NEAR(matrices[2](3, 0), records[2].mTrans.x, 1e-5f);
    EXPECT_NEAR(matrices[2](3, 1), records[2].mTrans.y, 1e-5f);
    EXPECT_EQ(mpInstance->GetSkinningMatrices(matrices, 2), 2);
}

// A node keeps the first binding mode; the other mode, another kind, or a name with no node is
// refused (a binding conflict with one level-2 line).
TEST_F(SkeletonInstanceTest, BindingTable) {
    PlaybackController* controller = Controller();
    mpInstance->GetAddedNode(Symbol("prop"), true);
    struct Case {
        const char* mpBone;
        bool mbHomogeneous;
        int32_t mKind;
        bool mbAccepted;
        size_t mLines;
    };
    const Case cases[] = {
        {"upper", false, eValueKindNodeTransform, true, 0},  // absolute first
        {"upper", true, eValueKindNodeTransform, false, 1},  // homogeneous after absolute
        {"upper", false, eValueKindNodeTransform, true, 0},  // the same mode again
        {"lower", true, eValueKindNodeTransform, true, 0},   // homogeneous first
        {"lower", false, eValueKindNodeTransform, false, 1}, // absolute after homogeneous
        {"elbow", true, eValueKindNodeTransform, false, 0},  // no such node
        {"lower", true, eValueKindProperty, false, 0},       // not a skeleton kind
        {"prop", true, eValueKindNodeTransform, true, 0},    // an added node
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mpBone) + (c.mbHomogeneous ? " homogeneous" : " absolute"));
        SingleValue<Transform>* value = Value(c.mpBone, Transform(), c.mbHomogeneous, c.mKind);
        ConsoleCapture console;
        EXPECT_EQ(mpInstance->AddValue(controller, value), c.mbAccepted);
        ASSERT_EQ(console.Count(), c.mLines);
        if (c.mLines) {
            EXPECT_EQ(console.Last().mLevel, 2);
        }
    }
    EXPECT_EQ(Bone("upper")->mNodeFlags & 0xC, SklNodeData::eBoundAbsolute);
    EXPECT_EQ(Bone("lower")->mNodeFlags & 0xC, SklNodeData::eBoundHomogeneous);
    EXPECT_NE(mpInstance->GetPoseMixer(), nullptr);
    ASSERT_NE(mpInstance->GetAddedNode(Symbol("prop"), false)->mpMixer.Get(), nullptr);
    mpInstance->RemoveValues(controller);
    EXPECT_EQ(controller->mRefCount, 0) << "every entry of the controller left";
}

// At contribution 0.5 a bone ends halfway between its reference and the animated transform; the
// next frame blends from that new reference. The update runs once per frame number.
TEST_F(SkeletonInstanceTest, PartialContributionBlendsFromTheReference) {
    PlaybackController* controller = Controller(0.5f);
    SingleValue<Transform>* value = Value("upper", Transform{SiTurnZ(90.0f), Vector3{2.0f, 0.0f, 0.0f}});
    ASSERT_TRUE(mpInstance->AddValue(controller, value));
    mpInstance->Update(1);
    SklNodeData& upper = *Bone("upper");
    EXPECT_NEAR(SiDegreesZ(upper.mLocalXform.mRot), 45.0f, 1e-3f);
    SiExpectNear(upper.mLocalXform.mTrans, Vector3{3.0f, 0.0f, 0.0f}); // 2 x (1 + (2 - 1) / 2)
    SiExpectNear(Bone("lower")->GetGlobalTransform().mTrans,
                 Vector3{3.0f, 0.0f, 0.0f} + Vector3::Rotate(Vector3{1.0f, 0.0f, 0.0f}, SiTurnZ(45.0f)), 1e-4f);

    value->mValue.mRot = Quaternion(); // asked again in the same frame: nothing is recomputed
    mpInstance->Update(1);
    EXPECT_EQ(mpInstance->GetUpdateCount(), 1);
    EXPECT_NEAR(SiDegreesZ(upper.mLocalXform.mRot), 45.0f, 1e-3f);

    value->mValue.mRot = SiTurnZ(90.0f);
    mpInstance->Update(2);
    EXPECT_EQ(mpInstance->GetUpdateCount(), 2);
    EXPECT_NEAR(SiDegreesZ(upper.mLocalXform.mRot), 67.5f, 0.2f);
    SiExpectNear(upper.mLocalXform.mTrans, Vector3{3.5f, 0.0f, 0.0f});
    // Bones no value drives keep their rest pose.
    SiExpectNear(Bone("lower")->mLocalXform.mTrans, Vector3{1.0f, 0.0f, 0.0f});
    EXPECT_EQ(Bone("lower")->mLocalXform.mRot, Quaternion());
}

// A keyed transform track on a joint poses it when it is homogeneous (the form animation files
// give joint tracks). Without the homogeneous flag the pose mixer's compound takes no single-joint
// track: the instance binds the joint absolute and answers true, yet the joint keeps its rest pose.
TEST_F(SkeletonInstanceTest, KeyedJointTrackPosesOnlyWhenHomogeneous) {
    KeyframedValue<Transform> upper{Symbol("upper")}, lower{Symbol("lower")};
    for (KeyframedValue<Transform>* value : {&upper, &lower}) {
        value->SetValueKind(eValueKindNodeTransform);
        value->AddKey(0.0f, Transform{Quaternion(), Vector3{1.0f, 0.0f, 0.0f}}, eTangentKnot);
        value->AddKey(1.0f, Transform{SiTurnZ(90.0f), Vector3{1.0f, 0.0f, 0.0f}}, eTangentKnot);
    }
    upper.mFlags |= kAnimValueHomogeneous;
    PlaybackController* controller = Controller();
    controller->SetLength(1.0f);
    controller->SetDrivingTime(0.5f);
    const bool added = mpInstance->AddValue(controller, &upper) && mpInstance->AddValue(controller, &lower);
    EXPECT_TRUE(added);
    EXPECT_EQ(Bone("lower")->mNodeFlags & 0xC, SklNodeData::eBoundAbsolute);
    mpInstance->Update(1);
    EXPECT_NEAR(SiDegreesZ(Bone("upper")->mLocalXform.mRot), 45.0f, 0.5f);
    EXPECT_EQ(Bone("lower")->mLocalXform.mRot, Quaternion());
    mpInstance->RemoveValues(controller); // the values go before the instance
}

// A whole-pose value binds the bones it names as absolute and every other bone as homogeneous, and
// at full contribution writes its transforms straight into the named bones.
TEST_F(SkeletonInstanceTest, PoseValueBindsNamedBonesAbsolute) {
    auto* pose = new SkeletonPoseValue();
    mpPose.reset(pose);
    pose->mName = Symbol("pose");
    pose->SetValueKind(eValueKindSkeletonPose);
    pose->mBones.Add(SkeletonPoseValue::BoneEntry{Symbol("upper"), 0, -1});
    SkeletonPoseValue::Sample sample;
    sample.mValues.Add(Transform{SiTurnZ(60.0f), Vector3{0.0f, 4.0f, 0.0f}});
    sample.mTangents.Add(2);
    pose->mSamples.Add(sample);
    ASSERT_TRUE(mpInstance->AddValue(Controller(), pose));
    EXPECT_EQ(Bone("upper")->mNodeFlags & 0xC, SklNodeData::eBoundAbsolute);
    EXPECT_EQ(Bone("lower")->mNodeFlags & 0xC, SklNodeData::eBoundHomogeneous);
    EXPECT_EQ(Bone("root")->mNodeFlags & 0xC, SklNodeData::eBoundHomogeneous);
    mpInstance->Update(1);
    EXPECT_NEAR(SiDegreesZ(Bone("upper")->mLocalXform.mRot), 60.0f, 1e-3f);
    SiExpectNear(Bone("upper")->mLocalXform.mTrans, Vector3{0.0f, 4.0f, 0.0f});
    // A node-transform value now asking for "upper" as homogeneous is refused.
    EXPECT_FALSE(mpInstance->AddValue(Controller(), Value("upper", Transform())));
}

// A zero or non-finite component of a joint's animation translation scale counts as 1 when the joint
// is bound as absolute: its translations stay finite.
TEST_F(SkeletonInstanceTest, ZeroOrNonFiniteTranslationScaleCountsAsOne) {
    mpAgentNode->DeleteAllObjData();
    mpSkeleton->mEntries[1].mAnimTranslationScale = Vector3{0.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f};
    mpInstance = SkeletonInstance::Create(mpSkeleton.get(), nullptr, mpAgentNode.Get());
    ASSERT_NE(mpInstance, nullptr);
    ASSERT_TRUE(mpInstance->AddValue(Controller(), Value("upper", Transform(), false)));
    EXPECT_EQ(Bone("upper")->mHomogeneousScale, (Vector3{1.0f, 1.0f, 2.0f}));
    mpInstance->Update(1);
    const Vector3& t = Bone("upper")->mLocalXform.mTrans;
    EXPECT_TRUE(std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z));
    SiExpectNear(t, Vector3{2.0f, 0.0f, 0.0f}); // undriven: held at its reference
}

// The solver is made on first request by a replaceable factory, once per instance; it runs between
// the two passes only while IK records wait, and not at all before someone asked for it.
TEST_F(SkeletonInstanceTest, SolverComesFromTheReplaceableFactory) {
    SkeletonInstance::SetSolverFactoryForTests([](SkeletonInstance&) -> IKSolver* {
        ++gSiSolversMade;
        return new SiCountingSolver();
    });
    mpInstance->SetSolverPending(true);
    mpInstance->Update(1);
    EXPECT_EQ(gSiSolversMade, 0) << "nobody asked for a solver";
    ASSERT_NE(mpInstance->GetSolver(), nullptr);
    mpInstance->SetSolverPending(false);
    mpInstance->Update(4);
    EXPECT_EQ(gSiSolves, 0) << "nothing waits";
    mpInstance->SetSolverPending(true);
    mpInstance->Update(2);
    mpInstance->Update(3);
    EXPECT_EQ(gSiSolves, 1) << "solved once, then nothing waits again";
    EXPECT_EQ(gSiSolversMade, 1);
    SkeletonInstance::SetSolverFactoryForTests(nullptr);
}

// Added nodes: made on request, attached nowhere, found after the joints, driven by their own
// mixer; ancestors sort before their descendants.
TEST_F(SkeletonInstanceTest, AddedNodes) {
    EXPECT_EQ(mpInstance->GetAddedNode(Symbol("hat"), false), nullptr);
    SklNodeData* hat = mpInstance->GetAddedNode(Symbol("hat"), true);
    SklNodeData* head = mpInstance->GetAddedNode(Symbol("head"), true);
    ASSERT_NE(hat, nullptr);
    EXPECT_EQ(mpInstance->GetAddedNode(Symbol("hat"), true), hat);
    EXPECT_EQ(hat->GetParent(), nullptr);
    EXPECT_EQ(mpInstance->FindNode(Symbol("hat")), nullptr);
    EXPECT_EQ(mpInstance->FindNodeOrAdded(Symbol("hat")), hat);
    EXPECT_EQ(mpInstance->FindNodeOrAdded(Symbol("upper")), Bone("upper"));

    ASSERT_TRUE(hat->AttachTo(head, false));
    mpInstance->SortAddedNodes();
    EXPECT_EQ(mpInstance->FindNodeOrAdded(Symbol("head")), head);
    ASSERT_EQ(mpInstance->GetAddedNodeCount(), 2);

    SingleValue<Transform>* value = Value("hat", Transform{SiTurnZ(30.0f), Vector3{0.0f, 0.5f, 0.0f}});
    ASSERT_TRUE(mpInstance->AddValue(Controller(), value));
    mpInstance->Update(3);
    EXPECT_NEAR(SiDegreesZ(hat->mLocalXform.mRot), 30.0f, 1e-3f);
    SiExpectNear(hat->mLocalXform.mTrans, Vector3{0.0f, 0.5f, 0.0f});
}

// Destruction leaves no node, mixer or lock: the skeleton's cache record is unlocked, controllers
// are let go, and a joint someone still holds survives detached and without data.
TEST(SkeletonInstanceLifetime, DestructionLeavesNoNodeMixerOrLock) {
    RegisterTypesForTests();
    InstallAnimMixerOperationBatch();
    InstallSkeletonPoseMixerOperation();
    std::unique_ptr<ObjectCache> ownCache;
    if (!ObjectCache::Get())
        ownCache = std::make_unique<ObjectCache>();
    Skeleton* skeleton = SiMakeArm();
    HandleObjectInfo* info =
        ObjectCache::Get()->AddObject(String("skeleton_lifetime_arm.skl"), skeleton, GetTypeDescription<Skeleton>());
    ASSERT_NE(info, nullptr);
    Ptr<Node> agentNode(Node::Create());
    agentNode->ModifyRefCount(-1);
    SkeletonInstance* instance = SkeletonInstance::Create(skeleton, nullptr, agentNode.Get());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(info->mLockCount, 1);

    PlaybackController controller;
    auto value = SiBoneValue("lower", Transform());
    ASSERT_TRUE(instance->AddValue(&controller, value.get()));
    instance->GetAddedNode(Symbol("prop"), true);
    auto propValue = SiBoneValue("prop", Transform());
    ASSERT_TRUE(instance->AddValue(&controller, propValue.get()));
    EXPECT_EQ(controller.mRefCount, 2);
    Ptr<Node> held(instance->FindNode(Symbol("lower")));
    instance->Update(1);

    agentNode->DeleteAllObjData();
    EXPECT_EQ(info->mLockCount, 0);
    EXPECT_EQ(controller.mRefCount, 0);
    EXPECT_EQ(agentNode->GetFirstChild(), nullptr);
    EXPECT_EQ(held->GetParent(), nullptr);
    EXPECT_EQ(held->GetFirstChild(), nullptr);
    EXPECT_EQ(held->GetObjDataCount(), 0);
    EXPECT_EQ(held->GetRefCount(), 1);
}

// On a started engine: the skeleton module's set-up makes the instance of an agent whose set
// derives from the template and names a skeleton; Agent::FindNode reaches its joints and added
// nodes; the animation manager routes node values to it and takes them out at the controller's end.
class SkeletonModuleTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        mpInfo = ObjectCache::Get()->AddObject(String("module_arm.skl"), SiMakeArm(), GetTypeDescription<Skeleton>());
        ASSERT_FALSE(ObjectCache::Get()->IsEmptyInfo(mpInfo));
        mpInfo->SetNonPurgable(true);
        mpScene = MakeOpenScene("skeleton_module.scene");
    }

    HandleObjectInfo* mpInfo = nullptr;
    Scene* mpScene = nullptr;
    std::vector<Ptr<Animation>> mHeld; // released after the fixture's shutdown
};

TEST_F(SkeletonModuleTest, ModuleSetUpAndFindNode) {
    Agent* armed = AddAgent(
        mpScene, "Armed",
        MakeClassSet("armed.prop", {Template(eModuleSkeleton)}, "Skeleton File | Handle<Skeleton> | module_arm.skl\n"));
    ASSERT_NE(armed, nullptr);
    SkeletonInstance* instance = armed->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetAgent(), armed);
    EXPECT_EQ(instance->GetNodeCount(), 4);
    EXPECT_EQ(instance->GetRootNode()->GetParent(), armed->GetNode());
    EXPECT_EQ(mpInfo->mLockCount, 1);
    EXPECT_EQ(armed->FindNode(Symbol("lower")).Get(), instance->FindNode(Symbol("lower")));
    SklNodeData* prop = instance->GetAddedNode(Symbol("prop"), true);
    EXPECT_EQ(armed->FindNode(Symbol("prop")).Get(), prop) << "added nodes hang from no parent";
    EXPECT_EQ(armed->FindNode(Symbol("Armed")).Get(), armed->GetNode()) << "then the node tree";

    // Without the template, or without a skeleton that loads, no instance.
    Agent* plain = AddAgent(mpScene, "Plain",
                            MakeClassSet("plain_arm.prop", {}, "Skeleton File | Handle<Skeleton> | module_arm.skl\n"));
    Agent* missing = AddAgent(mpScene, "Missing",
                              MakeClassSet("missing_arm.prop", {Template(eModuleSkeleton)},
                                           "Skeleton File | Handle<Skeleton> | no_such.skl\n"));
    for (Agent* agent : {plain, missing}) {
        ASSERT_NE(agent, nullptr);
        EXPECT_EQ(agent->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false), nullptr);
    }
    EXPECT_EQ(mpInfo->mLockCount, 1);
}

TEST_F(SkeletonModuleTest, ManagerRoutesNodeValuesToTheSkeleton) {
    Agent* armed = AddAgent(
        mpScene, "Armed",
        MakeClassSet("armed.prop", {Template(eModuleSkeleton)}, "Skeleton File | Handle<Skeleton> | module_arm.skl\n"));
    ASSERT_NE(armed, nullptr);
    SkeletonInstance* instance = armed->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false);
    ASSERT_NE(instance, nullptr);
    auto* animation = new Animation();
    mHeld.emplace_back(animation);
    animation->mLength = 1.0f;
    auto* value = new KeyframedValue<Transform>(Symbol("upper"));
    value->SetValueKind(eValueKindNodeTransform);
    value->mFlags |= kAnimValueHomogeneous;
    value->AddKey(0.0f, Transform{Quaternion(), Vector3{1.0f, 0.0f, 0.0f}});
    value->AddKey(1.0f, Transform{SiTurnZ(90.0f), Vector3{1.0f, 0.0f, 0.0f}});
    animation->AddValue(value);

    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(1.0f);
    AnimationManager* manager = AnimationManager::GetForAgent(armed, true);
    ASSERT_NE(manager, nullptr);
    manager->ApplyAnimation(controller.Get(), animation, AnimationManager::kAllTargets);
    ASSERT_NE(instance->GetPoseMixer(), nullptr);
    EXPECT_EQ(instance->GetPoseMixer()->GetEntryCount(), 1);
    controller->Play();
    for (int32_t i = 0; i < 6; ++i)
        Frame();
    // The frame loop's manager pass leaves skeletons to their readers (the renderer asks).
    EXPECT_EQ(instance->GetUpdateCount(), 0);
    instance->Update();
    const float degrees = SiDegreesZ(instance->FindNode(Symbol("upper"))->mLocalXform.mRot);
    EXPECT_GT(degrees, 1.0f) << "the reader's update posed the bone";
    EXPECT_LT(degrees, 90.0f);
    controller->Kill();
    EXPECT_EQ(instance->GetPoseMixer()->GetEntryCount(), 0) << "the controller's end takes its values out";
}

} // namespace
