// Chore instances and the animation set-up on chore agents, on the engine fixture: agents "Hero" and
// "Sidekick" (float "Alpha" 0) in an open scene, chores and animations built in memory and entered
// in the object cache, frames through the engine's own step.
#include "scene/SceneTestFixture.h"

#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/AnimationMixer.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "animation/SkeletonPose.h"
#include "animation/SkeletonPoseValue.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreWiring.h"
#include "core/Callbacks/FunctionImpl.h"
#include "engine/Application.h"
#include "engine/ChoreServices.h"
#include "engine/GameEngine.h"
#include "meta/resource/ObjectCache.h"
#include "scene/Node.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

const Symbol kAlpha("Alpha");

// A float track of the given kind and keys (time, value).
KeyframedValue<float>* MakeTrack(const char* name, int32_t kind, std::initializer_list<std::pair<float, float>> keys) {
    auto* track = new KeyframedValue<float>(Symbol(name));
    track->SetValueKind(kind);
    for (const auto& [time, value] : keys)
        track->AddKey(time, value);
    return track;
}

// The tracks the resource set-up gave the control animation, taken out again.
void ClearControl(ChoreResource& resource) { resource.mControlAnimation.ClearValues(); }

} // namespace

class ChoreInstTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        mpScene = MakeOpenScene("chore.scene");
        mClass = MakeClassSet("chore_class.prop", {}, "");
        mClass->SetKeyValue(kAlpha, 0.0f);
        mpHero = AddAgent(mpScene, "Hero", mClass);
        mpSidekick = AddAgent(mpScene, "Sidekick", mClass);
        ASSERT_NE(mpHero, nullptr);
        ASSERT_NE(mpSidekick, nullptr);
        Application::SetRenderDelay(0);
    }

    void TearDown() override {
        Chore::SetDefaultAgentRemap(Map<String, String>());
        for (Ptr<PlaybackController>& controller : mControllers) {
            if (controller)
                controller->Kill();
        }
        mControllers.clear();
        SceneTest::TearDown();
    }

    // A chore in the object cache (so it has its own resource record) with the given agents.
    Chore* MakeChore(const char* name, std::initializer_list<const char*> agents, float length = 4.0f) {
        auto* chore = new Chore();
        chore->mName = String(name);
        chore->mLength = length;
        HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(name), chore, GetChoreDescription());
        EXPECT_EQ(chore->mpHandleObjectInfo, info);
        info->SetNonPurgable(true);
        for (const char* agent : agents)
            chore->AddAgent(String(agent));
        return chore;
    }

    // An animation in the cache: "Alpha" (a property) 0 at 0 s, 1 at 1 s.
    Animation* MakeAlphaAnimation(const char* name) {
        auto* animation = new Animation();
        animation->mName = Symbol(name);
        animation->mLength = 1.0f;
        animation->AddValue(MakeTrack("Alpha", eValueKindProperty, {{0.0f, 0.0f}, {1.0f, 1.0f}}));
        HandleObjectInfo* info =
            ObjectCache::Get()->AddObject(String(name), animation, GetTypeDescription<Animation>());
        info->SetNonPurgable(true);
        return animation;
    }

    // A resource of the chore listed on the agent; its control animation emptied, then given tracks.
    ChoreResource* AddResource(Chore* chore, int32_t agent, const char* name, float length,
                               std::initializer_list<AnimationValueInterfaceBase*> tracks = {}) {
        const int32_t index = chore->AddResource(String(name));
        ChoreResource* resource = chore->GetResource(index);
        resource->mResLength = length;
        ClearControl(*resource);
        for (AnimationValueInterfaceBase* track : tracks)
            resource->mControlAnimation.AddValue(track);
        chore->GetAgent(agent)->AddResourceIndex(index);
        return resource;
    }

    // A controller held by the test until the fixture's end.
    PlaybackController* MakeController(const char* name = "chore") {
        auto* controller = new PlaybackController();
        controller->SetName(Symbol(name));
        mControllers.emplace_back(controller);
        return controller;
    }

    static float ReadAlpha(Agent* agent) {
        float value = -1.0f;
        EXPECT_TRUE(agent->GetProps()->GetKeyValue(kAlpha, value));
        return value;
    }

    static int32_t LiveCount() { return ChoreInst::GetList().GetCount(); }

    Scene* mpScene = nullptr;
    Handle<PropertySet> mClass;
    Agent* mpHero = nullptr;
    Agent* mpSidekick = nullptr;
    std::vector<Ptr<PlaybackController>> mControllers;
};

// ---- Binding ----------------------------------------------------------------------------------------

