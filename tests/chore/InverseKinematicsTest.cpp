// IK modules on a skinned agent: the chain walk, the values and their bones, targets, the solve pass
// between the two pose passes (with a recording solver, without one, and with the default solver),
// lifetimes, and the descriptions. Engine fixture: agents "Hero" (an arm skeleton) and "Sidekick".
#include "scene/SceneTestFixture.h"

#include "animation/Animation.h"
#include "animation/IKSolver.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/InverseKinematics.h"
#include "core/Quaternion.h"
#include "meta/MetaOperation.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "scene/Node.h"

#include "ChoreFixtures.h"
#include "DemoSceneFixture.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the recording solver saw, and the results it answers.
struct IkRecord {
    int32_t mAttached = 0;
    struct Chain {
        Symbol mTarget;
        int32_t mLength;
        bool mbMatch;
        friend bool operator==(const Chain&, const Chain&) = default;
    };
    std::vector<Chain> mChains;
    std::vector<Transform> mTargets;
    int32_t mResets = 0;
    int32_t mSolves = 0;
    std::vector<std::pair<Symbol, Transform>> mResults;
};
IkRecord gIk;

struct RecordingChain final : IKChain {
    void SetTarget(const Transform& target) override { gIk.mTargets.push_back(target); }
    void Reset() override { ++gIk.mResets; }
};

struct RecordingSolver final : IKSolver {
    void Attach(SkeletonInstance* instance) override { gIk.mAttached += instance ? 1 : 0; }
    IKChain* CreateChain(const Symbol& target, int32_t length, bool match) override {
        gIk.mChains.push_back({target, length, match});
        return new RecordingChain();
    }
    void Solve(SkeletonInstance*) override { ++gIk.mSolves; }
    bool GetNodeResult(const Symbol& bone, Transform& result) override {
        for (const auto& [name, transform] : gIk.mResults)
            if (name == bone) {
                result = transform;
                return true;
            }
        return false;
    }
};

IKSolver* MakeRecordingSolver(SkeletonInstance&) { return new RecordingSolver(); }
IKSolver* MakeNoSolver(SkeletonInstance&) { return nullptr; }

Quaternion TurnZ(float degrees) {
    const float half = degrees * 3.14159265f / 360.0f;
    return Quaternion{0.0f, 0.0f, std::sin(half), std::cos(half)};
}

Skeleton::Entry MakeEntry(const char* name, int32_t parent, Vector3 position) {
    Skeleton::Entry entry;
    entry.mJointName = Symbol(name);
    entry.mParentIndex = parent;
    entry.mLocalPos = position;
    return entry;
}

std::vector<Symbol> ValueNames(const InverseKinematicsBase& module) {
    std::vector<Symbol> names;
    for (int32_t i = 0; i < module.GetValueCount(); ++i)
        names.push_back(module.GetIKValue(i)->mName);
    return names;
}

std::vector<Symbol> Names(std::initializer_list<const char*> texts) {
    std::vector<Symbol> names;
    for (const char* text : texts)
        names.emplace_back(text);
    return names;
}

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace

class InverseKinematicsTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        gIk = IkRecord();
        SkeletonInstance::SetSolverFactoryForTests(&MakeRecordingSolver);
        mpScene = MakeOpenScene("ik.scene");
        mClass = MakeClassSet("ik_class.prop", {}, "");
        mpHero = AddAgent(mpScene, "Hero", mClass);
        mpSidekick = AddAgent(mpScene, "Sidekick", mClass);
        ASSERT_NE(mpHero, nullptr);
        ASSERT_NE(mpSidekick, nullptr);
        // An arm: upper at the shoulder, lower one unit along x, the hand one more.
        mSkeleton.mEntries.Add(MakeEntry("root", -1, Vector3{0.0f, 0.0f, 0.0f}));
        mSkeleton.mEntries.Add(MakeEntry("upper", 0, Vector3{0.0f, 0.0f, 0.0f}));
        mSkeleton.mEntries.Add(MakeEntry("lower", 1, Vector3{1.0f, 0.0f, 0.0f}));
        mSkeleton.mEntries.Add(MakeEntry("hand", 2, Vector3{1.0f, 0.0f, 0.0f}));
    }

    void TearDown() override {
        for (Ptr<PlaybackController>& controller : mControllers)
            if (controller)
                controller->Kill();
        mControllers.clear();
        SkeletonInstance::SetSolverFactoryForTests(nullptr);
        SceneTest::TearDown();
    }

    SkeletonInstance* MakeInstance() {
        SkeletonInstance* instance = SkeletonInstance::Create(&mSkeleton, mpHero, mpHero->GetNode());
        EXPECT_NE(instance, nullptr);
        return instance;
    }

    // A playing chore whose one resource on Hero embeds the module (the chore owns it) and whose
    // property set holds the settings; the chore's set-up binds the module.
    template <class Module>
    Module* SetUp(const char* target, int32_t length, Module* module = nullptr, const char* attachAgent = nullptr,
                  const char* attachNode = nullptr) {
        if (!module)
            module = new Module();
        const std::string name = "ik" + std::to_string(mCount++) + ".chore";
        auto* chore = new Chore();
        chore->mName = String(name.c_str());
        chore->mLength = 4.0f;
        HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(name.c_str()), chore, GetChoreDescription());
        info->SetNonPurgable(true);
        chore->AddAgent(String("Hero"));
        const int32_t index = chore->AddResource(String("arm_ik"));
        ChoreResource* resource = chore->GetResource(index);
        resource->mResLength = 4.0f;
        resource->mControlAnimation.ClearValues(); // full contribution, the chore's clock
        HandleObjectInfo* record =
            HandleObjectInfo::Create(resource->mResName, GetTypeDescription<InverseKinematicsBase>(), module);
        resource->mbEmbedded = true;
        resource->SetEmbeddedObject(module, module->GetTypeDescription(), record);
        chore->GetAgent(0)->AddResourceIndex(index);
        PropertySet& set = resource->mResourceProperties;
        set.SetKeyValue(InverseKinematicsBase::TargetNodeKey(), Symbol(target));
        set.SetKeyValue(InverseKinematicsBase::ChainLengthKey(), length);
        set.SetKeyValue(InverseKinematicsBase::MatchRotationKey(), true);
        if (attachAgent)
            set.SetKeyValue(InverseKinematicsBase::AttachAgentKey(), Symbol(attachAgent));
        if (attachNode)
            set.SetKeyValue(InverseKinematicsBase::AttachNodeKey(), Symbol(attachNode));
        auto* controller = new PlaybackController();
        mControllers.emplace_back(controller);
        EXPECT_NE(chore->CreateInstance(0, nullptr, controller), nullptr);
        controller->Play();
        // One engine frame starts the resource; the counts start after it.
        Frame();
        gIk.mTargets.clear();
        gIk.mSolves = 0;
        gIk.mResets = 0;
        return module;
    }

    // A target animation in the cache: "lower" turned 90° about z (kind 3), nothing for the others.
    void MakeTargetAnimation(const char* name) {
        auto* animation = new Animation();
        animation->mName = Symbol(name);
        animation->mLength = 2.5f;
        auto* lower = new SingleValue<Transform>(Symbol("lower"), Transform{TurnZ(90.0f), Vector3{1.0f, 0.0f, 0.0f}});
        lower->SetValueKind(eValueKindNodeTransform);
        animation->AddValue(lower);
        HandleObjectInfo* info =
            ObjectCache::Get()->AddObject(String(name), animation, GetTypeDescription<Animation>());
        info->SetNonPurgable(true);
    }

    void Place(Node* node, const Vector3& position) {
        node->mLocalXform.mTrans = position;
        node->Invalidate();
    }

    Scene* mpScene = nullptr;
    Handle<PropertySet> mClass;
    Agent* mpHero = nullptr;
    Agent* mpSidekick = nullptr;
    Skeleton mSkeleton;
    std::vector<Ptr<PlaybackController>> mControllers;
    int32_t mCount = 0;
};

