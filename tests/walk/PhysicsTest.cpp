// Physics moves on agents of the scene fixture, stepped by fixed frames of 1/60 s.
#include "scene/SceneTestFixture.h"

#include "core/Callbacks/CallbackList.h"
#include "core/Callbacks/FunctionImpl.h"
#include "scene/Node.h"
#include "walk/Physics.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// The done callbacks' calls, and what the test wants done inside them.
std::vector<std::string> gDone;
// Runs inside the done call, while the physics update or stop that raised it is still on the
// stack. Left null, as SetUp leaves it, a done call is only recorded.
std::function<void(const String&)> gOnDone;

// The name is recorded before the hook runs, so gDone holds the order in which the done calls
// began, even when a hook causes further ones.
void RecordDone(const String& name) {
    gDone.push_back(name.c_str());
    if (gOnDone)
        gOnDone(name);
}

class PhysicsTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        gDone.clear();
        gOnDone = nullptr;
        // The callback list is shared by the whole program. Emptying it before adding keeps each
        // done call from being recorded twice.
        Physics::GetDoneCallbacks().Clear();
        Physics::GetDoneCallbacks().Add(new FunctionImpl(&RecordDone));
        mScene = MakeOpenScene("physics.scene");
        mClass = MakeClassSet("thing_class.prop", {eModuleSelectable});
        // The tests count on these places: the ball at the origin, the crate at x 5.
        mBall = AddThing("Ball", Vector3{0.0f, 0.0f, 0.0f});
        mCrate = AddThing("Crate", Vector3{5.0f, 0.0f, 0.0f});
    }

    // The hook goes first and the moves are stopped untold, so no test action can run while the
    // scene is being taken down.
    void TearDown() override {
        gOnDone = nullptr;
        Physics::StopAllMovingAgents(false);
        Physics::GetDoneCallbacks().Clear();
        SceneTest::TearDown();
    }

    Agent* AddThing(const char* name, const Vector3& at) {
        Agent* agent = AddAgent(mScene, name, mClass);
        Agent::ProcessPendingAgents();
        EXPECT_NE(agent, nullptr);
        // The transform is a plain field, so the write has to be followed by Invalidate for the
        // node to take notice of it.
        agent->GetNode()->mLocalXform.mTrans = at;
        agent->GetNode()->Invalidate();
        return agent;
    }

    // Returns a copy, so a position taken before a frame can be compared with the one after it.
    static Vector3 At(Agent* agent) { return agent->GetNode()->mLocalXform.mTrans; }

    // Frames until the agent stops moving (at most `limit`); the number of frames run.
    static int RunUntilStopped(Agent* agent, int limit) {
        // A null state is how a finished move shows itself. A result equal to the limit can also
        // mean that the move is still running.
        int frames = 0;
        while (Physics::GetState(agent) && frames < limit) {
            Frame();
            ++frames;
        }
        return frames;
    }

    Scene* mScene = nullptr;
    Handle<PropertySet> mClass;
    Agent* mBall = nullptr;
    Agent* mCrate = nullptr;
};

TEST_F(PhysicsTest, AGravityArcLiftsBy4Point9TimesTheTimeAndLandsOnTheTarget) {
    ASSERT_TRUE(Physics::MoveAgentToByTime(mBall, Vector3{2.0f, 0.0f, 0.0f}, true, true, 1.0f));
    // To be back at its starting height after T seconds under a gravity of 9.8, the ball must
    // leave at 9.8 × T / 2, which is 4.9 for one second.
    EXPECT_FLOAT_EQ(Physics::GetState(mBall)->mVelocity.y, 4.9f);
    RunUntilStopped(mBall, 120);
    EXPECT_EQ(Physics::GetMovingAgentCount(), 0);
    EXPECT_EQ(gDone, (std::vector<std::string>{"Ball"}));
    // The last step is clamped to the end time: the node lands on the target, not a frame short.
    EXPECT_NEAR(At(mBall).x, 2.0f, 1e-4f);
    EXPECT_NEAR(At(mBall).y, 0.0f, 1e-4f);
}

