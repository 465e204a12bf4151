// The path-agent module and the path mover on walking agents of the fixture: defaults of absent
// keys, the walk round the wall at the forward animation's ground speed, limits, the distance
// bookkeeping, the script rows, the node dying mid-walk with its object data made in every order,
// and no allocation per walking frame.
#include "walk/WalkAgentFixture.h"

#include "animation/AnimationManager.h"
#include "core/EngineHeap.h"
#include "core/FrameClock.h"
#include "core/PeriodicList.h"
#include "engine/ScriptChunkRun.h"
#include "meta/HandleReflection.h"
#include "walk/WalkPath.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

const Vector3 kStart{-2.0f, 0.0f, 1.0f};
const Vector3 kTarget{2.0f, 0.0f, 1.0f};

float DistanceTraveled(Agent* agent) {
    float value = -1.0f;
    agent->GetProps()->GetKeyValue(PathTo::DistanceTraveledKey(), value, true);
    return value;
}

} // namespace

class PathMoverTest : public WalkAgentTest {
protected:
    PathMover* StartWalk(Agent* agent, const Vector3& target, Ptr<PlaybackController>* controller = nullptr) {
        PathMover* mover = PathMover::GetForAgent(agent, true);
        EXPECT_NE(mover, nullptr);
        mover->SetAgent(agent);
        Ptr<PlaybackController> started = mover->WalkTo(target);
        if (controller)
            *controller = started;
        return mover;
    }

    // Frames until the walk is over (at most `limit`); the count.
    static int32_t WalkToTheEnd(PathMover* mover, int32_t limit = 2000) {
        int32_t frames = 0;
        while (mover->GetPath() && frames < limit) {
            Frame();
            ++frames;
        }
        Frame(); // the node takes the last value in the next mover step
        return frames;
    }
};

// Absent keys leave pathing on, the limit at 100000 and nothing walked; keys present are taken.
TEST_F(PathMoverTest, PathAgentDataTakesItsKeysOrTheDefaults) {
    struct Case {
        const char* mpKeys;
        bool mEnable;
        float mMaxLength;
        float mDistance;
    };
    const Case cases[] = {
        {"", true, 100000.0f, 0.0f},
        {"Enable Pathing | bool | false\nMax Path Length | float | 3\nDistance Traveled | float | 2\n", false, 3.0f,
         2.0f},
        {"Max Path Length | int | 7\n", true, 100000.0f, 0.0f}, // a key of another type is skipped
    };
    int32_t index = 0;
    for (const Case& each : cases) {
        const std::string name = "walker" + std::to_string(index++);
        Agent* agent = AddWalker(name.c_str(),
                                 WalkerClass((name + ".prop").c_str(), {eModulePathTo}, nullptr, each.mpKeys), kStart);
        PathTo* pathTo = PathTo::GetForAgent(agent);
        ASSERT_NE(pathTo, nullptr) << each.mpKeys;
        EXPECT_EQ(pathTo->mEnablePathing, each.mEnable) << each.mpKeys;
        EXPECT_EQ(pathTo->mMaxPathLength, each.mMaxLength) << each.mpKeys;
        EXPECT_EQ(pathTo->mDistanceTraveled, each.mDistance) << each.mpKeys;
    }
    Agent* plain = AddWalker("plain", WalkerClass("plain.prop", {eModuleSelectable}, nullptr), kStart);
    EXPECT_EQ(PathTo::GetForAgent(plain), nullptr);
    // Destroying the record leaves none of its five callbacks behind.
    Agent* walker = Agent::FindAgent(Symbol("walker0"));
    PropertySet* props = walker->GetProps();
    const int32_t before = props->GetKeyCallbackRecordCount();
    RemoveModule<PathTo>(walker);
    EXPECT_EQ(props->GetKeyCallbackRecordCount(), before - 5);
}

// The walk goes round the wall at 1 unit per second (the forward animation's ground speed), turns
// toward the way it goes, ends on the target and counts the path's length as walked.
TEST_F(PathMoverTest, WalksRoundTheWallAtTheAnimationsGroundSpeed) {
    Agent* agent = AddDefaultWalker();
    Ptr<PlaybackController> controller;
    PathMover* mover = StartWalk(agent, kTarget, &controller);
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(mover->GetPath(), nullptr);
    const float length = mover->GetPath()->GetLength();
    EXPECT_GE(length, 6.06f);
    EXPECT_LE(length, 9.1f);
    EXPECT_TRUE(mover->IsPathing());
    EXPECT_EQ(controller->GetPriority(), -599);
    Frames(30);
    EXPECT_NEAR(mover->mSpeed, 1.0f, 1e-5f);
    EXPECT_NEAR(mover->mDistanceAlongPath, 29.0f * kStep, 2.0f * kStep);
    const int32_t frames = 30 + WalkToTheEnd(mover);
    EXPECT_NEAR(float(frames) * kStep, length, 3.0f * kStep);
    const Vector3 end = Position(agent);
    EXPECT_NEAR(end.x, kTarget.x, 1e-3f);
    EXPECT_NEAR(end.z, kTarget.z, 1e-3f);
    EXPECT_FALSE(mover->IsPathing());
    EXPECT_EQ(mover->GetController(), nullptr);
    EXPECT_GE(DistanceTraveled(agent), length);
    EXPECT_LE(DistanceTraveled(agent), length + 0.0175f) << "at most one frame past the end";
    EXPECT_NEAR(PathTo::GetForAgent(agent)->mDistanceTraveled, DistanceTraveled(agent), 1e-6f);
}