// Values go to the first "Chain Length" bones from the target up (at most to the root); every bone
// with a value is marked for the second pass; the solver is asked for a chain either way.
TEST_F(InverseKinematicsTest, AttachValuesFollowTheChainLength) {
    struct Row {
        const char* mTarget;
        int32_t mLength;
        std::vector<Symbol> mValues;
    };
    const Row rows[] = {
        {"hand", 0, {}},
        {"hand", 2, Names({"hand", "lower"})},
        {"hand", 10, Names({"hand", "lower", "upper", "root"})},
        {"lower", 1, Names({"lower"})},
        {"nobone", 3, {}},
    };
    SkeletonInstance* instance = MakeInstance();
    ASSERT_NE(instance, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mTarget) + " " + std::to_string(row.mLength));
        gIk.mChains.clear();
        auto* module = SetUp<InverseKinematicsAttach>(row.mTarget, row.mLength);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(ValueNames(*module), row.mValues);
        ASSERT_EQ(gIk.mChains.size(), 1u);
        EXPECT_EQ(gIk.mChains[0], (IkRecord::Chain{Symbol(row.mTarget), row.mLength, false}));
        EXPECT_NE(module->GetChain(), nullptr);
        for (const Symbol& bone : row.mValues)
            EXPECT_NE(instance->FindNode(bone)->mNodeFlags & SklNodeData::eSolverDriven, 0);
        module->GetIKController()->End();
        EXPECT_FALSE(instance->HasSolver());
    }
    EXPECT_EQ(gIk.mAttached, int32_t(std::size(rows))) << "each end took the solver, the next module made one";
}

// The chain of an InverseKinematics module holds every bone up to the root even with no values;
// without a target animation or a skeleton instance nothing is built.
TEST_F(InverseKinematicsTest, ChainReachesTheRootAndNeedsATargetAnimation) {
    MakeTargetAnimation("ik_target.anm");
    auto withTarget = [](const char* name) {
        auto* module = new InverseKinematics();
        module->mhTargetAnimation = Handle<Animation>(name);
        return module;
    };
    // No skeleton instance yet: the set-up binds nothing.
    auto* early = SetUp<InverseKinematics>("hand", 2, withTarget("ik_target.anm"));
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->GetValueCount(), 0);
    EXPECT_TRUE(gIk.mChains.empty());

    ASSERT_NE(MakeInstance(), nullptr);
    auto* zero = SetUp<InverseKinematics>("hand", 0, withTarget("ik_target.anm"));
    EXPECT_EQ(zero->GetValueCount(), 0);
    ASSERT_EQ(zero->mChain.size(), 4u);
    const char* bones[] = {"hand", "lower", "upper", "root"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(zero->mChain[i].mpNode->mName, Symbol(bones[i]));
        EXPECT_EQ(zero->mChain[i].mpValue != nullptr, i == 1) << bones[i];
    }
    ASSERT_EQ(gIk.mChains.size(), 1u);
    EXPECT_EQ(gIk.mChains[0], (IkRecord::Chain{Symbol("hand"), 0, true}));
    EXPECT_FLOAT_EQ(zero->GetLength(), 2.5f);

    // The target: rest transforms, with the animated "lower" turned 90° about z.
    const Transform target = zero->ComputeTarget(0.0f);
    ExpectNear(target.mTrans, Vector3{1.0f, 1.0f, 0.0f});

    auto* missing = SetUp<InverseKinematics>("hand", 2, withTarget("no_such.anm"));
    EXPECT_EQ(missing->GetValueCount(), 0);
    EXPECT_TRUE(missing->mChain.empty());
    EXPECT_EQ(gIk.mChains.size(), 1u);
    EXPECT_FLOAT_EQ(missing->GetLength(), 1.0f);
    EXPECT_FLOAT_EQ(InverseKinematics().GetLength(), 1.0f);
}

// Joints that share a name could send the walk round in circles: it ends after the node count.
TEST_F(InverseKinematicsTest, DuplicateJointNamesEndTheWalk) {
    mSkeleton.mEntries.ClearElements();
    mSkeleton.mEntries.Add(MakeEntry("b", 1, Vector3{1.0f, 0.0f, 0.0f}));
    mSkeleton.mEntries.Add(MakeEntry("a", 2, Vector3{1.0f, 0.0f, 0.0f}));
    mSkeleton.mEntries.Add(MakeEntry("a", -1, Vector3{0.0f, 0.0f, 0.0f}));
    ASSERT_NE(MakeInstance(), nullptr);
    auto* module = SetUp<InverseKinematicsAttach>("b", 100);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetValueCount(), 3);
}