// Each remap row: the chore agent's name, the remap entry (or none), the agent bound (empty: none),
// whether a level-0 "no agent" line is printed.
TEST_F(ChoreInstTest, BindsChoreAgentsThroughTheRemap) {
    struct Row {
        const char* mChoreAgent;
        const char* mRemapTo; // null: no entry
        const char* mBound;   // "": unbound
        bool mbMissingLine;
    };
    const Row rows[] = {
        {"Hero", nullptr, "Hero", false}, {"Actor", "Sidekick", "Sidekick", false},
        {"Hero", "__skip", "", false},    {"Hero", "", "", false},
        {"Nobody", nullptr, "", true},
    };
    int32_t i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mChoreAgent + std::string(" -> ") + (row.mRemapTo ? row.mRemapTo : "(none)"));
        EngineLog::Lines().clear();
        Chore* chore = MakeChore(("bind" + std::to_string(i++) + ".chore").c_str(), {row.mChoreAgent});
        Map<String, String> remap;
        if (row.mRemapTo)
            remap[String(row.mChoreAgent)] = String(row.mRemapTo);
        ChoreInst* instance = chore->CreateInstance(5, &remap, MakeController());
        ASSERT_NE(instance, nullptr);
        const std::string bound = row.mBound;
        EXPECT_EQ(instance->GetAgentInsts().GetCount(), bound.empty() ? 0 : 1);
        if (!bound.empty()) {
            EXPECT_EQ(instance->GetAgentInsts().GetFirst()->GetAgent()->GetName(), String(row.mBound));
            EXPECT_EQ(instance->GetBoundAgentName(String(row.mChoreAgent)), String(row.mBound));
        } else {
            EXPECT_EQ(instance->GetBoundAgentName(String(row.mChoreAgent)), String(row.mChoreAgent));
        }
        EXPECT_EQ(EngineLog::HasLine("no agent"), row.mbMissingLine);
    }
}

// Without a remap of its own an instance takes the default one.
TEST_F(ChoreInstTest, DefaultRemapAppliesWhenNoneIsGiven) {
    Map<String, String> remap;
    remap[String("Actor")] = String("Hero");
    Chore::SetDefaultAgentRemap(remap);
    Chore* chore = MakeChore("default_remap.chore", {"Actor"});
    Map<String, String> empty;
    ChoreInst* instance = chore->CreateInstance(0, &empty, MakeController());
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->GetAgentInsts().GetCount(), 1);
    EXPECT_EQ(instance->FindAgentInst(mpHero), instance->GetAgentInsts().GetFirst());
    EXPECT_EQ(instance->FindAgentInstByAgentName(String("Hero")), instance->GetAgentInsts().GetFirst());
    EXPECT_EQ(instance->FindAgentInstByAgentName(String("hero")), nullptr) << "exact names only";
}

// A ".scene" name that names no agent binds to the first visible scene's own agent; with every
// scene hidden it stays unbound.
TEST_F(ChoreInstTest, SceneNameBindsTheVisibleSceneAgent) {
    Agent* sceneAgent = AddSceneAgent(mpScene);
    ASSERT_NE(sceneAgent, nullptr);
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "visible");
        mpScene->SetHidden(hidden);
        ASSERT_EQ(Scene::GetFirstVisibleScene(), hidden ? nullptr : mpScene);
        Chore* chore = MakeChore(hidden ? "scene_hidden.chore" : "scene_bind.chore", {"elsewhere.scene"});
        ChoreInst* instance = chore->CreateInstance(0, nullptr, MakeController());
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(instance->GetAgentInsts().GetCount(), hidden ? 0 : 1);
        if (!hidden) {
            EXPECT_EQ(instance->GetAgentInsts().GetFirst()->GetAgent(), mpScene->GetSceneAgent());
        }
    }
    mpScene->SetHidden(false);
}

// A chore made outside the object cache has no record of its own: no instance, one level-0 line.
TEST_F(ChoreInstTest, ChoreWithoutRecordMakesNoInstance) {
    Chore loose;
    loose.mName = String("loose.chore");
    loose.AddAgent(String("Hero"));
    EngineLog::Lines().clear();
    PlaybackController* controller = MakeController();
    EXPECT_EQ(loose.CreateInstance(0, nullptr, controller), nullptr);
    EXPECT_TRUE(EngineLog::HasLine("loose.chore"));
    EXPECT_EQ(ChoreInst::FindForController(controller), nullptr);
    EXPECT_EQ(LiveCount(), 0);
}

// ---- The controller and its resources --------------------------------------------------------------

