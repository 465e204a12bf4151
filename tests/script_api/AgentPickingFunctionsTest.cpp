// The agent picking rows over the sweep's world: the view camera "Cam" at (0, 2, -4) facing +z,
// the selectable unit box "Chest" at (0, 1, 3), the navigation camera "Eye" at the origin. Screen
// positions against a double-precision reference, round trips, box containment for aligned and
// turned boxes, picks through points and cursor 0, occlusion and moves to screen positions.
#include "script_api/ScriptApiSweep.h"

#include "common/ConsoleCapture.h"
#include "core/BoundingBox.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/Selectable.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace agent_picking_functions_test {

struct V {
    double x, y, z;
};
constexpr double kPi = 3.14159265358979323846;
constexpr double kWidth = 1024.0, kHeight = 768.0;

// A camera at `eye` with no turn and the given field of view (degrees, for a 4:3 frame).
V Project(const V& p, const V& eye, double hfov) {
    const double focal = kHeight / 2.0 / std::tan(hfov / (4.0 / 3.0) * kPi / 360.0);
    const V c{p.x - eye.x, p.y - eye.y, p.z - eye.z};
    return {0.5 - focal * c.x / (kWidth * c.z), 0.5 - focal * c.y / (kHeight * c.z), c.z};
}

class AgentPickingFunctionsTest : public ScriptApiSweepTest {
protected:
    void SetUp() override {
        ScriptApiSweepTest::SetUp();
        Run("CameraSetFOV('Cam', 60)");
    }
    static std::vector<double> Numbers(const std::string& code) {
        const std::string text = RunOne("local v = " + code +
                                        " if type(v) ~= 'table' then return tostring(v) end "
                                        "return string.format('%.9g %.9g %.9g', v.x, v.y, v.z)");
        std::vector<double> numbers;
        std::istringstream in(text);
        for (double d; in >> d;)
            numbers.push_back(d);
        return numbers;
    }
    static void ExpectNear(const std::string& code, const V& expected, double tolerance) {
        const std::vector<double> got = Numbers(code);
        ASSERT_EQ(got.size(), 3u) << code;
        EXPECT_NEAR(got[0], expected.x, tolerance) << code;
        EXPECT_NEAR(got[1], expected.y, tolerance) << code;
        EXPECT_NEAR(got[2], expected.z, tolerance) << code;
    }
    static std::string Vec(const V& v) {
        std::ostringstream out;
        out.precision(9);
        out << "{x = " << v.x << ", y = " << v.y << ", z = " << v.z << "}";
        return out.str();
    }
    // A selectable agent with its own box.
    void AddBox(const char* name, const V& position, const BoundingBox& box, double yaw = 0.0) {
        Run(std::string("AgentCreate('") + name + "', 'pick.prop', " + Vec(position) +
            ", {x = 0, y = 0, z = 0}, 'room') "
            "AgentSetRot('" +
            name + "', {x = 0, y = " + std::to_string(yaw) + ", z = 0})");
        Agent* agent = Find(name);
        ASSERT_NE(agent, nullptr) << name;
        Selectable* selectable = agent->GetNode()->GetObjData<Selectable>(Symbol(), false);
        ASSERT_NE(selectable, nullptr) << name;
        selectable->SetExtentsMin(box.mMin);
        selectable->SetExtentsMax(box.mMax);
    }
};

TEST_F(AgentPickingFunctionsTest, LogicalScreenPositionsMatchTheReferenceAndRoundTrip) {
    const V cam{0, 2, -4};
    const V places[] = {{0, 1, 3}, {1.5, -0.5, 6}, {-3, 4, 20}, {0.2, 2, -3.5}};
    for (const V& place : places) {
        Run("AgentSetWorldPos('Chest', " + Vec(place) + ")");
        const V screen = Project(place, cam, 60);
        ExpectNear("AgentGetLogicalScreenPos('Chest')", screen, 2e-6 * std::fabs(screen.z));
        ExpectNear("AgentGetScreenPos('Chest')", screen, 2e-6 * std::fabs(screen.z));
        ExpectNear("CameraGetWorldPosFromLogicalScreenPos(AgentGetCamera('Chest'), AgentGetLogicalScreenPos('Chest'), "
                   "AgentGetLogicalScreenPos('Chest').z)",
                   place, 1e-4);
        // Through the other camera, named as the second argument.
        ExpectNear("AgentGetLogicalScreenPos('Chest', 'Eye')", Project(place, {0, 0, 0}, 60), 1e-4);
    }
    ExpectNear("AgentGetLogicalScreenPos('Chest', 'Box')", {0, 0, 0}, 0.0); // Box carries no camera
    EXPECT_EQ(RunOne("return tostring(AgentGetLogicalScreenPos('Nobody'))"), "nil");
}

