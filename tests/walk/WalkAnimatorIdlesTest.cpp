// The walk animator's idles, talking idle and companions on an agent of the scene fixture; idle
// animations are empty animations in the cache, random draws come from a test source.
#include "scene/SceneTestFixture.h"

#include "animation/AnimOrChore.h"
#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/PlaybackController.h"
#include "core/RandomSource.h"
#include "scene/Node.h"
#include "walk/WalkAnimator.h"

#include <cstdint>
#include <vector>

namespace {

// The two draws are 2^30 and 2^29, so as fractions of 2^31 they come out as round numbers and the
// expected scales and times below can be worked out by hand.
constexpr int32_t kHalf = 1073741824;   // draws 0.5
constexpr int32_t kQuarter = 536870912; // draws 0.25

// Tests write a property key on the agent and then read the animator's controllers and slots, so
// each check covers the path from key to callback to controller. The random source is replaced by
// a repeating list whose use is counted, which makes scales and start times exact and also shows
// when nothing was drawn.
class WalkAnimatorIdlesTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        WalkAnimator::ResetPriorities();
        // Installed before the agent exists, so a draw made during its set-up would be counted
        // too. The lambda holds this fixture's pointer, so it must be removed before the fixture
        // is destroyed.
        RandomSource::SetIntSourceForTests([this] {
            // The list repeats: with the default two entries, draws 0, 1, 2, 3 give half, quarter,
            // half, quarter. An empty list gives 0 and avoids a modulo by zero.
            const int32_t value = mDraws.empty() ? 0 : mDraws[mDrawCount % mDraws.size()];
            ++mDrawCount;
            return value;
        });
        // The resources must be in the cache before a key names them. The length of 4 s turns a
        // start draw of 0.25 into a start time of 1 s.
        for (const char* name : {"idle_a.anm", "idle_b.anm", "talk_a.anm", "talk_b.anm"})
            AddAnimation(name, 4.0f);
        mScene = MakeOpenScene("idles.scene");
        mAgent = AddAgent(mScene, "Walker", MakeClassSet("walker_idles.prop", {eModuleWalkAnimator}));
        Agent::ProcessPendingAgents();
        ASSERT_NE(mAgent, nullptr);
        ASSERT_NE(Animator(), nullptr);
    }

    void TearDown() override {
        // The source and the priority settings are static and outlive the test, so both are put
        // back here; otherwise the next test would call into a dead fixture or start with changed
        // priorities.
        RandomSource::SetIntSourceForTests(nullptr);
        WalkAnimator::ResetPriorities();
        SceneTest::TearDown();
    }

    static void AddAnimation(const char* name, float length) {
        auto* animation = new Animation();
        animation->mLength = length;
        ObjectCache::Get()->AddObject(String(name), animation, GetTypeDescription<Animation>())->SetNonPurgable(true);
    }

    static AnimOrChore Resource(const char* name) {
        AnimOrChore value;
        value.SetFromName(String(name));
        return value;
    }

    WalkAnimator* Animator() const { return WalkAnimator::GetForAgent(mAgent); }

    // When an idle starts at random, the first draw of a pair sets its time scale and the second
    // its start time.
    std::vector<int32_t> mDraws{kHalf, kQuarter};
    size_t mDrawCount = 0;
    Scene* mScene = nullptr;
    Agent* mAgent = nullptr;
};

TEST_F(WalkAnimatorIdlesTest, FaceAndEyeIdlesTakeARandomScaleAndStart) {
    WriteKey(mAgent, "Walk Animation - Idle Face", Resource("idle_a.anm"));
    WriteKey(mAgent, "Walk Animation - Eyes", Resource("idle_b.anm"));
    for (PlaybackController* controller : {Animator()->mpFaceIdleController.Get(), Animator()->mpEyeController.Get()}) {
        ASSERT_NE(controller, nullptr);
        // 0.85 + 0.5 * 0.3 is a scale of 1. The comparison is exact, so the literal is the float
        // result of 1.15f - 0.85f and not 0.3f.
        EXPECT_EQ(controller->GetTimeScale(), 0.85f + 0.5f * 0.29999995f);
        EXPECT_FLOAT_EQ(controller->GetTime(), 1.0f);
        EXPECT_TRUE(controller->mFlags & PlaybackController::eLooping);
    }
    // Two idles with two draws each; the count was not reset after the set-up, so this also shows
    // that the set-up drew nothing.
    EXPECT_EQ(mDrawCount, 4u);
    // The largest draw gives the largest scale.
    mDraws = {2147483647, 0};
    // Four draws are used up and 4 % 2 is 0, so this write begins with the first entry of the new
    // list.
    WriteKey(mAgent, "Walk Animation - Eyes", Resource("idle_a.anm"));
    EXPECT_EQ(Animator()->mpEyeController->GetTimeScale(), 0.85f + 0.29999995f);
}