// Name, priority, length and the pause-at-end flag come from the chore; the controller is not
// started.
TEST_F(ChoreInstTest, CreateInstanceSetsUpTheController) {
    for (bool pauseAtEnd : {false, true}) {
        Chore* chore = MakeChore(pauseAtEnd ? "pause.chore" : "plain.chore", {"Hero"}, 3.0f);
        chore->mFlags.Set(Chore::kFlagPauseAtEnd, pauseAtEnd);
        PlaybackController* controller = MakeController();
        controller->mFlags |= PlaybackController::ePauseAtEnd;
        ChoreInst* instance = chore->CreateInstance(7, nullptr, controller);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(ChoreInst::FindForController(controller), instance);
        EXPECT_EQ(controller->GetName(), Symbol::FromString(chore->mName));
        EXPECT_EQ(controller->GetPriority(), 7);
        EXPECT_EQ(controller->GetLength(), 3.0f);
        EXPECT_EQ((controller->mFlags & PlaybackController::ePauseAtEnd) != 0, pauseAtEnd);
        EXPECT_FALSE(controller->IsActive());
    }
}

// A resource controller follows the chore's time without a "time" track and the track's fraction
// of its own length with one; "contribution" and "additive" (1 - v) drive it too.
TEST_F(ChoreInstTest, ControlTracksDriveResourceControllers) {
    Chore* chore = MakeChore("tracks.chore", {"Hero"}, 4.0f);
    MakeAlphaAnimation("follow.anm");
    MakeAlphaAnimation("timed.anm");
    ChoreResource* follow = AddResource(chore, 0, "follow.anm", 4.0f);
    follow->mPriority = 3;
    AddResource(chore, 0, "timed.anm", 4.0f,
                {MakeTrack("time", eValueKindTime, {{0.0f, 0.0f}, {4.0f, 1.0f}}),
                 MakeTrack("contribution", eValueKindContribution, {{0.0f, 0.5f}, {4.0f, 0.5f}}),
                 MakeTrack("additive", 0, {{0.0f, 0.25f}, {4.0f, 0.25f}})});
    PlaybackController* controller = MakeController();
    ChoreInst* instance = chore->CreateInstance(0, nullptr, controller);
    ASSERT_NE(instance, nullptr);
    ChoreAgentInst* agentInst = instance->GetAgentInsts().GetFirst();
    ASSERT_NE(agentInst, nullptr);
    ASSERT_EQ(agentInst->GetResourceControllerCount(), 2);
    EXPECT_EQ(agentInst->GetTimeTrackCount(), 1);
    EXPECT_EQ(agentInst->GetContributionTrackCount(), 1);
    EXPECT_EQ(agentInst->GetAdditiveTrackCount(), 1);
    PlaybackController* first = agentInst->GetResourceController(0);
    PlaybackController* second = agentInst->GetResourceController(1);
    EXPECT_EQ(first->GetParent(), controller);
    EXPECT_EQ(first->GetPriority(), 3);
    EXPECT_NE(first->mFlags & PlaybackController::eNotAdvanced, 0u);

    controller->Play();
    controller->SetTime(2.0f);
    ChoreServices::Get().UpdateChoreInstances();
    EXPECT_FLOAT_EQ(first->GetDrivingTime(), 2.0f) << "no time track: the chore's time";
    EXPECT_FLOAT_EQ(second->GetTime(), 2.0f) << "0.5 of its length 4";
    EXPECT_FLOAT_EQ(second->GetContribution(), 0.5f);
    EXPECT_FLOAT_EQ(second->GetAdditiveMix(), 0.75f);
    EXPECT_TRUE(first->IsActiveInHierarchy());
}

// The played animation's property reaches the agent through the agent instance's mixers, in step
// with the chore's frames.
TEST_F(ChoreInstTest, PlayedAnimationDrivesTheAgent) {
    Chore* chore = MakeChore("alpha.chore", {"Hero"}, 1.0f);
    MakeAlphaAnimation("alpha.anm");
    AddResource(chore, 0, "alpha.anm", 1.0f);
    PlaybackController* controller = MakeController();
    ASSERT_NE(chore->CreateInstance(0, nullptr, controller), nullptr);
    controller->Play();
    for (int32_t frame = 0; frame < 20; ++frame)
        Frame();
    EXPECT_GT(controller->GetTime(), 0.2f);
    EXPECT_NEAR(ReadAlpha(mpHero), controller->GetTime(), 1e-4f) << "Alpha goes 0 to 1 over the chore's second";
    EXPECT_FLOAT_EQ(ReadAlpha(mpSidekick), 0.0f);
}