TEST_F(AgentPickingFunctionsTest, ContainingJudgesEveryCornerOfTurnedBoxes) {
    const BoundingBox outer{{-1, 0, -0.5}, {1, 1, 0.5}};
    const BoundingBox inner{{-0.6, 0.2, -0.2}, {0.6, 0.8, 0.2}};
    struct Case {
        double mOuterYaw, mInnerYaw;
        bool mbContained;
    };
    // At 45 degrees the inner box's min and max corners stay inside while two others leave.
    const Case cases[] = {{0, 0, true},   {0, 90, false},  {90, 90, true},
                          {0, 45, false}, {0, -45, false}, {90, 0, false}};
    int32_t made = 0;
    for (const Case& c : cases) {
        const std::string outerName = "Outer" + std::to_string(made), innerName = "Inner" + std::to_string(made++);
        AddBox(outerName.c_str(), {5, 0, 5}, outer, c.mOuterYaw);
        AddBox(innerName.c_str(), {5, 0, 5}, inner, c.mInnerYaw);
        EXPECT_EQ(RunOne("return tostring(AgentContaining('" + outerName + "', '" + innerName + "'))"),
                  c.mbContained ? "true" : "false")
            << "outer turned " << c.mOuterYaw << ", inner " << c.mInnerYaw;
        EXPECT_EQ(RunOne("return tostring(AgentCollide('" + outerName + "', '" + innerName + "'))"), "true");
        Run("AgentSetPos('" + outerName + "', {x = 90, y = 0, z = 0}) AgentSetPos('" + innerName +
            "', {x = -90, y = 0, z = 0})");
    }
    AddBox("Far", {50, 0, 5}, inner);
    EXPECT_EQ(RunOne("return tostring(AgentCollide('Chest', 'Far'))"), "false");
    EXPECT_EQ(RunOne("return tostring(AgentContaining('Box', 'Far'))"), "false") << "Box has no selection box";
}

TEST_F(AgentPickingFunctionsTest, PicksThroughPointsAndTheCursor) {
    // Chest's box spans y 1..2, z 2.5..3.5; its centre (0, 1.5, 3) as Cam sees it.
    const V centre = Project({0, 1.5, 3}, {0, 2, -4}, 60);
    const std::string at = "{x = " + std::to_string(centre.x) + ", y = " + std::to_string(centre.y) + "}";
    EXPECT_EQ(RunOne("return AgentGetName(AgentAtLogicalScreenPos(" + at + "))"), "Chest");
    EXPECT_EQ(RunOne("return AgentGetName(AgentAtScreenPos(" + at + "))"), "Chest");
    EXPECT_EQ(RunOne("return tostring(AgentAtLogicalScreenPos({x = 0.05, y = 0.05}))"), "nil");
    EXPECT_EQ(RunOne("return tostring(AgentAtLogicalScreenPos(" + at + ", true, 'bare'))"), "nil")
        << "another scene's agents only";
    EXPECT_EQ(RunOne("return tostring(AgentAtScreenPos(" + at + ", true, 'nowhere'))"), "nil") << "no such scene";
    EXPECT_EQ(RunOne("return AgentGetName(AgentAtLogicalScreenPos(" + at + ", true, 'room'))"), "Chest");
    EXPECT_EQ(RunOne("return AgentGetName(AgentAtScreenPos(" + at + ", true, nil))"), "Chest");
    Run("CursorSetPos(" + at + ")");
    EXPECT_EQ(RunOne("return AgentGetName(AgentAtCursorPos())"), "Chest");
    EXPECT_EQ(RunOne("return AgentGetName(CursorGetAgent())"), "Chest");
    EXPECT_EQ(RunOne("return tostring(AgentIsUnderCursor('Chest'))"), "true");
    EXPECT_EQ(RunOne("return tostring(AgentIsUnderCursor('Box'))"), "false");
    // The ray from Cam through the centre enters the box's front face z = 2.5.
    ExpectNear("CursorGetPointOnAgent('Chest')", {0, 2.0 - 0.5 * 6.5 / 7.0, 2.5}, 5e-3);
    // The flag is a key: the selectable takes it when the set's changes are handed out (a frame).
    Run("AgentSetSelectable('Chest', false)");
    Frame();
    EXPECT_EQ(RunOne("return tostring(AgentAtCursorPos())"), "nil");
    ExpectNear("CursorGetPointOnAgent('Chest')", {0, 0, 0}, 0.0);
    EXPECT_EQ(RunOne("return AgentGetName(AgentAtLogicalScreenPos(" + at + ", false))"), "Chest");
    Run("AgentSetSelectable('Chest', true)");
    Frame();
    // A camera inside the box: the point is the camera's own place.
    Run("AgentSetWorldPos('Chest', {x = 0, y = 1.5, z = -4})");
    ExpectNear("CursorGetPointOnAgent('Chest')", {0, 2, -4}, 1e-5);
}