// The attach target, in the space of Hero's root node: "default" names Hero and its own node;
// another agent's named node; a missing agent gives no target.
TEST_F(InverseKinematicsTest, AttachTargets) {
    SkeletonInstance* instance = MakeInstance();
    ASSERT_NE(instance, nullptr);
    Place(mpHero->GetNode(), Vector3{1.0f, 0.0f, 0.0f});
    Place(mpSidekick->GetNode(), Vector3{3.0f, 2.0f, 0.0f});
    Ptr<Node> grip = Node::Create();
    grip->ModifyRefCount(-1);
    grip->mName = Symbol("grip");
    ASSERT_TRUE(grip->AttachTo(mpSidekick->GetNode(), false));
    Place(grip.Get(), Vector3{0.0f, 0.0f, 1.0f});

    struct Row {
        const char* mAgent;
        const char* mNode;
        bool mFound;
        Vector3 mTarget;
    };
    const Row rows[] = {
        {"default", "default", true, {0.0f, 0.0f, 0.0f}},
        {"Sidekick", "default", true, {2.0f, 2.0f, 0.0f}},
        {"Sidekick", "grip", true, {2.0f, 2.0f, 1.0f}},
        {"Sidekick", "nonode", false, {}},
        {"Nobody", "default", false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mAgent) + "/" + row.mNode);
        auto* module = SetUp<InverseKinematicsAttach>("hand", 2, nullptr, row.mAgent, row.mNode);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->FindAttachNode() != nullptr, row.mFound);
        gIk.mTargets.clear();
        module->Update();
        ASSERT_EQ(gIk.mTargets.size(), row.mFound ? 1u : 0u);
        if (row.mFound)
            ExpectNear(gIk.mTargets[0].mTrans, row.mTarget);
        module->GetIKController()->End();
    }
}

// A frame: the first pass finds values at weight 0 and asks for a solve; the module sets the
// target, the solver runs once, its result drives the bone in the second pass, and the weights
// go back to 0. A bone the solver did not move keeps its pose. The clock going back resets.
TEST_F(InverseKinematicsTest, SolverResultsDriveTheSecondPass) {
    SkeletonInstance* instance = MakeInstance();
    ASSERT_NE(instance, nullptr);
    gIk.mResults.emplace_back(Symbol("lower"), Transform{TurnZ(30.0f), Vector3{1.0f, 0.0f, 0.0f}});
    auto* module = SetUp<InverseKinematicsAttach>("hand", 3, nullptr, "Sidekick", "default");
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(instance->GetIKNodeCount(), 1);
    SklNodeData* lower = instance->FindNode(Symbol("lower"));
    SklNodeData* upper = instance->FindNode(Symbol("upper"));

    instance->Update(1001);
    EXPECT_EQ(gIk.mSolves, 1);
    EXPECT_EQ(gIk.mTargets.size(), 1u);
    EXPECT_NEAR(std::fabs(Dot(lower->mLocalXform.mRot, TurnZ(30.0f))), 1.0f, 1e-4f);
    ExpectNear(lower->mLocalXform.mTrans, Vector3{1.0f, 0.0f, 0.0f});
    EXPECT_NEAR(std::fabs(Dot(upper->mLocalXform.mRot, Quaternion())), 1.0f, 1e-4f);
    for (int32_t i = 0; i < module->GetValueCount(); ++i)
        EXPECT_EQ(module->GetIKValue(i)->mWeight, 0.0f);
    EXPECT_FALSE(instance->IsSolverPending());

    // The resource follows the chore's clock.
    PlaybackController* clock = module->GetIKController()->GetParent();
    ASSERT_NE(clock, nullptr);
    clock->SetTime(2.0f);
    instance->Update(1002);
    EXPECT_EQ(gIk.mResets, 0);
    clock->SetTime(0.5f);
    instance->Update(1003);
    EXPECT_EQ(gIk.mResets, 1) << "the clock went back";
    EXPECT_EQ(gIk.mSolves, 3);
}

// Without a solver no chain is made, the values stay at weight 0 and the pose is untouched.
TEST_F(InverseKinematicsTest, NoSolverLeavesThePoseUntouched) {
    SkeletonInstance::SetSolverFactoryForTests(&MakeNoSolver);
    SkeletonInstance* instance = MakeInstance();
    ASSERT_NE(instance, nullptr);
    auto* module = SetUp<InverseKinematicsAttach>("hand", 3, nullptr, "Sidekick", "default");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetChain(), nullptr);
    EXPECT_EQ(module->GetValueCount(), 3);
    instance->Update(1001);
    instance->Update(1002);
    EXPECT_FALSE(instance->HasSolver());
    EXPECT_NEAR(std::fabs(Dot(instance->FindNode(Symbol("lower"))->mLocalXform.mRot, Quaternion())), 1.0f, 1e-6f);
}

