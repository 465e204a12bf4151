// The constrained look-at on the engine fixture: its angle limits on directions given by hand, its
// settings through a resource's property set, the private node it inserts, its value evaluated
// directly, and a chore embedding it played on the agent and written and read back.
#include "chore/ProceduralMotionFixture.h"

#include "animation/SkeletonPose.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/Procedural_LookAt.h"
#include "meta/ContainerReflection.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace {

using Constraint = Procedural_LookAt::Constraint;

Constraint MakeConstraint(float minLR, float maxLR, float minUp, float maxUp, float offsetLR = 0.0f,
                          float offsetUD = 0.0f) {
    Constraint c;
    c.mMinLeftRight = minLR;
    c.mMaxLeftRight = maxLR;
    c.mMinUp = minUp;
    c.mMaxUp = maxUp;
    c.mLeftRightFixedOffsset = offsetLR;
    c.mUpDownFixedOffsset = offsetUD;
    return c;
}

Vector3 FromAngles(float horizontalDegrees, float verticalDegrees) {
    const float h = horizontalDegrees * 0.017453292f, v = verticalDegrees * 0.017453292f;
    return Vector3{std::cos(v) * std::sin(h), std::sin(v), std::cos(v) * std::cos(h)};
}

} // namespace

class ProceduralLookAtTest : public ProceduralMotionTest {
protected:
    // A module whose controller follows Hero.
    Procedural_LookAt_InstanceData* Follow(PlaybackController* controller) {
        auto* data = controller->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), true);
        data->mpHostAgent = mpHero;
        return data;
    }

    // A chore "name" for Hero with one embedded look-at whose resource carries the given keys.
    Chore* MakeLookAtChore(const char* name, const char* host, const char* target,
                           std::initializer_list<Constraint> constraints) {
        auto* chore = new Chore();
        chore->mName = String(name);
        chore->mLength = 4.0f;
        HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(name), chore, GetChoreDescription());
        info->SetNonPurgable(true);
        chore->AddAgent(String("Hero"));
        ChoreResource* resource = chore->AddResourceRecord(String("look"), 1.0f);
        resource->mbEmbedded = true;
        auto* module = new Procedural_LookAt();
        Animation* part = module;
        HandleObjectInfo* record = HandleObjectInfo::Create(String("look"), GetTypeDescription<Animation>(), part);
        record->SetNonPurgable(true);
        record->mFlags |= HandleObjectInfo::eLoaded;
        resource->SetEmbeddedObject(module, GetTypeDescription<Procedural_LookAt>(), record);
        PropertySet& keys = resource->mResourceProperties;
        keys.SetKeyValue(Symbol("Host Agent Node"), String(host));
        keys.SetKeyValue(Symbol("Target Agent"), String(target));
        DCArray<Constraint> list;
        for (const Constraint& c : constraints)
            list.Add(c);
        keys.SetKeyValue(Symbol("Constraints"), list);
        chore->GetAgent(0)->AddResourceIndex(0);
        return chore;
    }
};