// Failures: pathing off, no walk boxes, a target where the agent stands. Each leaves no walk.
TEST_F(PathMoverTest, RefusedWalksStartNothing) {
    Agent* agent = AddDefaultWalker();
    PathMover* mover = PathMover::GetForAgent(agent, true);
    mover->SetAgent(agent);
    EXPECT_EQ(mover->WalkTo(kStart), nullptr) << "a path of length 0";
    agent->GetProps()->SetKeyValue(PathTo::EnablePathingKey(), false); // not delivered yet
    EXPECT_EQ(mover->WalkTo(kTarget), nullptr) << "pathing off is read at the walk";
    EXPECT_EQ(mover->GetPath(), nullptr);
    agent->GetProps()->SetKeyValue(PathTo::EnablePathingKey(), true);
    mScene->SetWalkBoxes(Handle<WalkBoxes>());
    EXPECT_EQ(mover->WalkTo(kTarget), nullptr) << "no walk boxes";
    // The agent's own key wins over the scene's walk boxes.
    WriteKey(agent, "Walk Animator - Walk Boxes", MakeFloor("open.wbox", false));
    ASSERT_NE(mover->WalkTo(kTarget), nullptr);
    EXPECT_NEAR(mover->GetPath()->GetLength(), 4.0f, 1e-4f) << "straight across the open floor";
}

// "Max Path Length" written just before the walk (its callback not yet run) limits that walk.
TEST_F(PathMoverTest, AMaxPathLengthWrittenJustBeforeTheWalkApplies) {
    Agent* agent = AddDefaultWalker();
    agent->GetProps()->SetKeyValue(PathTo::MaxPathLengthKey(), 1.5f);
    PathMover* mover = StartWalk(agent, kTarget);
    ASSERT_NE(mover->GetPath(), nullptr);
    EXPECT_EQ(mover->mMaxDistanceToTravel, 1.5f);
    const int32_t frames = WalkToTheEnd(mover);
    EXPECT_NEAR(float(frames) * kStep, 1.5f, 3.0f * kStep);
    EXPECT_NEAR(DistanceTraveled(agent), 1.5f, 1e-5f);
    EXPECT_GT(Length(Position(agent) - kStart), 1.0f);
}

// A new walk while walking ends the first one (its distance counts), replaces the controller and
// steps once at once; two ends in one frame both count.
TEST_F(PathMoverTest, DistanceTraveledAccumulatesOverWalks) {
    Agent* agent = AddDefaultWalker();
    Ptr<PlaybackController> first;
    PathMover* mover = StartWalk(agent, kTarget, &first);
    Frames(60);
    const float walked = mover->mDistanceAlongPath;
    EXPECT_GT(walked, 0.9f);
    Ptr<PlaybackController> second = mover->WalkTo(Vector3{-2.0f, 0.0f, 3.5f});
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second.Get(), first.Get());
    EXPECT_FALSE(first->IsActive()) << "the old controller is stopped";
    EXPECT_GT(mover->mDistanceAlongPath, 0.0f) << "stepped at once";
    EXPECT_NEAR(PathTo::GetForAgent(agent)->mDistanceTraveled, walked, 1e-5f);
    const float second_walked = mover->mDistanceAlongPath;
    mover->SetPath(nullptr);
    EXPECT_NEAR(PathTo::GetForAgent(agent)->mDistanceTraveled, walked + second_walked, 1e-5f);
    EXPECT_NEAR(DistanceTraveled(agent), walked + second_walked, 1e-5f);
}

// Speed scale: 0 is refused by the scripts only; a negative scale walks back and never ends.
TEST_F(PathMoverTest, ANegativeSpeedScaleWalksBackAndNeverEnds) {
    Agent* agent = AddDefaultWalker();
    PathMover* mover = StartWalk(agent, kTarget);
    Frames(30);
    mover->mScale = -2.0f;
    Frames(60);
    EXPECT_EQ(mover->mDistanceAlongPath, 0.0f);
    EXPECT_NE(mover->GetPath(), nullptr);
    EXPECT_TRUE(mover->IsPathing());
}

// Without a walk animator the speed is 1 unit per second and the agent turns at 12.5 per second.
TEST_F(PathMoverTest, WithoutAWalkAnimatorTheSpeedIsOne) {
    Agent* agent = AddWalker("Bare", WalkerClass("bare.prop", {eModulePathTo}, nullptr), kStart);
    AddWalkAnimation("fast.anm", 3.0f);
    PathMover* mover = StartWalk(agent, Vector3{-2.0f, 0.0f, 3.0f});
    Frames(60);
    EXPECT_EQ(mover->mSpeed, 1.0f);
    EXPECT_NEAR(Position(agent).z, 1.0f + 59.0f * kStep, 2.0f * kStep);
}