// The end of the playing controller drops the module: no record, no solver, no marked bone.
TEST_F(InverseKinematicsTest, ControllerEndDropsTheModule) {
    SkeletonInstance* instance = MakeInstance();
    ASSERT_NE(instance, nullptr);
    auto* module = SetUp<InverseKinematicsAttach>("hand", 2, nullptr, "Sidekick", "default");
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(instance->HasSolver());
    module->GetIKController()->End();
    EXPECT_EQ(instance->GetIKNodeCount(), 0);
    EXPECT_FALSE(instance->HasSolver());
    EXPECT_EQ(module->GetSkeletonInstance(), nullptr);
    EXPECT_EQ(instance->FindNode(Symbol("hand"))->mNodeFlags & SklNodeData::eSolverDriven, 0);
    instance->Update(1001);
}

// The default solver bends a two-bone arm so that the hand reaches a reachable target.
TEST_F(InverseKinematicsTest, DefaultSolverReachesATarget) {
    SkeletonInstance::SetSolverFactoryForTests(nullptr);
    SkeletonInstance* instance = MakeInstance();
    ASSERT_NE(instance, nullptr);
    struct Row {
        Vector3 mGoal;
    };
    const Row rows[] = {{{1.0f, 1.0f, 0.0f}}, {{0.5f, 0.0f, 1.2f}}, {{-1.2f, 0.3f, 0.4f}}};
    int32_t frame = 1001;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.mGoal.x) + " " + std::to_string(row.mGoal.y) + " " +
                     std::to_string(row.mGoal.z));
        Place(mpSidekick->GetNode(), row.mGoal);
        auto* module = SetUp<InverseKinematicsAttach>("hand", 3, nullptr, "Sidekick", "default");
        ASSERT_NE(module, nullptr);
        instance->Update(frame++);
        ExpectNear(instance->FindNode(Symbol("hand"))->GetGlobalTransform().mTrans, row.mGoal, 1e-3f);
        module->GetIKController()->End();
    }
}

// A copy takes the values (re-pointed to it) and the bindings; its own source may go first, and
// the copy evaluates and dies cleanly.
TEST_F(InverseKinematicsTest, CopyOutlivesItsSource) {
    SkeletonInstance* instance = MakeInstance();
    ASSERT_NE(instance, nullptr);
    auto* bound = SetUp<InverseKinematicsAttach>("hand", 3, nullptr, "Sidekick", "default");
    ASSERT_NE(bound, nullptr);
    ASSERT_EQ(bound->GetValueCount(), 3);
    auto source = std::make_unique<InverseKinematicsAttach>(*bound);
    auto copy = std::make_unique<InverseKinematicsAttach>(*source);
    EXPECT_EQ(bound->GetValueCount(), 0);
    EXPECT_EQ(source->GetValueCount(), 0);
    ASSERT_EQ(copy->GetValueCount(), 3);
    for (int32_t i = 0; i < copy->GetValueCount(); ++i)
        EXPECT_EQ(copy->GetIKValue(i)->mpOwner, copy.get());
    EXPECT_EQ(copy->GetSkeletonInstance(), instance);
    EXPECT_EQ(copy->mAttachAgent, Symbol("Sidekick"));
    source.reset();
    instance->Update(1001);
    Frame();
    instance->Update(1002);
    copy.reset();
    instance->Update(1003);
    Frame();
}