// A chore played as a resource of another: its agent "default" takes the outer agent, its instance
// hangs on the resource controller, and its mixers feed the outer agent instance's.
TEST_F(ChoreInstTest, NestedChorePlaysThroughTheOuterAgent) {
    Chore* inner = MakeChore("inner.chore", {"default"}, 1.0f);
    MakeAlphaAnimation("nested_alpha.anm");
    AddResource(inner, 0, "nested_alpha.anm", 1.0f);
    Chore* outer = MakeChore("outer.chore", {"Hero"}, 1.0f);
    AddResource(outer, 0, "inner.chore", 1.0f);
    PlaybackController* controller = MakeController();
    ChoreInst* instance = outer->CreateInstance(0, nullptr, controller);
    ASSERT_NE(instance, nullptr);
    ChoreAgentInst* agentInst = instance->GetAgentInsts().GetFirst();
    ASSERT_NE(agentInst, nullptr);
    PlaybackController* resource = agentInst->GetResourceController(0);
    ChoreInst* nested = ChoreInst::FindForController(resource);
    ASSERT_NE(nested, nullptr);
    ASSERT_EQ(nested->GetAgentInsts().GetCount(), 1);
    EXPECT_EQ(nested->GetAgentInsts().GetFirst()->GetAgent(), mpHero);
    AnimationValueInterfaceBase* alpha = agentInst->GetMixers().FindValue(kAlpha);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->GetMixer()->GetEntryCount(), 1) << "the inner mixer, as one entry";
    EXPECT_EQ(LiveCount(), 2);

    controller->Play();
    for (int32_t frame = 0; frame < 20; ++frame)
        Frame();
    EXPECT_GT(controller->GetTime(), 0.2f);
    EXPECT_NEAR(ReadAlpha(mpHero), controller->GetTime(), 1e-4f);
    controller->End();
    EXPECT_EQ(LiveCount(), 0);
}

// Ending the chore's controller ends each resource controller, takes the instance off the live list
// and raises the render delay to the chore's when that is larger; flag 0x1 makes it a camera cut.
TEST_F(ChoreInstTest, EndEndsResourcesAndRaisesTheRenderDelay) {
    struct Row {
        int32_t mRenderDelay;
        int32_t mDelayBefore;
        bool mbCameraCut;
        int32_t mDelayAfter;
    };
    const Row rows[] = {{2, 0, false, 2}, {2, 5, false, 5}, {0, 0, true, 1}};
    int32_t i = 0;
    for (const Row& row : rows) {
        Chore* chore = MakeChore(("end" + std::to_string(i++) + ".chore").c_str(), {"Hero"});
        chore->mRenderDelay = row.mRenderDelay;
        chore->mFlags.Set(Chore::kFlagCameraCut, row.mbCameraCut);
        MakeAlphaAnimation(("end" + std::to_string(i) + ".anm").c_str());
        AddResource(chore, 0, ("end" + std::to_string(i) + ".anm").c_str(), 4.0f);
        PlaybackController* controller = MakeController();
        ChoreInst* instance = chore->CreateInstance(0, nullptr, controller);
        ASSERT_NE(instance, nullptr);
        Ptr<PlaybackController> resource = instance->GetAgentInsts().GetFirst()->GetResourceController(0);
        ASSERT_TRUE(resource);
        controller->Play();
        EXPECT_EQ(LiveCount(), 1);
        Application::SetRenderDelay(row.mDelayBefore);
        controller->End();
        EXPECT_NE(resource->mFlags & PlaybackController::eEnded, 0u);
        EXPECT_EQ(resource->GetParent(), nullptr);
        EXPECT_EQ(LiveCount(), 0);
        EXPECT_FALSE(instance->IsLive());
        EXPECT_EQ(instance->GetController(), nullptr);
        EXPECT_EQ(instance->GetAgentInsts().GetFirst()->GetAgent(), nullptr) << "the agent is forgotten";
        EXPECT_EQ(Application::GetRenderDelay(), row.mDelayAfter);
    }
}

// The last frame of a chore ends it inside the controllers' walk; the controller goes with its
// instance once the test lets it go.
TEST_F(ChoreInstTest, ChoreEndsAtItsLengthAndDies) {
    Chore* chore = MakeChore("short.chore", {"Hero"}, 0.5f);
    MakeAlphaAnimation("short.anm");
    AddResource(chore, 0, "short.anm", 0.5f);
    auto* controller = new PlaybackController();
    ASSERT_NE(chore->CreateInstance(0, nullptr, controller), nullptr);
    controller->Play();
    const int32_t before = PlaybackController::GetCount();
    for (int32_t frame = 0; frame < 10; ++frame)
        Frame(0.25);
    EXPECT_EQ(LiveCount(), 0);
    EXPECT_LT(PlaybackController::GetCount(), before - 1) << "chore and resource controllers purged";
    EXPECT_NEAR(ReadAlpha(mpHero), 0.5f, 1e-4f) << "a runtime key keeps its last value";
}