// The angle limits on directions in the host's frame: each row a direction, the constraints, and
// the horizontal and vertical results in degrees.
TEST_F(ProceduralLookAtTest, ConstraintsLimitTheTurn) {
    struct Row {
        const char* mCase;
        Vector3 mDirection;
        std::vector<Constraint> mConstraints;
        float mHorizontal, mVertical;
        int32_t mForced = Procedural_LookAt::kAnyConstraint;
    };
    const Constraint standard; // ±30 across, −20..35 up
    const Row rows[] = {
        {"straight ahead", {0, 0, 5}, {standard}, 0.0f, 0.0f},
        {"no constraints", FromAngles(20, 10), {}, 0.0f, 0.0f},
        {"inside the range", FromAngles(20, 10), {standard}, 20.0f, 10.0f},
        {"towards -x", FromAngles(-25, 0), {standard}, -25.0f, 0.0f},
        {"clamped across and up", FromAngles(50, 60), {standard}, 30.0f, 35.0f},
        {"clamped down", FromAngles(0, -45), {standard}, 0.0f, -20.0f},
        {"straight above", {0, 3, 0}, {standard}, 0.0f, 35.0f},
        {"straight below", {0, -3, 0}, {standard}, 0.0f, -20.0f},
        {"behind: no sign", {0, 0, -1}, {standard}, 0.0f, 0.0f},
        {"at the host: vertical unset", {0, 0, 0}, {standard}, 0.0f, 0.0f},
        {"first across, second up; offsets of the second",
         FromAngles(10, 50),
         {MakeConstraint(-30, 30, -10, 10, 1, 2), MakeConstraint(-5, 5, -60, 60, 3, 4)},
         13.0f,
         54.0f},
        {"equal limits ignore an axis", FromAngles(20, 10), {MakeConstraint(0, 0, -40, 40)}, 0.0f, 10.0f},
        {"nearest of two clamps",
         FromAngles(70, 0),
         {MakeConstraint(-10, 10, -5, 5), MakeConstraint(-60, 60, -5, 5)},
         60.0f,
         0.0f},
        {"offsets need a chosen constraint", FromAngles(20, 10), {MakeConstraint(0, 0, 0, 0, 5, 5)}, 0.0f, 0.0f},
        {"forced to the first of two clamps",
         FromAngles(70, 0),
         {MakeConstraint(-10, 10, -5, 5), MakeConstraint(-60, 60, -5, 5)},
         10.0f,
         0.0f,
         0},
        {"forced to the second: its offsets",
         FromAngles(10, 50),
         {MakeConstraint(-30, 30, -10, 10, 1, 2), MakeConstraint(-5, 5, -60, 60, 3, 4)},
         8.0f,
         54.0f,
         1},
        {"forced to an entry that is not there", FromAngles(20, 10), {standard}, 0.0f, 0.0f, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mCase);
        Procedural_LookAt module;
        for (const Constraint& c : row.mConstraints)
            module.mConstraints.Add(c);
        module.mForcedConstraint = row.mForced;
        float h = -1.0f, v = -1.0f;
        module.ConstrainAngles(row.mDirection, h, v);
        EXPECT_NEAR(h, row.mHorizontal, 1e-3f);
        EXPECT_NEAR(v, row.mVertical, 1e-3f);
    }
}

// "Host Agent Node" names the value by the private-node switch as it stands; switching alone renames
// nothing.
TEST_F(ProceduralLookAtTest, HostNodeNamesTheValueByTheCurrentSwitch) {
    Procedural_LookAt module;
    Procedural_LookAt_Value* value = module.GetLookAtValue();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(module.GetValueCount(), 1);
    EXPECT_FLOAT_EQ(module.mLength, 1.0f);

    module.SetHostNode(String("head"));
    EXPECT_EQ(value->mName, Symbol("head:procedural look"));
    EXPECT_EQ(value->GetValueKind(), eValueKindNodeTransform);
    EXPECT_EQ(value->mFlags & kAnimValueHomogeneous, 0);
    EXPECT_EQ(value->GetValueDescription(), GetTypeDescription<Transform>());

    module.SetUsePrivateNode(false);
    EXPECT_EQ(value->mName, Symbol("head:procedural look")) << "the switch alone renames nothing";
    EXPECT_EQ(value->GetValueKind(), eValueKindNodeTransform);

    module.SetHostNode(String("head"));
    EXPECT_EQ(value->mName, Symbol("SkeletonPose"));
    EXPECT_EQ(value->mBoneName, Symbol("head"));
    EXPECT_EQ(value->GetValueKind(), eValueKindSkeletonPose);
    EXPECT_NE(value->mFlags & kAnimValueHomogeneous, 0);
    EXPECT_EQ(value->GetValueDescription(), GetTypeDescription<SkeletonPose>());
}

