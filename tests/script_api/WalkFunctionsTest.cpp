// The path-agent and walk-box rows that need the engine's side: where the cursor's ray meets the
// floor (against a double-precision reference), the waiting rows waking after the arrival, walk
// boxes handed back by value, and use positions from path-agent data. The rest are case tables
// (cases/pathagents.lua, cases/walkboxes.lua) over the same world.
#include "script_api/ScriptApiSweep.h"

#include "core/Symbol.h"
#include "core/Vector3.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "walk/PathMover.h"
#include "walk/PathTo.h"
#include "walk/WalkBoxes.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace walk_functions_test {

class WalkRows : public ScriptApiSweepTest {
protected:
    // Runs the chunk, which returns a vector; its components.
    static Vector3 RunVector(const std::string& call) {
        const std::string text = RunOne("local p = " + call +
                                        " if not p then return 'nil' end "
                                        "return string.format('%.7f %.7f %.7f', p.x, p.y, p.z)");
        Vector3 v{NAN, NAN, NAN};
        if (std::sscanf(text.c_str(), "%f %f %f", &v.x, &v.y, &v.z) != 3)
            ADD_FAILURE() << call << " gave " << text;
        return v;
    }

    static void ExpectNear(const Vector3& v, double x, double y, double z, double tolerance, const char* what) {
        EXPECT_NEAR(v.x, x, tolerance) << what;
        EXPECT_NEAR(v.y, y, tolerance) << what;
        EXPECT_NEAR(v.z, z, tolerance) << what;
    }

    static Agent* Box() { return Find("Box"); }
};

// Cam at (0.6, 2, -1) turned 45 degrees about x, cursor 0 on the window's centre pixel: the line of
// sight lies in the plane x = 0.6 at 45 degrees and meets y = 0 at (0.6, 0, 1), a point inside
// triangle 1 of the floor (the walk boxes meet the line, whichever way it is followed).
TEST_F(WalkRows, TheClickPositionIsWhereTheCursorsRayMeetsTheFloor) {
    Camera* camera = Find("Box")->GetScene()->GetCamera();
    ASSERT_NE(camera, nullptr);
    camera->SetFieldOfView(60.0f);
    Run("AgentSetPos('Cam', {x = 0.6, y = 2, z = -1}) AgentSetRot('Cam', {x = 45, y = 0, z = 0})");
    Cursor::GetCursor(0)->SetDevicePos(512, 384);
    const double pitch = 45.0 * 3.14159265358979323846 / 180.0;
    const double t = 2.0 / std::sin(pitch);
    const double x = 0.6, y = 2.0 - t * std::sin(pitch), z = -1.0 + t * std::cos(pitch);
    const char* const calls[] = {"WalkBoxesGetClickPos()", "WalkBoxesGetClickPos(qvSweepWorld.floor)",
                                 "WalkBoxesGetClickPos(nil, 'room')"};
    for (const char* call : calls)
        ExpectNear(RunVector(call), x, y, z, 1e-4, call);

    // A closed triangle under the cursor is left out: (0.7, 0, 0.7) inside triangle 1 gives way to
    // the nearest point of the open triangles, (0.5, 0, 0.5) on triangle 0's long edge.
    Run("AgentSetPos('Cam', {x = 0.7, y = 2, z = -1.3})");
    ExpectNear(RunVector("WalkBoxesGetClickPos()"), 0.7, 0, 0.7, 1e-4, "open");
    Run("WalkBoxesDisableTri(qvSweepWorld.floor, 1)");
    ExpectNear(RunVector("WalkBoxesGetClickPos()"), 0.5, 0, 0.5, 1e-4, "triangle 1 closed");
    Run("WalkBoxesEnableAll(qvSweepWorld.floor)");

    // Off the centre the ray still lands under the cursor: the pixel where a floor point shows
    // (to within the pixel's own width).
    Run("AgentSetPos('Cam', {x = 1, y = 3, z = -2}) AgentSetRot('Cam', {x = 40, y = 10, z = 0})");
    ASSERT_EQ(camera->GetAgent(), Find("Cam"));
    const Vector3 floorPoint{1.5f, 0.0f, 0.4f};
    const Vector3 screen = camera->WorldToScreen(floorPoint);
    Cursor::GetCursor(0)->SetDevicePos(int64_t(std::lround(screen.x * 1024.0f)),
                                       int64_t(std::lround(screen.y * 768.0f)));
    ExpectNear(RunVector("WalkBoxesGetClickPos()"), floorPoint.x, floorPoint.y, floorPoint.z, 0.01, "off centre");
}