// Frames that do not divide the time: the step that passes the end is cut at it, in each mode of
// a timed move (straight, through a point and a free move).
TEST_F(PhysicsTest, ATimedMoveEndsAtItsTimeWhateverTheFrames) {
    ASSERT_TRUE(Physics::MoveAgentToByTime(mBall, Vector3{1.0f, 0.0f, 2.0f}, true, false, 0.51f));
    ASSERT_TRUE(Physics::MoveAgent(mCrate, Vector3{1.0f, 0.0f, 0.0f}, Vector3(), true, Physics::eStopAtTime, 0.255f,
                                   false, 0.5f));
    int frames = 0;
    while (Physics::GetMovingAgentCount() > 0 && frames < 60) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(frames, 31); // 0.51 s of 1/60 s frames, the last one cut short
    EXPECT_NEAR(At(mBall).x, 1.0f, 1e-4f);
    EXPECT_NEAR(At(mBall).z, 2.0f, 1e-4f);
    // At 1 unit per second the crate covers 0.255. A sixteenth step left uncut would carry it
    // 16/60 = 0.267, far outside the tolerance.
    EXPECT_NEAR(At(mCrate).x, 5.0f + 0.255f, 1e-4f);
    // 0.255 s is 15.3 frames and 0.51 s is 30.6, so the crate ends in frame 16 and the ball in
    // frame 31, although the ball was started first.
    EXPECT_EQ(gDone, (std::vector<std::string>{"Crate", "Ball"}));
}

TEST_F(PhysicsTest, TheArcReachesItsApexHalfWay) {
    ASSERT_TRUE(Physics::MoveAgentToByTime(mBall, Vector3{0.0f, 0.0f, 3.0f}, true, true, 2.0f));
    float peak = -1.0f;
    for (int i = 0; i < 130 && Physics::GetState(mBall); ++i) {
        Frame();
        peak = std::fmax(peak, At(mBall).y);
    }
    // Over T = 2 s the ball leaves at 9.8 and is highest after 1 s, at 9.8 - 4.9 = 4.9, which is
    // T² × 1.225. A sample one whole frame off the apex would be lower by 4.9 / 60² = 0.0014,
    // still within the tolerance.
    EXPECT_NEAR(peak, 4.0f * 1.225f, 2e-3f);
}

TEST_F(PhysicsTest, ADroppedBallBouncesLowerUntilTheRestitutionBecomesOne) {
    mBall->GetNode()->mLocalXform.mTrans = Vector3{0.0f, 2.0f, 0.0f};
    ASSERT_TRUE(
        Physics::MoveAgent(mBall, Vector3(), Vector3{0.0f, -9.8f, 0.0f}, true, Physics::eStopAtTime, 3.0f, true, 0.5f));
    std::vector<float> peaks;
    float lowest = 0.0f;
    float previous = 2.0f;
    bool rising = false;
    bool sawRestitutionOne = false;
    // The first fall takes about 0.64 s. If every bounce halved the speed, the flights would
    // shrink to nothing by about 1.92 s, so the 3 s of the move leave room for the restitution to
    // change. The 240 frames are 4 s, enough for the move to end by itself.
    for (int i = 0; i < 240 && Physics::GetState(mBall); ++i) {
        Frame();
        // The state is fetched anew after each frame, because the frame may have ended the move
        // and taken the state with it.
        if (Physics::State* state = Physics::GetState(mBall))
            sawRestitutionOne = sawRestitutionOne || state->mRestitution == 1.0f;
        const float y = At(mBall).y;
        lowest = std::fmin(lowest, y);
        // A peak is the last sample before the height drops again. The test needs the direction of
        // the frame before, so it must come ahead of the update of rising and previous.
        if (rising && y < previous)
            peaks.push_back(previous);
        rising = y > previous;
        previous = y;
    }
    EXPECT_EQ(Physics::GetState(mBall), nullptr);
    EXPECT_TRUE(sawRestitutionOne);
    EXPECT_GT(lowest, -0.05f);
    ASSERT_GE(peaks.size(), 3u);
    EXPECT_NEAR(peaks[0], 0.5f, 0.02f); // a quarter of the height after a bounce at 0.5
    EXPECT_LT(peaks[1], peaks[0]);
    EXPECT_EQ(gDone, (std::vector<std::string>{"Ball"}));
}