// The private node goes between the head and the root once, with the bone's group map; a name that
// is no bone inserts nothing.
TEST_F(ProceduralLookAtTest, PrivateNodeIsInsertedOnce) {
    PlaybackController* controller = MakeController();
    Procedural_LookAt_InstanceData* data = Follow(controller);
    SkeletonInstance* skeleton = HeroSkeleton();
    SklNodeData* head = skeleton->FindNode(Symbol("head"));
    SklNodeData* root = skeleton->FindNode(Symbol("root"));
    ASSERT_NE(head, nullptr);

    Procedural_LookAt missing;
    missing.SetHostNode(String("neck"));
    missing.InsertPrivateNode(data);
    EXPECT_EQ(skeleton->GetAddedNodeCount(), 0);

    Procedural_LookAt module;
    module.SetHostNode(String("head"));
    module.mBaseRotation = Quaternion{0.0f, 1.0f, 0.0f, 0.0f};
    for (int32_t pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        module.InsertPrivateNode(data);
        ASSERT_EQ(skeleton->GetAddedNodeCount(), 1);
        SklNodeData* added = skeleton->GetAddedNode(Symbol("head:procedural look"), false);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(head->GetParent(), added);
        EXPECT_EQ(added->GetParent(), root);
        EXPECT_EQ(added->mNodeFlags & SklNodeData::eBlendFromReference, 0);
        EXPECT_EQ(added->mResourceGroupMembership.count(String("face")), 1u);
        EXPECT_EQ(module.mBaseRotation, Quaternion());
        EXPECT_EQ(module.FindHostNode(data), added);
    }
    module.SetUsePrivateNode(false);
    EXPECT_EQ(module.FindHostNode(data), head);
}

// The turn toward agents, bones and the camera; "cam" is matched exactly.
TEST_F(ProceduralLookAtTest, SolveTurnsTowardTheTarget) {
    Place(mpHero, {0, 0, 0});
    Place(mpTarget, {3, 0, 3});
    Place(mpCam, {-3, 0, 3});
    Agent* other = AddAgent(mpScene, "Cam", MakeClassSet("look_other.prop", {}, ""));
    ASSERT_NE(other, nullptr);
    Place(other, {0, 0, -4});
    struct Row {
        const char* mTarget;
        float mHorizontal; // degrees, before limits; NAN: no target (identity)
    };
    const Row rows[] = {{"Target", 45.0f}, {"cam", -45.0f}, {"Cam", 0.0f}, {"Nobody", NAN}};
    // Targets level with the private node (the root's origin): a turn about y alone.
    PlaybackController* controller = MakeController();
    Procedural_LookAt_InstanceData* data = Follow(controller);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mTarget);
        Procedural_LookAt module;
        module.SetHostNode(String("head"));
        module.mTargetAgent = String(row.mTarget);
        module.mConstraints.Add(MakeConstraint(-90, 90, -90, 90));
        const Transform turn = module.Solve(data);
        EXPECT_EQ(turn.mTrans, Vector3()) << "the private node's own translation";
        if (std::isnan(row.mHorizontal)) {
            EXPECT_EQ(turn.mRot, Quaternion());
            continue;
        }
        Quaternion expected;
        Quaternion::SetEuler(expected, 0.0f, row.mHorizontal * 0.017453292f, 0.0f);
        EXPECT_NEAR(std::fabs(Dot(turn.mRot, expected)), 1.0f, 1e-5f)
            << turn.mRot.x << " " << turn.mRot.y << " " << turn.mRot.z << " " << turn.mRot.w;
    }
    Procedural_LookAt nobody;
    EXPECT_EQ(nobody.Solve(nullptr).mRot, Quaternion());
}

// A target node of the target agent: its skeleton node, with the offset in its frame.
TEST_F(ProceduralLookAtTest, TargetNodeAndOffset) {
    Place(mpHero, {0, 0, 0});
    Place(mpTarget, {0, 0.5f, 4});
    PlaybackController* controller = MakeController();
    Procedural_LookAt_InstanceData* data = Follow(controller);
    Procedural_LookAt module;
    module.SetHostNode(String("head"));
    module.mTargetAgent = String("Hero"); // its own head, offset ahead and to the side
    module.mTargetNode = String("head");
    module.mTargetOffset = Vector3{2, 0, 2};
    module.mConstraints.Add(MakeConstraint(-90, 90, -90, 90));
    const Transform turn = module.Solve(data);
    Quaternion expected;
    Quaternion::SetEuler(expected, -std::atan2(0.5f, std::sqrt(8.0f)), 0.785398f, 0.0f);
    EXPECT_NEAR(std::fabs(Dot(turn.mRot, expected)), 1.0f, 1e-4f);
}