// Attachments act when the chore's controller becomes active and when it stops: "nothing" (any
// case) detaches; a named agent becomes the parent, at the attachment's place unless the world
// position is kept; the end detaches unless the agent is to stay attached.
TEST_F(ChoreInstTest, AttachmentsFollowActivation) {
    struct Row {
        const char* mAttachTo;
        bool mbLeaveAttached;
        bool mbParentWhilePlaying; // Sidekick's node (else none)
        bool mbParentAfterEnd;
    };
    const Row rows[] = {
        {"NOTHING", false, false, false},
        {"Sidekick", false, true, false},
        {"Sidekick", true, true, true},
    };
    int32_t i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mAttachTo) + (row.mbLeaveAttached ? " (stays)" : ""));
        Node* hero = mpHero->GetNode();
        hero->Detach(false);
        if (std::string(row.mAttachTo) == "NOTHING") {
            ASSERT_TRUE(hero->AttachTo(mpSidekick->GetNode(), true));
        }
        Chore* chore = MakeChore(("attach" + std::to_string(i++) + ".chore").c_str(), {"Hero"});
        ChoreAgent::Attachment& attachment = chore->GetAgent(0)->mAttachment;
        attachment.mbDoAttach = true;
        attachment.mAttachTo = String(row.mAttachTo);
        attachment.mbAttachPreserveWorldPos = false;
        attachment.mAttachPos = Vector3{1.0f, 2.0f, 3.0f};
        attachment.mbLeaveAttachedWhenComplete = row.mbLeaveAttached;
        PlaybackController* controller = MakeController();
        ASSERT_NE(chore->CreateInstance(0, nullptr, controller), nullptr);
        controller->Play();
        EXPECT_EQ(hero->GetParent(), row.mbParentWhilePlaying ? mpSidekick->GetNode() : nullptr);
        if (row.mbParentWhilePlaying) {
            EXPECT_EQ(hero->mLocalXform.mTrans.x, 1.0f);
            EXPECT_EQ(hero->mLocalXform.mTrans.z, 3.0f);
        }
        controller->End();
        EXPECT_EQ(hero->GetParent(), row.mbParentAfterEnd ? mpSidekick->GetNode() : nullptr);
    }
    mpHero->GetNode()->Detach(true);
}

// ---- Deleting instances mid-walk -------------------------------------------------------------------

namespace {

ChoreInst* gVictim = nullptr;
int32_t gDeletions = 0;

void DeleteVictim(PlaybackController*) {
    if (!gVictim)
        return;
    ChoreInst::DeleteInstance(gVictim);
    gVictim = nullptr;
    ++gDeletions;
}

} // namespace

// An end callback of one chore's controller deletes a chore instance while the controllers' walk
// runs: another chore's (still playing), or its own. Nothing dangles: the victim's controller is
// killed, its resources end, and the walk purges everything later.
TEST_F(ChoreInstTest, EndCallbackDeletesAnInstanceMidWalk) {
    for (bool own : {false, true}) {
        SCOPED_TRACE(own ? "its own instance" : "another chore's instance");
        const std::string prefix = own ? "own" : "other";
        Chore* first = MakeChore((prefix + "_a.chore").c_str(), {"Hero"}, 0.5f);
        Chore* second = MakeChore((prefix + "_b.chore").c_str(), {"Sidekick"}, 10.0f);
        MakeAlphaAnimation((prefix + "_a.anm").c_str());
        MakeAlphaAnimation((prefix + "_b.anm").c_str());
        AddResource(first, 0, (prefix + "_a.anm").c_str(), 0.5f);
        AddResource(second, 0, (prefix + "_b.anm").c_str(), 10.0f);
        auto* firstController = new PlaybackController();
        auto* secondController = new PlaybackController();
        ChoreInst* firstInstance = first->CreateInstance(0, nullptr, firstController);
        ChoreInst* secondInstance = second->CreateInstance(0, nullptr, secondController);
        ASSERT_TRUE(firstInstance && secondInstance);
        // Registered after the instance's own callbacks: the instance has ended when it runs.
        firstController->mEndCallbacks.Add(
            new FunctionImpl<void(PlaybackController*), void (*)(PlaybackController*)>(&DeleteVictim));
        gVictim = own ? firstInstance : secondInstance;
        gDeletions = 0;
        Ptr<PlaybackController> victimResource = gVictim->GetAgentInsts().GetFirst()->GetResourceController(0);
        firstController->Play();
        secondController->Play();
        for (int32_t frame = 0; frame < 6; ++frame)
            Frame(0.25);
        EXPECT_EQ(gDeletions, 1);
        EXPECT_NE(victimResource->mFlags & PlaybackController::eEnded, 0u);
        EXPECT_EQ(LiveCount(), own ? 1 : 0) << "the other chore plays on only when it was not the victim";
        if (own)
            secondController->Kill();
        victimResource.Release();
        Frame(0.25);
        EXPECT_EQ(LiveCount(), 0);
    }
}

// ---- Values and the resource-group filter -------------------------------------------------------------