// Stop mode 1 ends in the first update that moves the agent by at most 0.01: a ball let go from
// rest has moved 0.5 × 9.8 / 60² after one frame.
TEST_F(PhysicsTest, AMoveToRestEndsAtTheFirstFrameOfLittleMovement) {
    mBall->GetNode()->mLocalXform.mTrans = Vector3{0.0f, 2.0f, 0.0f};
    ASSERT_TRUE(
        Physics::MoveAgent(mBall, Vector3(), Vector3{0.0f, -9.8f, 0.0f}, true, Physics::eStopAtRest, 0.0f, true, 0.5f));
    Frame();
    EXPECT_EQ(Physics::GetState(mBall), nullptr);
    EXPECT_EQ(gDone, (std::vector<std::string>{"Ball"}));
    // Starting at 3 units per second downward, the ball moves 3/60 = 0.05 in the first frame,
    // above the limit of 0.01, so the same stop mode keeps this move going.
    ASSERT_TRUE(Physics::MoveAgent(mBall, Vector3{0.0f, -3.0f, 0.0f}, Vector3{0.0f, -9.8f, 0.0f}, true,
                                   Physics::eStopAtRest, 0.0f, true, 0.5f));
    Frame();
    EXPECT_NE(Physics::GetState(mBall), nullptr);
}

// Without vertical acceleration the single crossing is -start.y / v.y; after it the upward line
// never crosses again.
TEST_F(PhysicsTest, WithoutVerticalAccelerationTheBallBouncesOnceAndStaysFinite) {
    mBall->GetNode()->mLocalXform.mTrans = Vector3{0.0f, 1.0f, 0.0f};
    ASSERT_TRUE(
        Physics::MoveAgent(mBall, Vector3{0.0f, -1.0f, 0.0f}, Vector3(), true, Physics::eStopAtTime, 3.0f, true, 1.0f));
    EXPECT_NEAR(Physics::GetState(mBall)->mTimeToImpact, 1.0f, 1e-6f);
    for (int i = 0; i < 90; ++i)
        Frame();
    const Vector3 at = At(mBall);
    EXPECT_TRUE(std::isfinite(at.y));
    // 90 frames are 1.5 s: one second down from 1 to 0, then half a second up at the same speed,
    // since a restitution of 1 keeps it.
    EXPECT_NEAR(at.y, 0.5f, 0.02f);
    // Half of the 3 s is still to run, so the state exists here; only its bouncing is over.
    EXPECT_FALSE(Physics::GetState(mBall)->mbBounces);
}

TEST_F(PhysicsTest, RefusedTimesSpeedsAndVectorsCancelTheOldMove) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Vector3 target{1.0f, 0.0f, 0.0f};
    const std::function<bool()> refused[] = {
        [&] { return Physics::MoveAgentToByTime(mBall, target, true, false, 0.0f); },
        [&] { return Physics::MoveAgentToByTime(mBall, target, true, false, -1.0f); },
        [&] { return Physics::MoveAgentToByTime(mBall, target, true, false, nan); },
        [&] {
            return Physics::MoveAgentToByTime(mBall, Vector3{nan, 0.0f, 0.0f}, true, false, 1.0f);
        },
        [&] { return Physics::MoveAgentToBySpeed(mBall, target, true, false, 0.0f); },
        [&] { return Physics::MoveAgentThroughBySpeed(mBall, target, true, false, 1, inf, false, 0.5f); },
        [&] { return Physics::MoveAgentThroughByTime(mBall, target, true, true, 1, 1.0f, true, nan); },
        [&] {
            // A time of 0 is accepted with this stop mode in the test of a move to rest, so it is
            // the infinite velocity that is refused here.
            return Physics::MoveAgent(mBall, Vector3{0.0f, inf, 0.0f}, Vector3(), true, 1, 0.0f, false, 0.5f);
        },
        [&] {
            // The velocity is an ordinary one; what is refused is stop mode 0 together with a time
            // of 0.
            return Physics::MoveAgent(mBall, Vector3{1.0f, 0.0f, 0.0f}, Vector3(), true, 0, 0.0f, false, 0.5f);
        },
    };
    int index = 0;
    for (const std::function<bool()>& start : refused) {
        // Each case needs a valid move running first, otherwise the empty list below would not
        // show that the refused call cancelled it.
        ASSERT_TRUE(Physics::MoveAgentToByTime(mBall, Vector3{3.0f, 0.0f, 0.0f}, true, false, 1.0f));
        // Cleared for each case, so the line found below was written by this very call.
        EngineLog::Lines().clear();
        EXPECT_FALSE(start()) << "case " << index;
        EXPECT_EQ(Physics::GetState(mBall), nullptr) << "case " << index;
        EXPECT_EQ(Physics::GetMovingAgentCount(), 0) << "case " << index;
        EXPECT_TRUE(EngineLog::HasLine("physics move of \"Ball\"")) << "case " << index;
        ++index;
    }
    EXPECT_TRUE(gDone.empty());
}