// The value without constraints, with the camera at the eye, and after the private-node switch alone:
// the record follows the value's own kind.
TEST_F(ProceduralLookAtTest, ValueWritesTheRecordOfItsKind) {
    Place(mpHero, {0, 0, 0});
    PlaybackController* controller = MakeController();
    Follow(controller);
    struct Row {
        const char* mCase;
        Vector3 mCamera;
        bool mbConstraints;
        bool mbSwitchOff;
        bool mbIdentity;
    };
    const Row rows[] = {
        {"no constraints", {2, 0.5f, 2}, false, false, true},
        {"camera at the eye", {0, 0, 0}, true, false, true},
        {"switched alone", {2, 0.5f, 2}, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mCase);
        Place(mpCam, row.mCamera);
        Procedural_LookAt module;
        module.mTargetAgent = String("cam");
        module.SetHostNode(String("head"));
        if (row.mbConstraints)
            module.mConstraints.Add(Constraint());
        if (row.mbSwitchOff)
            module.SetUsePrivateNode(false);
        ComputedValue<Transform> out;
        const float contribution = 0.75f;
        module.GetLookAtValue()->ComputeValue(&out, controller, &contribution, 0.0f);
        EXPECT_TRUE(IsFinite(out.mValue.mRot));
        EXPECT_EQ(out.mValue.mRot == Quaternion(), row.mbIdentity);
        EXPECT_FLOAT_EQ(out.mContribution, 0.0f);
        EXPECT_FLOAT_EQ(out.mRotationContribution, 0.75f);
    }
}

// Skeleton-pose mode writes the host bone where its contribution allows, and always some coverage.
TEST_F(ProceduralLookAtTest, SkeletonPoseModeWritesTheHostBone) {
    Place(mpHero, {0, 0, 0});
    Place(mpTarget, {2, 0.5f, 2});
    PlaybackController* controller = MakeController();
    Follow(controller);
    Procedural_LookAt module;
    module.mTargetAgent = String("Target");
    module.mConstraints.Add(Constraint());
    module.SetUsePrivateNode(false);
    module.SetHostNode(String("head"));
    for (float weight : {1.0f, 1e-6f}) {
        SCOPED_TRACE(weight);
        alignas(32) unsigned char buffer[4096];
        ASSERT_LE(SkeletonPose::GetBufferSize(2, false), sizeof(buffer));
        SkeletonPose pose;
        ASSERT_TRUE(pose.Attach(&mSkeleton, buffer, false));
        float weights[4] = {1.0f, weight, 0.0f, 0.0f};
        module.GetLookAtValue()->ComputeValue(&pose, controller, weights, 0.0f);
        EXPECT_EQ(pose.mCoverage, 2);
        EXPECT_EQ(pose.mpContribution[0], 0.0f);
        EXPECT_EQ(pose.mpContribution[1], weight > 1e-5f ? weight : 0.0f);
        EXPECT_EQ(pose.GetBone(1).mRot == Quaternion(), weight <= 1e-5f);
    }
    EXPECT_EQ(module.GetLookAtValue()->mCachedBoneIndex, 1);
}

// A copy takes the value over; with the source gone the copy still evaluates (sanitizer build).
TEST_F(ProceduralLookAtTest, CopyOutlivesItsSource) {
    Place(mpHero, {0, 0, 0});
    Place(mpTarget, {2, 0.5f, 2});
    PlaybackController* controller = MakeController();
    Follow(controller);
    auto source = std::make_unique<Procedural_LookAt>();
    source->mTargetAgent = String("Target");
    source->SetHostNode(String("head"));
    source->mConstraints.Add(Constraint());
    TypeDescription* type = GetTypeDescription<Procedural_LookAt>();
    void* memory = ::operator new(sizeof(Procedural_LookAt));
    type->mpFunctions->mpCopyConstruct(memory, source.get());
    auto* made = static_cast<Procedural_LookAt*>(memory);
    source.reset();
    ASSERT_NE(made->GetLookAtValue(), nullptr);
    EXPECT_EQ(made->GetLookAtValue()->mpOwner, made);
    EXPECT_EQ(made->mConstraints.GetSize(), 1);
    EXPECT_EQ(made->mTargetAgent, String("Target"));
    ComputedValue<Transform> out;
    made->GetLookAtValue()->ComputeValue(&out, controller, nullptr, 0.0f);
    EXPECT_NE(out.mValue.mRot, Quaternion());
    type->mpFunctions->mpDestroy(made);
    ::operator delete(memory);
}