// The walk ends in a frame's path-mover step; the waiting thread wakes in the next script step,
// which comes later in the same frame.
TEST_F(WalkRows, TheWaitingRowsWakeInTheStepAfterTheArrival) {
    struct Case {
        const char* mpName;
        const char* mpStart;
    };
    const Case cases[] = {
        {"PathAgentToAndWait", "ThreadStart(function() PathAgentToAndWait('Box', {x = 0.5, y = 0, z = 1.5}) "
                               "qvWoke = true end)"},
        {"PathAgentWait", "PathAgentTo('Box', {x = 0.5, y = 0, z = 1.5}) "
                          "ThreadStart(function() PathAgentWait('Box') qvWoke = true end)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Run("PathAgentStop('Box') AgentSetPos('Box', {x = 0.5, y = 0, z = 0.5}) qvWoke = false");
        Run(c.mpStart);
        PathMover* mover = PathMover::GetForAgent(Box(), false);
        ASSERT_NE(mover, nullptr);
        ASSERT_NE(mover->GetPath(), nullptr);
        int32_t arrival = -1;
        int32_t woke = -1;
        for (int32_t frame = 1; frame <= 200 && woke < 0; ++frame) {
            Frame();
            if (arrival < 0 && !mover->GetPath())
                arrival = frame;
            if (RunOne("return tostring(qvWoke)") == "true")
                woke = frame;
        }
        ASSERT_GT(arrival, 30) << "a walk of one unit at one unit per second";
        EXPECT_EQ(woke, arrival);
        Frame();
        const Vector3 at = Box()->GetNode()->GetGlobalTransform().mTrans;
        EXPECT_NEAR(at.x, 0.5f, 1e-3f);
        EXPECT_NEAR(at.z, 1.5f, 1e-3f);
    }
}

// The walk boxes go back by value: the scene's handle, or nil once the scene has none.
TEST_F(WalkRows, AnEmptyWalkBoxesHandleIsNil) {
    EXPECT_EQ(RunOne("return PathAgentGetWalkBoxes('Box') == qvSweepWorld.floor"), "true");
    Box()->GetScene()->SetWalkBoxes(Handle<WalkBoxes>());
    EXPECT_EQ(
        RunOne("return select('#', PathAgentGetWalkBoxes('Box')) .. ' ' .. tostring(PathAgentGetWalkBoxes('Box'))"),
        "1 nil");
}

// Both walk radii along the target's use direction, turned with it; (0, 0, 1) without path-agent
// data; a zero use direction leaves the target's own position.
TEST_F(WalkRows, TheUsePositionLiesBothRadiiAlongTheTargetsUseDirection) {
    auto give = [](Agent* agent, float radius, const Vector3& useDir) {
        PathTo* data = agent->GetNode()->AddObjData<PathTo>(new PathTo(), Symbol());
        ASSERT_NE(data, nullptr);
        data->mRadius = radius;
        data->mUseDir = useDir;
    };
    Run("AgentSetPos('Cam', {x = 0, y = 2, z = -4}) AgentSetRot('Cam', {x = 0, y = 90, z = 0})");
    ExpectNear(RunVector("PathAgentGetUsePosition('Box', 'Cam')"), 0, 2, -4, 1e-6, "no radii");
    give(Box(), 0.5f, Vector3{0.0f, 0.0f, 0.0f});
    // Cam turned 90 degrees about y: its forward (0, 0, 1) is (1, 0, 0) in the world.
    ExpectNear(RunVector("PathAgentGetUsePosition('Box', 'Cam')"), 0.5, 2, -4, 1e-5, "the agent's radius");
    give(Find("Cam"), 0.25f, Vector3{0.0f, 0.0f, -3.0f});
    ExpectNear(RunVector("PathAgentGetUsePosition('Box', 'Cam')"), -0.75, 2, -4, 1e-5, "both radii, normalised");
    PathTo::GetForAgent(Find("Cam"))->mUseDir = Vector3();
    ExpectNear(RunVector("PathAgentGetUsePosition('Box', 'Cam')"), 0, 2, -4, 1e-6, "no use direction");
}

// With path-agent data: pathing switched off refuses the walk (nil, the agent stays), and the walk
// it drops first still counts what was walked; a stop counts it as well.
TEST_F(WalkRows, AWalkRefusedOrStoppedCountsWhatWasWalked) {
    Agent* box = Box();
    ASSERT_NE(box->GetNode()->AddObjData<PathTo>(new PathTo(), Symbol()), nullptr);
    PropertySet* props = box->GetProps();
    ASSERT_NE(props, nullptr);
    auto traveled = [props] {
        float value = -1.0f;
        props->GetKeyValue(PathTo::DistanceTraveledKey(), value);
        return value;
    };
    Run("AgentSetPos('Box', {x = 0.5, y = 0, z = 0.5})");
    ASSERT_EQ(RunOne("return PathAgentTo('Box', {x = 0.5, y = 0, z = 1.5}) ~= nil"), "true");
    for (int32_t i = 0; i < 30; ++i)
        Frame();
    PathMover* mover = PathMover::GetForAgent(box, false);
    ASSERT_NE(mover, nullptr);
    const float walked = mover->mDistanceAlongPath;
    EXPECT_GT(walked, 0.3f);
    props->SetKeyValue(PathTo::EnablePathingKey(), false);
    EXPECT_EQ(RunOne("return tostring(PathAgentTo('Box', {x = 1.5, y = 0, z = 1.5}))"), "nil");
    EXPECT_NEAR(traveled(), walked, 1e-5f);
    Frame();
    const Vector3 stopped = box->GetNode()->GetGlobalTransform().mTrans;
    for (int32_t i = 0; i < 10; ++i)
        Frame();
    const Vector3 later = box->GetNode()->GetGlobalTransform().mTrans;
    EXPECT_EQ(later.x, stopped.x);
    EXPECT_EQ(later.z, stopped.z);

    props->SetKeyValue(PathTo::EnablePathingKey(), true);
    ASSERT_EQ(RunOne("return PathAgentTo('Box', {x = 1.5, y = 0, z = 1.5}) ~= nil"), "true");
    for (int32_t i = 0; i < 20; ++i)
        Frame();
    const float more = mover->mDistanceAlongPath;
    EXPECT_GT(more, 0.1f);
    Run("PathAgentStop('Box')");
    EXPECT_NEAR(traveled(), walked + more, 1e-5f);
    EXPECT_EQ(RunOne("return tostring(PathAgentIsPathing('Box'))"), "false");
}

} // namespace walk_functions_test