// The two ways to start differ for a target at the agent's own position: by time the running move
// is lost, by speed it goes on. One cannot replace the other without changing that.
TEST_F(PhysicsTest, ATargetAtThePositionStopsTheOldMoveAndStartsNone) {
    ASSERT_TRUE(Physics::MoveAgentToByTime(mBall, Vector3{3.0f, 0.0f, 0.0f}, true, false, 1.0f));
    EXPECT_FALSE(Physics::MoveAgentToByTime(mBall, At(mBall), true, false, 1.0f));
    EXPECT_EQ(Physics::GetMovingAgentCount(), 0);
    // By speed, a zero distance does nothing at all.
    ASSERT_TRUE(Physics::MoveAgentToByTime(mBall, Vector3{3.0f, 0.0f, 0.0f}, true, false, 1.0f));
    EXPECT_FALSE(Physics::MoveAgentToBySpeed(mBall, At(mBall), true, false, 2.0f));
    EXPECT_EQ(Physics::GetMovingAgentCount(), 1);
    EXPECT_TRUE(gDone.empty());
}

TEST_F(PhysicsTest, AFrozenSceneHoldsATimedMoveAndEndsAMoveToRest) {
    ASSERT_TRUE(Physics::MoveAgentToByTime(mBall, Vector3{3.0f, 0.0f, 0.0f}, true, false, 1.0f));
    ASSERT_TRUE(Physics::MoveAgentThroughByTime(mCrate, Vector3{8.0f, 0.0f, 0.0f}, true, false, Physics::eStopAtRest,
                                                1.0f, false, 0.5f));
    // The crate moves 3/60 = 0.05 in this frame, too much to count as rest, so it is the frozen
    // scene that ends its move below.
    Frame();
    const Vector3 ball = At(mBall);
    mScene->SetTimeScale(0.0f);
    Frame();
    Frame();
    EXPECT_EQ(At(mBall).x, ball.x);
    EXPECT_NE(Physics::GetState(mBall), nullptr);
    EXPECT_EQ(Physics::GetState(mCrate), nullptr);
    EXPECT_EQ(gDone, (std::vector<std::string>{"Crate"}));
}

TEST_F(PhysicsTest, ARestartReplacesTheStateSilentlyAndOthersStayListed) {
    ASSERT_TRUE(Physics::MoveAgentToByTime(mBall, Vector3{3.0f, 0.0f, 0.0f}, true, false, 1.0f));
    ASSERT_TRUE(Physics::MoveAgentToByTime(mCrate, Vector3{8.0f, 0.0f, 0.0f}, true, false, 1.0f));
    // The serial is compared and not the address, since a new state may be allocated where the old
    // one was.
    const uint64_t first = Physics::GetState(mBall)->GetSerial();
    ASSERT_TRUE(Physics::MoveAgentToBySpeed(mBall, Vector3{0.0f, 0.0f, 4.0f}, true, false, 2.0f));
    ASSERT_NE(Physics::GetState(mBall), nullptr);
    EXPECT_NE(Physics::GetState(mBall)->GetSerial(), first) << "a new state, not the old one changed";
    // 4 units at 2 units per second take 2 s.
    EXPECT_FLOAT_EQ(Physics::GetState(mBall)->mDuration, 2.0f);
    EXPECT_EQ(Physics::GetMovingAgentCount(), 2);
    EXPECT_TRUE(gDone.empty());
}

TEST_F(PhysicsTest, StopAllTellsEveryMovingAgentFromTheLastToTheFirst) {
    ASSERT_TRUE(Physics::MoveAgentToByTime(mBall, Vector3{3.0f, 0.0f, 0.0f}, true, false, 1.0f));
    ASSERT_TRUE(Physics::MoveAgentToByTime(mCrate, Vector3{8.0f, 0.0f, 0.0f}, true, false, 1.0f));
    Physics::StopAllMovingAgents(true);
    EXPECT_EQ(gDone, (std::vector<std::string>{"Crate", "Ball"}));
    EXPECT_EQ(Physics::GetMovingAgentCount(), 0);
    Physics::StopMovingAgent(mBall, true); // not moving: nothing
    EXPECT_EQ(gDone.size(), 2u);
}