// A chore embedding the look-at, written and read back: the embedded object is a look-at again (its
// declared type the animation), holding one value that answers to it, named as written.
TEST_F(ProceduralLookAtTest, ChoreReadBackKeepsTheEmbeddedValue) {
    Chore* chore = MakeLookAtChore("look_write.chore", "head", "cam", {Constraint()});
    auto* written = static_cast<Procedural_LookAt*>(chore->GetResource(0)->GetEmbeddedObject());
    written->SetHostNode(String("head"));
    const std::vector<uint8_t> bytes = chore->WriteFileBytes();
    ASSERT_FALSE(bytes.empty());
    Chore read;
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "look_write.chore"));
    ASSERT_EQ(read.GetNumResources(), 1);
    ChoreResource* resource = read.GetResource(0);
    ASSERT_EQ(resource->GetEmbeddedType(), GetTypeDescription<Procedural_LookAt>());
    auto* module = static_cast<Procedural_LookAt*>(resource->GetEmbeddedObject());
    ASSERT_EQ(module->GetValueCount(), 1);
    EXPECT_EQ(module->GetLookAtValue(), module->GetValue(0));
    EXPECT_EQ(module->GetLookAtValue()->mpOwner, module);
    EXPECT_EQ(module->GetLookAtValue()->mName, Symbol("head:procedural look"));
    EXPECT_EQ(module->GetLookAtValue()->GetValueKind(), eValueKindNodeTransform);
    EXPECT_FLOAT_EQ(module->mLength, 1.0f);
    String host;
    EXPECT_TRUE(resource->mResourceProperties.GetKeyValue(Symbol("Host Agent Node"), host));
    EXPECT_EQ(host, String("head"));
}

// Played in a chore on Hero: the settings come from the resource, the private node is the head's
// parent and the head's +z points at the camera from there.
TEST_F(ProceduralLookAtTest, ChorePlayTurnsTheHeadToTheCamera) {
    Place(mpHero, {0, 0, 0});
    Place(mpCam, {-2, 1.5f, 5});
    Chore* chore = MakeLookAtChore("look_cam.chore", "head", "cam", {MakeConstraint(-40, 40, -20, 35)});
    PlaybackController* controller = MakeController();
    ChoreInst* instance = chore->CreateInstance(0, nullptr, controller);
    ASSERT_NE(instance, nullptr);
    controller->Play();
    for (int32_t frame = 0; frame < 10; ++frame)
        Frame(1.0 / 32.0);
    HeroSkeleton()->Update(); // as drawing the agent would pose it
    SklNodeData* head = HeroSkeleton()->FindNode(Symbol("head"));
    Node* look = head->GetParent();
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->mName, Symbol("head:procedural look"));
    const Vector3 toCamera = mpCam->GetNode()->GetGlobalTransform().mTrans - look->GetGlobalTransform().mTrans;
    EXPECT_LT(AngleBetween(WorldForward(head), toCamera), 1.0f);
    auto* module = static_cast<Procedural_LookAt*>(chore->GetResource(0)->GetEmbeddedObject());
    EXPECT_EQ(module->mHostNode, String("head"));
    EXPECT_EQ(module->mTargetAgent, String("cam"));
    EXPECT_EQ(module->mConstraints.GetSize(), 1);
    EXPECT_EQ(module->GetPropertySet(), &chore->GetResource(0)->mResourceProperties);
}