TEST_F(AgentPickingFunctionsTest, OcclusionNeedsEveryTestPointCovered) {
    EXPECT_EQ(RunOne("return tostring(AgentSelectionIsOccluded('Chest'))"), "false");
    // A wall between Cam and Chest hides the centre and all eight corners.
    AddBox("Wall", {0, 1.5, 0}, {{-3, -3, -0.1}, {3, 3, 0.1}});
    EXPECT_EQ(RunOne("return tostring(AgentSelectionIsOccluded('Chest'))"), "true");
    // Narrowed so that the corners of negative x show beside it.
    Agent* wall = Find("Wall");
    wall->GetNode()->GetObjData<Selectable>(Symbol(), false)->SetExtentsMin({-0.1f, -3.0f, -0.1f});
    EXPECT_EQ(RunOne("return tostring(AgentSelectionIsOccluded('Chest'))"), "false");
    EXPECT_EQ(RunOne("return tostring(AgentSelectionIsOccluded('Nobody'))"), "false");
}

TEST_F(AgentPickingFunctionsTest, MovesToScreenPositions) {
    // Depth 0 keeps the agent's distance; a depth nearer than the near clip is raised to it.
    const V centre = Project({0, 1, 3}, {0, 2, -4}, 60);
    Run("AgentSetWorldPosFromScreenPos('Chest', {x = 0.5, y = 0.5}, 0)");
    ExpectNear("AgentGetWorldPos('Chest')", {0, 2, 3}, 1e-4);
    EXPECT_NEAR(centre.z, 7.0, 1e-9);
    Run("AgentSetWorldPosFromLogicalScreenPos('Chest', {x = 0.5, y = 0.5}, 0.0001)");
    ExpectNear("AgentGetWorldPos('Chest')", {0, 2, 3}, 1e-4);
    Run("AgentSetWorldPosFromLogicalScreenPos('Chest', {x = 0.5, y = 0.5}, 5, 'Eye')");
    ExpectNear("AgentGetWorldPos('Chest')", {0, 0, 5}, 1e-4);
    // The default depth is the near clip, taken as it stands (Cam's is the module's default).
    const double near = Find("Cam")->GetNode()->GetObjData<Camera>(Symbol(), false)->GetNearClip();
    ExpectNear("AgentGetWorldPosFromScreenPos('Chest', {x = 0.5, y = 0.5})", {0, 2, -4 + near}, 1e-4);
    ExpectNear("AgentGetWorldPosFromScreenPos('Chest', {x = 0.5, y = 0.5}, 0.01)", {0, 2, -4 + 0.01}, 1e-4);
    ExpectNear("AgentGetWorldPos('Chest')", {0, 0, 5}, 1e-4);
    // Cursor 0 at the centre: the agent's own depth (9 from Cam) on the line of sight.
    Run("CursorSetPos({x = 0.5, y = 0.5}) AgentSetWorldPosFromCursorPos('Chest')");
    ExpectNear("AgentGetWorldPos('Chest')", {0, 2, 5}, 1e-3);
    ExpectNear("AgentGetWorldPosFromCursorPos('Chest')", {0, 2, 5}, 1e-3);
    // An attached agent is placed in its parent's frame.
    Run("AgentSetPos('Box', {x = 1, y = 0, z = 0}) AgentSetWorldPosFromScreenPos('Shelf', {x = 0.5, y = 0.5}, 4)");
    ExpectNear("AgentGetWorldPos('Shelf')", {0, 2, 0}, 1e-4);
    ExpectNear("AgentGetPos('Shelf')", {-1, 2, 0}, 1e-4);
}

TEST_F(AgentPickingFunctionsTest, SelectionCentreAndScreenPresence) {
    ExpectNear("AgentGetSelectionCenter('Chest')", {0, 0.5, 0}, 0.0);
    ExpectNear("AgentGetSelectionCenter('Chest', true)", {0, 1.5, 3}, 1e-6);
    ExpectNear("AgentGetSelectionCenter('Chest', true, 1)", {0, 0.5, 0}, 0.0); // the flag counts with two only
    EXPECT_EQ(RunOne("return tostring(AgentGetSelectionCenter('Box'))"), "nil");
    ExpectNear("AgentGetSelectionScreenPos('Chest')", Project({0, 1.5, 3}, {0, 2, -4}, 60), 1e-5);
    EXPECT_EQ(RunOne("return tostring(AgentIsOnScreen('Chest'))"), "true");
    EXPECT_EQ(RunOne("return tostring(AgentIsOnScreen('Box'))"), "false");
    EXPECT_EQ(RunOne("return AgentGetName(AgentGetCamera('Chest'))"), "Cam");
    EXPECT_EQ(RunOne("return tostring(AgentGetPixelScale('Nobody'))"), "1");
}

} // namespace agent_picking_functions_test