class ChoreInstSkeletonTest : public ChoreInstTest {
protected:
    void SetUp() override {
        ChoreInstTest::SetUp();
        mSkeleton.mEntries.Resize(2);
        mSkeleton.mEntries[0].mJointName = Symbol("upper");
        mSkeleton.mEntries[0].mResourceGroupMembership[String("arm")] = 1.0f;
        mSkeleton.mEntries[1].mJointName = Symbol("lower");
        mSkeleton.mEntries[1].mParentIndex = 0;
        mSkeleton.mEntries[1].mResourceGroupMembership[String("hand")] = 1.0f;
        ASSERT_NE(SkeletonInstance::Create(&mSkeleton, mpHero, mpHero->GetNode()), nullptr);
    }

    // An instance of a chore with one agent resource on Hero (no played object) filtering by the
    // groups, and the context its values arrive with.
    ChoreAgentInst* MakeFiltered(std::initializer_list<std::pair<const char*, float>> groups, uint32_t agentFlags = 0) {
        Chore* chore = MakeChore(("filtered" + std::to_string(mCount++) + ".chore").c_str(), {"Hero"});
        chore->GetAgent(0)->mFlags.Set(agentFlags);
        ChoreResource* resource = AddResource(chore, 0, "Hero", 4.0f);
        resource->mbIsAgentResource = true;
        for (const auto& [group, weight] : groups)
            resource->mResourceGroupInclude[String(group)] = weight;
        ChoreInst* instance = chore->CreateInstance(0, nullptr, MakeController());
        EXPECT_NE(instance, nullptr);
        ChoreAgentInst* agentInst = instance ? instance->GetAgentInsts().GetFirst() : nullptr;
        EXPECT_NE(agentInst, nullptr);
        mContext = ChoreSetUpContext();
        mContext.mpAgentInst = agentInst;
        mContext.mpResource = resource;
        mContext.mpController = agentInst ? agentInst->GetResourceController(0) : nullptr;
        return agentInst;
    }

    // The weight the mixer entry of the value got (-1 when the value has no entry).
    static float EntryWeight(ChoreAgentInst* agentInst, AnimationValueInterfaceBase* value) {
        for (int32_t i = 0; i < agentInst->GetMixers().GetValueCount(); ++i) {
            AnimationMixerBase* mixer = agentInst->GetMixers().GetValue(i)->GetMixer();
            for (const auto* list : {&mixer->GetActiveEntries(), &mixer->GetInactiveEntries()}) {
                for (AnimationMixerValueInfo* entry = list->GetFirst(); entry; entry = list->GetNext(entry)) {
                    if (entry->mpValue == value)
                        return entry->GetWeight();
                }
            }
        }
        return -1.0f;
    }

    Skeleton mSkeleton;
    ChoreSetUpContext mContext;
    int32_t mCount = 0;
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mValues;
};

// One node transform per row under the include map {"arm": 0.5}: a bone in the group binds with
// 0.5, a bone outside it or a name without a bone does not.
TEST_F(ChoreInstSkeletonTest, GroupFilterWeighsBoneTransforms) {
    struct Row {
        const char* mBone;
        float mIncludeWeight;
        float mWeight; // -1: not bound
        int32_t mGroupRecords;
    };
    const Row rows[] = {
        {"upper", 0.5f, 0.5f, 1},
        {"lower", 0.5f, -1.0f, 0},
        {"nobone", 0.5f, -1.0f, 0},
        {"upper", 2.0f, 1.0f, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mBone) + " at " + std::to_string(row.mIncludeWeight));
        ChoreAgentInst* agentInst = MakeFiltered({{"arm", row.mIncludeWeight}});
        ASSERT_NE(agentInst, nullptr);
        auto* value = new SingleValue<Transform>(Symbol(row.mBone), Transform());
        value->SetValueKind(eValueKindNodeTransform);
        mValues.emplace_back(value);
        EXPECT_EQ(agentInst->AddAnimatedValue(mContext, value), row.mWeight >= 0.0f);
        EXPECT_FLOAT_EQ(EntryWeight(agentInst, value), row.mWeight);
        EXPECT_EQ(agentInst->GetGroupWeightCount(), row.mGroupRecords);
    }
}

// A value outside skeletons and meshes passes a group filter only with the engine setting or the
// chore agent's flag 0x2.
TEST_F(ChoreInstSkeletonTest, GroupFilterAndNonSkeletonValues) {
    struct Row {
        bool mbSetting;
        uint32_t mAgentFlags;
        bool mbBound;
    };
    const Row rows[] = {{true, 0, true}, {false, 0, false}, {false, ChoreAgent::kFlagGroupFilterNonskeleton, true}};
    for (const Row& row : rows) {
        GameEngine::GetPreferencesSet()->SetKeyValue(Symbol("Chore Agent Group Filter Includes Nonskeleton"),
                                                     row.mbSetting);
        PropertySet::ProcessPendingCallbacks();
        ASSERT_EQ(GameEngine::GetChoreFilterIncludesNonskeleton(), row.mbSetting);
        ChoreAgentInst* agentInst = MakeFiltered({{"arm", 1.0f}}, row.mAgentFlags);
        ASSERT_NE(agentInst, nullptr);
        auto* value = new SingleValue<float>(kAlpha, 1.0f);
        value->SetValueKind(eValueKindProperty);
        mValues.emplace_back(value);
        EXPECT_EQ(agentInst->AddAnimatedValue(mContext, value), row.mbBound);
    }
    GameEngine::GetPreferencesSet()->SetKeyValue(Symbol("Chore Agent Group Filter Includes Nonskeleton"), true);
    PropertySet::ProcessPendingCallbacks();
}