TEST_F(WalkAnimatorIdlesTest, TheIdleStartsByForceStartOrScaleRange) {
    struct Case {
        float mForceStart;
        TRange<float> mRange;
        float mScale;
        float mTime;
        size_t mDraws;
    };
    // A force start of 0 or more would be a fixed time: 2.5 starts there at scale 1 and ignores
    // the range. A negative one leaves it to the range: 0.9 + 0.5 * 0.2 = 1 and 0.25 * 4 s = 1 s.
    // A range without width draws nothing and starts at 0. The expected scale is 1 in all three
    // rows, so the time and the draw count tell them apart.
    const Case cases[] = {
        {2.5f, {0.9f, 1.1f}, 1.0f, 2.5f, 0},
        {-1.0f, {0.9f, 1.1f}, 0.9f + 0.5f * (1.1f - 0.9f), 1.0f, 2},
        {-1.0f, {1.0f, 1.0f}, 1.0f, 0.0f, 0},
    };
    const char* names[] = {"idle_a.anm", "idle_b.anm"};
    int index = 0;
    for (const Case& each : cases) {
        WriteKey(mAgent, "Idle Force Start", each.mForceStart);
        WriteKey(mAgent, "Idle Scale Range", each.mRange);
        // Reset after the two settings are written, so only the idle's own draws count and its
        // scale draw is the half.
        mDrawCount = 0;
        // The names alternate because the same idle again would keep its controller, and the new
        // settings would not show.
        WriteKey(mAgent, "Walk Animation - Idle", Resource(names[index % 2]));
        PlaybackController* idle = Animator()->mpIdleController.Get();
        ASSERT_NE(idle, nullptr) << index;
        EXPECT_FLOAT_EQ(idle->GetTimeScale(), each.mScale) << index;
        EXPECT_FLOAT_EQ(idle->GetTime(), each.mTime) << index;
        EXPECT_EQ(mDrawCount, each.mDraws) << index;
        EXPECT_EQ(idle->GetPriority(), WalkAnimator::kIdlePriority);
        ++index;
    }
}

TEST_F(WalkAnimatorIdlesTest, TheSameIdleAgainKeepsItsControllerAndAnotherReplacesIt) {
    WriteKey(mAgent, "Walk Animation - Idle", Resource("idle_a.anm"));
    Ptr<PlaybackController> first = Animator()->mpIdleController;
    // Called directly, so the check does not depend on whether writing an unchanged key runs the
    // callback.
    Animator()->SetIdleAnimation(Resource("idle_a.anm"));
    EXPECT_EQ(Animator()->mpIdleController.Get(), first.Get());
    WriteKey(mAgent, "Walk Animation - Idle", Resource("idle_b.anm"));
    EXPECT_NE(Animator()->mpIdleController.Get(), first.Get());
    EXPECT_FALSE(first->IsActive());
    // A resource that does not load leaves the slot empty.
    WriteKey(mAgent, "Walk Animation - Idle", Resource("no_such_idle.anm"));
    EXPECT_EQ(Animator()->mpIdleController.Get(), nullptr);
    EXPECT_TRUE(Animator()->mIdleSlot.GetName().empty());
}

TEST_F(WalkAnimatorIdlesTest, PrioritiesFollowTheGlobalSettings) {
    struct Case {
        void (*mSetting)();
        int32_t mEye;
    };
    // Only the eye priority follows the settings; the face idle keeps its constant in every row.
    // The settings are applied one after another without a reset between them.
    const Case cases[] = {
        {&WalkAnimator::ResetPriorities, WalkAnimator::kIdlePriority},
        {&WalkAnimator::UseCurrentPriorities, -598},
        {&WalkAnimator::UsePrioritiesVer2, -548},
    };
    const char* names[] = {"idle_a.anm", "idle_b.anm"};
    int index = 0;
    for (const Case& each : cases) {
        // The setting comes before the writes, and the alternating names give each row a new
        // resource, so the controllers checked are made under that setting.
        each.mSetting();
        WriteKey(mAgent, "Walk Animation - Eyes", Resource(names[index % 2]));
        WriteKey(mAgent, "Walk Animation - Idle Face", Resource(names[index % 2]));
        EXPECT_EQ(Animator()->mpEyeController->GetPriority(), each.mEye) << index;
        EXPECT_EQ(Animator()->mpFaceIdleController->GetPriority(), WalkAnimator::kIdleFacePriority) << index;
        ++index;
    }
}

TEST_F(WalkAnimatorIdlesTest, AHiddenAgentOnlyClearsTheSlot) {
    mAgent->SetHidden(true);
    WriteKey(mAgent, "Walk Animation - Idle", Resource("idle_a.anm"));
    EXPECT_EQ(Animator()->mpIdleController.Get(), nullptr);
    // The key kept its value while the agent was hidden, so showing the agent builds the idle
    // without another write.
    mAgent->SetHidden(false);
    ASSERT_NE(Animator()->mpIdleController.Get(), nullptr);
    EXPECT_EQ(Animator()->mIdleSlot.GetName(), String("idle_a.anm"));
}