// A playing look-at limited to one constraint entry from its agent instance (the script function's
// road): forced to the narrow entry the head stops short of the camera; back to all, it faces it.
TEST_F(ProceduralLookAtTest, ForcedConstraintReachesThePlayingLookAt) {
    Place(mpHero, {0, 0, 0});
    Place(mpCam, {-2, 1.5f, 5});
    Chore* chore = MakeLookAtChore("look_forced.chore", "head", "cam",
                                   {MakeConstraint(-40, 40, -20, 35), MakeConstraint(-5, 5, -5, 5)});
    PlaybackController* controller = MakeController();
    ChoreInst* instance = chore->CreateInstance(0, nullptr, controller);
    ASSERT_NE(instance, nullptr);
    controller->Play();
    ChoreAgentInst* agentInst = instance->FindAgentInst(mpHero);
    ASSERT_NE(agentInst, nullptr);
    auto angleToCamera = [&] {
        for (int32_t frame = 0; frame < 4; ++frame)
            Frame(1.0 / 32.0);
        HeroSkeleton()->Update();
        SklNodeData* head = HeroSkeleton()->FindNode(Symbol("head"));
        const Vector3 toCamera =
            mpCam->GetNode()->GetGlobalTransform().mTrans - head->GetParent()->GetGlobalTransform().mTrans;
        return AngleBetween(WorldForward(head), toCamera);
    };
    EXPECT_LT(angleToCamera(), 1.0f);
    EXPECT_EQ(agentInst->ForceLookAtConstraint(Symbol("head:procedural look"), 1), 1);
    EXPECT_GT(angleToCamera(), 10.0f);
    EXPECT_EQ(agentInst->ForceLookAtConstraint(Symbol("head:procedural look"), Procedural_LookAt::kAnyConstraint), 1);
    EXPECT_LT(angleToCamera(), 1.0f);
    EXPECT_EQ(agentInst->ForceLookAtConstraint(Symbol("no such value"), 1), 0);
}

// Each playing controller carries its host agent in instance data described as "mpHostAgent" (a
// weak agent reference). Ownership: the data are object data of the resource controller and hold a
// count on it from the set-up; the controller's end deletes the data and so lets that count go.
// Once the chore ends and the test lets its own hold go, every controller is purged: the hold does
// not keep its controller alive past the end (a leak under the sanitizers otherwise).
TEST_F(ProceduralLookAtTest, InstanceDataIsDescribedAndDiesWithItsController) {
    TypeDescription* type = GetTypeDescription<Procedural_LookAt_InstanceData>();
    MemberDescription* host = type->GetMemberDescription("mpHostAgent");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->mOffset, offsetof(Procedural_LookAt_InstanceData, mpHostAgent));
    TypeDescription* weak = host->GetMemberTypeDescription();
    ASSERT_NE(weak, nullptr);
    EXPECT_STREQ(weak->mpName, "WeakPtr<Agent>");
    EXPECT_NE(weak->mFlags & kTypeNotSerialized, 0u);

    Place(mpHero, {0, 0, 0});
    Place(mpCam, {-2, 1.5f, 5});
    const int32_t before = PlaybackController::GetCount();
    Chore* chore = MakeLookAtChore("look_life.chore", "head", "cam", {Constraint()});
    auto* controller = new PlaybackController();
    ChoreInst* instance = chore->CreateInstance(0, nullptr, controller);
    ASSERT_NE(instance, nullptr);
    controller->Play();
    Frame(1.0 / 32.0);
    Ptr<PlaybackController> resource = instance->GetAgentInsts().GetFirst()->GetResourceController(0);
    ASSERT_TRUE(resource);
    auto* data = resource->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mpHostAgent.Get(), mpHero);
    EXPECT_EQ(data->mpController.Get(), resource.Get()) << "the set-up holds the resource controller";
    String text;
    EXPECT_EQ(PerformMetaOperation(&data->mpHostAgent, weak, nullptr, eMetaOpToString, &text), eOpDone);
    EXPECT_EQ(text, String("Hero"));
    Procedural_LookAt_InstanceData other;
    other.mpHostAgent = mpHero;
    MetaEquivalenceData same;
    same.mpOther = &other.mpHostAgent;
    PerformMetaOperation(&data->mpHostAgent, weak, nullptr, eMetaOpEquivalence, &same);
    EXPECT_TRUE(same.mbEqual);

    controller->End();
    EXPECT_EQ(resource->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false), nullptr)
        << "the resource's end deleted the instance data";
    resource.Release();
    for (int32_t frame = 0; frame < 3; ++frame)
        Frame(1.0 / 32.0);
    PlaybackController::PurgeUnreferenced();
    EXPECT_EQ(PlaybackController::GetCount(), before) << "chore and resource controllers are gone";
}