// Control tracks, placement tracks and (with the chore agent's flag 0x1) mover transforms never
// bind; a value of a type without mixer is refused.
TEST_F(ChoreInstSkeletonTest, SkippedValues) {
    struct Row {
        const char* mName;
        int32_t mKind;
        uint32_t mAgentFlags;
        bool mbBound;
    };
    const Row rows[] = {
        {"time", eValueKindProperty, 0, false},
        {"contribution", eValueKindProperty, 0, false},
        {"additive", eValueKindProperty, 0, false},
        {"placed", eValueKindBlocking, 0, false},
        {"absoluteNode", eValueKindMoverTransform, ChoreAgent::kFlagNoAgentTransform, false},
        {"absoluteNode", eValueKindMoverTransform, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mName);
        ChoreAgentInst* agentInst = MakeFiltered({}, row.mAgentFlags);
        ASSERT_NE(agentInst, nullptr);
        auto* value = new SingleValue<Transform>(Symbol(row.mName), Transform());
        value->SetValueKind(row.mKind);
        mValues.emplace_back(value);
        EXPECT_EQ(agentInst->AddAnimatedValue(mContext, value), row.mbBound);
    }
}

// The node transforms of one animation reach the agent as one skeleton-pose value "SkeletonPose"
// (one compound per controller), its other values one by one; with no-pose, constants stay away.
TEST_F(ChoreInstSkeletonTest, AnimationSetUpGathersBoneTransforms) {
    auto* animation = new Animation();
    for (const char* bone : {"upper", "lower"}) {
        auto* track = new KeyframedValue<Transform>(Symbol(bone));
        track->SetValueKind(eValueKindNodeTransform);
        track->mFlags |= kAnimValueHomogeneous;
        track->AddKey(0.0f, Transform());
        track->AddKey(1.0f, Transform{Quaternion(), Vector3{1.0f, 0.0f, 0.0f}});
        animation->AddValue(track);
    }
    animation->AddValue(MakeTrack("Alpha", eValueKindProperty, {{0.0f, 0.0f}, {1.0f, 1.0f}}));
    auto* constant = new SingleValue<float>(Symbol("Beta"), 2.0f);
    constant->SetValueKind(eValueKindProperty);
    animation->AddValue(constant);
    ObjectCache::Get()
        ->AddObject(String("bones.anm"), animation, GetTypeDescription<Animation>())
        ->SetNonPurgable(true);

    for (bool noPose : {false, true}) {
        SCOPED_TRACE(noPose ? "no pose" : "pose");
        Chore* chore = MakeChore(noPose ? "bones_np.chore" : "bones.chore", {"Hero"});
        ChoreResource* first = AddResource(chore, 0, "bones.anm", 1.0f);
        first->mbNoPose = noPose;
        // The same animation a second time, under its own controller.
        const int32_t again = chore->AddResource(String("bones.anm"));
        ClearControl(*chore->GetResource(again));
        chore->GetResource(again)->mbNoPose = noPose;
        chore->GetAgent(0)->AddResourceIndex(again);
        ChoreInst* instance = chore->CreateInstance(0, nullptr, MakeController());
        ASSERT_NE(instance, nullptr);
        Animation& mixers = instance->GetAgentInsts().GetFirst()->GetMixers();
        AnimationValueInterfaceBase* pose =
            mixers.FindValue(Symbol("SkeletonPose"), GetTypeDescription<SkeletonPose>(), eValueKindSkeletonPose);
        ASSERT_NE(pose, nullptr);
        EXPECT_EQ(pose->GetMixer()->GetEntryCount(), 2) << "one compound per controller";
        EXPECT_NE(mixers.FindValue(kAlpha), nullptr);
        EXPECT_EQ(mixers.FindValue(Symbol("Beta")) != nullptr, !noPose);
        EXPECT_EQ(mixers.FindValue(Symbol("upper")), nullptr) << "bones travel inside the pose";
    }
}