TEST_F(WalkAnimatorIdlesTest, TalkingFadesTheTalkingIdleInAcrossAndOut) {
    Animator()->SetTalking(true); // no talking idle: nothing
    EXPECT_EQ(Animator()->mpTalkController.Get(), nullptr);
    WriteKey(mAgent, "Talking Idle", Resource("talk_a.anm"));
    EXPECT_EQ(Animator()->mpTalkController.Get(), nullptr); // not talking yet
    WriteKey(mAgent, "Talking", true);
    // Held apart from the animator's own pointer, which moves on to the next talking idle while
    // this one still has to be checked.
    Ptr<PlaybackController> first = Animator()->mpTalkController;
    ASSERT_NE(first.Get(), nullptr);
    EXPECT_EQ(first->GetPriority(), WalkAnimator::kTalkingIdlePriority);
    EXPECT_TRUE(first->mFlags & PlaybackController::eFadingIn);
    // 12 frames of 1/60 s are 0.2 s, enough for the fade to be complete.
    for (int i = 0; i < 12; ++i)
        Frame();
    EXPECT_FLOAT_EQ(first->GetContribution(), 1.0f);
    // Changing the key while talking cross-fades: the new controller rises to full weight as the
    // old one falls to 0, instead of a cut.
    WriteKey(mAgent, "Talking Idle", Resource("talk_b.anm"));
    Ptr<PlaybackController> second = Animator()->mpTalkController;
    ASSERT_NE(second.Get(), first.Get());
    for (int i = 0; i < 12; ++i)
        Frame();
    EXPECT_FLOAT_EQ(second->GetEffectiveContribution(), 1.0f);
    EXPECT_FLOAT_EQ(first->GetEffectiveContribution(), 0.0f);
    WriteKey(mAgent, "Talking", false);
    // The animator lets go of the controller as soon as talking ends, while the controller itself
    // goes on fading out; only the pointer held here can still see that.
    EXPECT_EQ(Animator()->mpTalkController.Get(), nullptr);
    EXPECT_TRUE(second->mFlags & PlaybackController::eFadingOut);
    Animator()->SetTalking(false); // without a talk controller: nothing
}

TEST_F(WalkAnimatorIdlesTest, CompanionsAreMadeOncePerName) {
    Handle<PropertySet> shadowSet = MakeClassSet("walker_shadow.prop", {}, "Shadow Offset | Vector3 | 0,0.5,0\n");
    Handle<PropertySet> lookSet = MakeClassSet("walker_look.prop", {eModuleSelectable});
    // Written before the look-at properties, so the position is already there when the companion
    // is made; its z of 0.25 is checked on the companion's node below. The shadow takes its offset
    // from its own class set instead.
    WriteKey(mAgent, "Eye Look-At Position", Vector3{0.0f, 1.5f, 0.25f});
    WriteKey(mAgent, "Shadow Properties", shadowSet);
    WriteKey(mAgent, "Eye Look-At Properties", lookSet);
    Agent::ProcessPendingAgents();
    Agent* shadow = Agent::FindAgent(Symbol("Walker_shadow"));
    Agent* look = Agent::FindAgent(Symbol("obj_lookAtWalker"));
    ASSERT_NE(shadow, nullptr);
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(shadow->GetNode()->GetParent(), mAgent->GetNode());
    EXPECT_EQ(look->GetNode()->GetParent(), mAgent->GetNode());
    EXPECT_FLOAT_EQ(shadow->GetNode()->mLocalXform.mTrans.y, 0.5f);
    EXPECT_FLOAT_EQ(look->GetNode()->mLocalXform.mTrans.z, 0.25f);
    EXPECT_EQ(Animator()->FindShadowAgent(), shadow);
    // A lookup by name could still return the first companion if a second were made, so the
    // repeated calls are checked by the number of agents.
    const int32_t agents = Agent::GetList().GetCount();
    Animator()->SetShadowProperties(shadowSet);
    Animator()->SetEyeLookAtProperties(lookSet);
    EXPECT_EQ(Agent::GetList().GetCount(), agents);
}

TEST_F(WalkAnimatorIdlesTest, TheLookAtNodeNeedsASkeletonAndTheAnimationSetIsCopied) {
    const int32_t children = mAgent->GetNode()->GetFirstChild() ? 1 : 0;
    // This agent's class brings only the walk animator and no skeleton, so the key must not add a
    // child node.
    WriteKey(mAgent, "Look-at Target Node Position", Vector3{1.0f, 2.0f, 3.0f});
    EXPECT_EQ(mAgent->GetNode()->GetFirstChild() ? 1 : 0, children);
    Set<String> names;
    names.insert(String("walk"));
    names.insert(String("run"));
    WriteKey(mAgent, "Walk Animation - Animation Set", names);
    AnimationManager* manager = AnimationManager::GetForAgent(mAgent, false);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->mAnimationSet.size(), 2u);
}

} // namespace