TEST_F(PhysicsTest, ClosingEveryScenesStopsTheMovesSilently) {
    ASSERT_TRUE(Physics::MoveAgentToByTime(mBall, Vector3{3.0f, 0.0f, 0.0f}, true, false, 1.0f));
    // The agents belong to the scene, so from here on only the count and the record are read, not
    // mBall.
    RemoveAllScenes();
    EXPECT_EQ(Physics::GetMovingAgentCount(), 0);
    EXPECT_TRUE(gDone.empty());
}

TEST_F(PhysicsTest, ThePositionOfAnAgentThatDoesNotMoveIsZeroWithALine) {
    EngineLog::Lines().clear();
    const Vector3 at = Physics::GetMovingAgentPos(mBall);
    EXPECT_EQ(at.x, 0.0f);
    EXPECT_EQ(at.y, 0.0f);
    EXPECT_EQ(at.z, 0.0f);
    EXPECT_TRUE(EngineLog::HasLine("does not move"));
    // With the third argument false the move runs in its state alone: one frame brings it to 3/60
    // = 0.05, while the node stays where it was.
    ASSERT_TRUE(Physics::MoveAgentToByTime(mBall, Vector3{3.0f, 0.0f, 0.0f}, false, false, 1.0f));
    Frame();
    EXPECT_GT(Physics::GetMovingAgentPos(mBall).x, 0.0f);
    EXPECT_EQ(At(mBall).x, 0.0f); // not applied to the node
}

// Done callbacks that restart the move, stop it or stop everything, from inside the state's own
// update: nothing is deleted under the running update (ASan watches).
TEST_F(PhysicsTest, DoneCallbacksMayRestartOrStopMoves) {
    struct Case {
        const char* mName;
        std::function<void(const String&)> mAction;
        int mMovingAfter;
    };
    Agent* ball = mBall;
    const Case cases[] = {
        {"restart",
         [ball](const String&) {
             Physics::MoveAgentToByTime(ball, Vector3{0.0f, 0.0f, 9.0f}, true, false, 1.0f);
         },
         1},
        {"stop", [ball](const String&) { Physics::StopMovingAgent(ball, false); }, 0},
        {"stop all", [](const String&) { Physics::StopAllMovingAgents(false); }, 0},
        {"stop all told",
         [](const String&) {
             // With the hook cleared first, a done call raised by the stop below is only recorded
             // and does not come back in here.
             gOnDone = nullptr;
             Physics::StopAllMovingAgents(true);
         },
         0},
    };
    for (const Case& each : cases) {
        gDone.clear();
        // The move before ended at the target or went on from there. Without the reset, the next
        // case could start on its own target, and such a start returns false.
        mBall->GetNode()->mLocalXform.mTrans = Vector3();
        // 0.05 s is three frames, so the move ends within the five run below, while the one-second
        // move of the restart case is still going after them.
        ASSERT_TRUE(Physics::MoveAgentToByTime(mBall, Vector3{1.0f, 0.0f, 0.0f}, true, false, 0.05f));
        gOnDone = each.mAction;
        for (int i = 0; i < 5; ++i)
            Frame();
        gOnDone = nullptr;
        EXPECT_EQ(Physics::GetMovingAgentCount(), each.mMovingAfter) << each.mName;
        EXPECT_FALSE(gDone.empty()) << each.mName;
        // The restart case leaves a move running; it is stopped untold so that the next case
        // starts from an empty list.
        Physics::StopAllMovingAgents(false);
    }
}

TEST_F(PhysicsTest, ADestroyedAgentLeavesTheList) {
    ASSERT_TRUE(Physics::MoveAgentToByTime(mBall, Vector3{3.0f, 0.0f, 0.0f}, true, false, 1.0f));
    ASSERT_TRUE(Physics::MoveAgentToByTime(mCrate, Vector3{8.0f, 0.0f, 0.0f}, true, false, 1.0f));
    mBall->GetNode()->DeleteAllObjData();
    EXPECT_EQ(Physics::GetMovingAgentCount(), 1);
    // The crate was second in the list and moves up to index 0, so an index is not a lasting name
    // for an agent.
    EXPECT_EQ(Physics::GetMovingAgent(0), mCrate);
    // A frame after the removal shows that the update copes with the shortened list. The crate has
    // 59 frames to go, so no done call is due.
    Frame();
    EXPECT_TRUE(gDone.empty());
}

} // namespace