// The descriptions: the base makes nothing and is not stored; both modules derive from it, have a
// length and a chore set-up; a chore embedding an attach module reads back through the base check.
TEST_F(InverseKinematicsTest, Descriptions) {
    TypeDescription* base = FindTypeDescription(Symbol("InverseKinematicsBase"));
    TypeDescription* ik = FindTypeDescription(Symbol("InverseKinematics"));
    TypeDescription* attach = FindTypeDescription(Symbol("InverseKinematicsAttach"));
    ASSERT_NE(ik, nullptr);
    ASSERT_NE(attach, nullptr);
    base = FindTypeDescription(Symbol("InverseKinematicsBase"));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->New(), nullptr);
    EXPECT_NE(base->mFlags & kTypeNotSerialized, 0u);
    for (TypeDescription* module : {ik, attach}) {
        EXPECT_TRUE(module->IsDerivedFrom(base));
        EXPECT_NE(module->GetOperation(eMetaOpAddToChoreInst), nullptr);
        void* object = module->New();
        ASSERT_NE(object, nullptr);
        float length = 0.0f;
        EXPECT_EQ(PerformMetaOperation(object, module, nullptr, eMetaOpGetLength, &length), eOpDone);
        EXPECT_FLOAT_EQ(length, 1.0f);
        module->Delete(object);
    }
    EXPECT_NE(ik->GetMemberDescription("mhTargetAnimation"), nullptr);
}

// A chore embedding the modules under their base type writes, reads back (the reader accepts a
// module for its declared base) and writes the same bytes again.
TEST(InverseKinematicsChoreFile, EmbeddedModulesRoundTrip) {
    RegisterTypesForTests();
    GetTypeDescription<InverseKinematics>();
    GetTypeDescription<InverseKinematicsAttach>();
    TypeDescription* base = GetTypeDescription<InverseKinematicsBase>();
    Chore chore;
    chore.mName = "ik.chore";
    auto embed = [&](const char* name, InverseKinematicsBase* module) {
        ChoreResource* resource = chore.AddResourceRecord(name, 1.0f);
        resource->mResourceProperties.SetKeyValue(InverseKinematicsBase::AttachAgentKey(), Symbol("Sidekick"));
        HandleObjectInfo* record = HandleObjectInfo::Create(resource->mResName, base, module);
        resource->mbEmbedded = true;
        resource->SetEmbeddedObject(module->GetObjectPointer(), module->GetTypeDescription(), record);
    };
    embed("arm_attach", new InverseKinematicsAttach());
    embed("arm_ik", new InverseKinematics());
    const std::vector<uint8_t> bytes = chore.WriteFileBytes();
    ASSERT_FALSE(bytes.empty());
    {
        Chore read;
        ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "ik.chore"));
        ASSERT_EQ(read.GetNumResources(), 2);
        EXPECT_EQ(read.GetResource(0)->GetEmbeddedType(), GetTypeDescription<InverseKinematicsAttach>());
        EXPECT_EQ(read.GetResource(1)->GetEmbeddedType(), GetTypeDescription<InverseKinematics>());
        EXPECT_NE(read.GetResource(0)->GetEmbeddedObject(), nullptr);
        EXPECT_EQ(read.WriteFileBytes(), bytes);
    }
    HandleObjectInfo::DeleteUnreferenced();
}

// The demo archive carries the two module templates with their keys and defaults.
class InverseKinematicsDemoTest : public DemoArchiveTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        LayDemoArchive();
        ASSERT_TRUE(Start());
        Frame();
    }
};

TEST_F(InverseKinematicsDemoTest, TemplatesCarryTheModuleKeys) {
    for (const char* name : {"module_inversekinematics.prop", "module_inversekinematicsattach.prop"}) {
        SCOPED_TRACE(name);
        const bool attach = std::string(name).find("attach") != std::string::npos;
        Handle<PropertySet> set{String(name)};
        ASSERT_NE(set.Get(), nullptr);
        Symbol target;
        int32_t length = -1;
        EXPECT_TRUE(set->GetKeyValue(InverseKinematicsBase::TargetNodeKey(), target));
        EXPECT_EQ(target, Symbol("head"));
        EXPECT_TRUE(set->GetKeyValue(InverseKinematicsBase::ChainLengthKey(), length));
        EXPECT_EQ(length, 2);
        bool match = true;
        EXPECT_EQ(set->GetKeyValue(InverseKinematicsBase::MatchRotationKey(), match), !attach);
        Symbol agent;
        Symbol node;
        EXPECT_EQ(set->GetKeyValue(InverseKinematicsBase::AttachAgentKey(), agent), attach);
        EXPECT_EQ(set->GetKeyValue(InverseKinematicsBase::AttachNodeKey(), node), attach);
        if (attach) {
            EXPECT_EQ(agent, InverseKinematicsBase::DefaultName());
            EXPECT_EQ(node, InverseKinematicsBase::DefaultName());
        } else {
            EXPECT_FALSE(match);
        }
    }
}