// A faster forward animation walks faster: the speed is the animation's own.
TEST_F(PathMoverTest, TheForwardAnimationSetsTheSpeed) {
    AddWalkAnimation("fast.anm", 2.0f);
    Agent* agent =
        AddWalker("Runner", WalkerClass("runner.prop", {eModulePathTo, eModuleWalkAnimator}, "fast.anm"), kStart);
    PathMover* mover = StartWalk(agent, Vector3{-2.0f, 0.0f, 3.9f});
    Frames(30);
    EXPECT_NEAR(mover->mSpeed, 2.0f, 1e-5f);
    EXPECT_NEAR(mover->mDistanceAlongPath, 2.0f * 29.0f * kStep, 4.0f * kStep);
}

// The script rows: PathAgentTo gives the controller, PathAgentToAndWait sleeps until the walk ends,
// both give nothing without an agent or a path; AgentEnableMover makes a disabled mover.
TEST_F(PathMoverTest, ScriptRowsWalkAndWait) {
    Agent* agent = AddDefaultWalker();
    EXPECT_EQ(RunScriptChunkOne("return PathAgentTo('Nobody', {x=2, y=0, z=1})"), "nil");
    EXPECT_EQ(RunScriptChunkOne("return PathAgentTo('Walker', {x=-2, y=0, z=1})"), "nil");
    RunScriptChunk("ThreadStart(function() "
                   "  count = select('#', PathAgentToAndWait('Walker', {x=2, y=0, z=1})) "
                   "  arrived = AgentGetPos('Walker') "
                   "end)");
    Frame();
    EXPECT_EQ(RunScriptChunkOne("return count"), "nil") << "asleep while walking";
    int32_t frames = 0;
    while (RunScriptChunkOne("return count") == "nil" && frames < 1000) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(RunScriptChunkOne("return count"), "0");
    EXPECT_GT(frames, 300);
    EXPECT_NEAR(Position(agent).x, kTarget.x, 0.05f);

    EXPECT_EQ(RunScriptChunkOne("return PathAgentTo('Walker', {x=-2, y=0, z=3}) ~= nil"), "true");
    // A missing agent: a "ScriptError" line and nothing made.
    RunScriptChunk("AgentEnableMover('Nobody', false)");
    RunScriptChunk("AgentEnableMover('Walker', false)");
    Mover* mover = Mover::GetForAgent(agent, false);
    ASSERT_NE(mover, nullptr);
    EXPECT_TRUE(mover->mFlags & Mover::eDisabled);
    const Vector3 before = Position(agent);
    Frames(10);
    EXPECT_EQ(Position(agent).z, before.z) << "a disabled mover writes nothing";
    RunScriptChunk("AgentEnableMover('Walker', true)");
    Frames(10);
    EXPECT_NE(Position(agent).z, before.z);
}

// The agent's node dies mid-walk, its object data made in every order of the five modules: nothing
// touches freed memory (the sanitizers watch), and the frames after run clean.
TEST_F(PathMoverTest, TheNodeDiesMidWalkWhateverTheOrderOfItsData) {
    std::array<int32_t, 5> order{0, 1, 2, 3, 4};
    int32_t index = 0;
    do {
        const std::string name = "W" + std::to_string(index++);
        Agent* agent = AddWalker(name.c_str(), WalkerClass((name + ".prop").c_str(), {}, "walk.anm"), kStart);
        Node* node = agent->GetNode();
        for (int32_t which : order) {
            switch (which) {
            case 0:
                node->GetObjData<PathTo>(Symbol(), true)->SetAgent(agent);
                break;
            case 1:
                node->GetObjData<WalkAnimator>(Symbol(), true)->SetAgent(agent);
                break;
            case 2:
                (void)AnimationManager::GetForAgent(agent, true);
                break;
            case 3:
                Mover::GetForAgent(agent, true)->SetAgent(agent);
                break;
            default:
                (void)PathMover::GetForAgent(agent, true);
                break;
            }
        }
        PathMover* mover = PathMover::GetForAgent(agent, false);
        mover->SetAgent(agent);
        ASSERT_NE(mover->WalkTo(Vector3{-2.0f, 0.0f, 3.0f}), nullptr);
        Frames(3);
        mScene->DeleteAgent(agent);
        Frames(2);
    } while (std::next_permutation(order.begin(), order.end()) && index < 120);
    EXPECT_EQ(index, 120);
}

// A walking frame of the modules (movers, path movers, walk animators) allocates nothing.
TEST_F(PathMoverTest, AWalkingFrameAllocatesNothing) {
    Agent* agent = AddDefaultWalker();
    PathMover* mover = StartWalk(agent, kTarget);
    Frames(5);
    const uint64_t before = EngineHeap::GetAllocationCount();
    for (int32_t i = 0; i < 60; ++i) {
        Mover::UpdateAll(kStep);
        mover->Update();
        WalkAnimator::UpdateAll(kStep);
    }
    EXPECT_EQ(EngineHeap::GetAllocationCount(), before);
    EXPECT_NE(mover->GetPath(), nullptr);
}