// The agent's animation manager adds the related animations of its animation set, except under a
// voice controller, which applies the animation alone.
TEST_F(ChoreInstSkeletonTest, VoiceControllerAppliesTheAnimationAlone) {
    MakeAlphaAnimation("hero_wave.anm");
    auto* related = new Animation();
    related->AddValue(MakeTrack("Gamma", eValueKindProperty, {{0.0f, 0.0f}, {1.0f, 1.0f}}));
    ObjectCache::Get()
        ->AddObject(String("alt_wave.anm"), related, GetTypeDescription<Animation>())
        ->SetNonPurgable(true);
    AnimationManager::GetForAgent(mpHero, true)->mAnimationSet.insert(String("alt"));
    Handle<Animation> played{String("hero_wave.anm")};
    ASSERT_NE(played.Get(), nullptr);
    for (bool voice : {false, true}) {
        SCOPED_TRACE(voice ? "voice" : "plain");
        ChoreAgentInst* agentInst = MakeFiltered({});
        ASSERT_NE(agentInst, nullptr);
        if (voice)
            mContext.mpController->mFlags |= PlaybackController::eVoice;
        EXPECT_EQ(AnimationSetUpForChoreAgent(played.Get(), GetTypeDescription<Animation>(), nullptr, &mContext),
                  eOpDone);
        EXPECT_NE(agentInst->GetMixers().FindValue(kAlpha), nullptr);
        EXPECT_EQ(agentInst->GetMixers().FindValue(Symbol("Gamma")) != nullptr, !voice);
    }
}

// ---- Contribution of played bone poses ------------------------------------------------------------------

// The angle about +z, in degrees, that a lone pose of `degrees` about +z mixed at weight w over the
// identity leaves on a bone: the rotation moved linearly toward the pose by w, then normalised.
static float MixedDegrees(float degrees, float w) {
    const float half = degrees * 0.5f / 57.29578f;
    return 2.0f * std::atan2(w * std::sin(half), (1.0f - w) + w * std::cos(half)) * 57.29578f;
}

static float DegreesAboutZ(const Quaternion& q) { return 2.0f * std::atan2(q.z, q.w) * 57.29578f; }

// A bone posed 90 degrees about +z, played at contribution c on a fresh agent's first pose: through a
// plain animation the bone takes weight c. Through a chore played at c the weight is c squared: the
// skeleton mixes the chore agent's mixer under the chore's controller (c), and that mixer mixes the
// pose under the resource controller, whose contribution already holds its parent's (c again).
TEST_F(ChoreInstSkeletonTest, PlayedPoseWeightFollowsTheControllerContribution) {
    constexpr float kDegrees = 90.0f;
    auto* animation = new Animation();
    animation->mName = Symbol("raise.anm");
    animation->mLength = 1.0f;
    auto* track = new KeyframedValue<Transform>(Symbol("lower"));
    track->SetValueKind(eValueKindNodeTransform);
    track->mFlags |= kAnimValueHomogeneous;
    const float half = kDegrees * 0.5f / 57.29578f;
    const Transform raised{Quaternion{0.0f, 0.0f, std::sin(half), std::cos(half)}, Vector3{}};
    track->AddKey(0.0f, raised);
    track->AddKey(1.0f, raised);
    animation->AddValue(track);
    ObjectCache::Get()
        ->AddObject(String("raise.anm"), animation, GetTypeDescription<Animation>())
        ->SetNonPurgable(true);
    Chore* chore = MakeChore("raise.chore", {"Arm"}, 1.0f);
    AddResource(chore, 0, "raise.anm", 1.0f);

    int32_t row = 0;
    for (float c : {0.25f, 0.5f, 0.8f, 1.0f}) {
        for (bool throughChore : {false, true}) {
            SCOPED_TRACE(std::string(throughChore ? "chore" : "animation") + " at " + std::to_string(c));
            Agent* agent = AddAgent(mpScene, ("Arm" + std::to_string(row++)).c_str(), mClass);
            ASSERT_NE(agent, nullptr);
            SkeletonInstance* skeleton = SkeletonInstance::Create(&mSkeleton, agent, agent->GetNode());
            ASSERT_NE(skeleton, nullptr);
            PlaybackController* controller = MakeController();
            controller->SetLength(1.0f);
            if (throughChore) {
                Map<String, String> remap;
                remap[String("Arm")] = agent->GetName();
                ASSERT_NE(chore->CreateInstance(0, &remap, controller), nullptr);
            } else {
                AnimationManager::GetForAgent(agent, true)
                    ->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
            }
            controller->SetContribution(c);
            controller->Play();
            skeleton->Update();
            SklNodeData* lower = skeleton->FindNode(Symbol("lower"));
            ASSERT_NE(lower, nullptr);
            const float weight = throughChore ? c * c : c;
            EXPECT_NEAR(DegreesAboutZ(lower->mLocalXform.mRot), MixedDegrees(kDegrees, weight), 0.05f);
            controller->End();
        }
    }
}
