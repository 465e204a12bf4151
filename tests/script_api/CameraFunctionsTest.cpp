// The camera and cursor rows over the sweep's world (the navigation camera "Eye" at the origin facing
// +z, the fixture's 1,024 x 768 window): world and screen mappings against a double-precision
// reference, settling, the view camera's stack and the render delay, the navigation camera's
// description, and the cursors' pointer moves and count limit.
#include "script_api/ScriptApiSweep.h"

#include "common/ConsoleCapture.h"
#include "core/ConsoleCategory.h"
#include "engine/Application.h"
#include "engine/InputCodes.h"
#include "engine/InputMapper.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/RegisteredTypes.h"
#include "meta/RuntimePropertySets.h"
#include "meta/TypeDescription.h"
#include "scene/Camera.h"
#include "scene/CameraLayer.h"
#include "scene/Cursor.h"
#include "scene/NavCam.h"
#include "scene/Node.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace camera_functions_test {

// The reference: the camera's screen mapping in double precision, for a camera turned about y.
struct V {
    // A screen result uses the same struct: x and y are then fractions of the window and z is the
    // depth in front of the camera.
    double x, y, z;
};
// Must match the fixture's window. Focal writes their ratio out as 4/3, so a change of size has to
// reach that literal too.
constexpr double kWidth = 1024.0, kHeight = 768.0;
constexpr double kPi = 3.14159265358979323846;

// Focal length in pixels. The horizontal angle itself is divided by the aspect ratio, not its
// tangent: 60 degrees gives 45 vertical, so f = 384 / tan(22.5 degrees), about 927.06. The same f
// then serves both axes.
double Focal(double hfovDegrees) {
    const double vertical = hfovDegrees / (4.0 / 3.0) * kPi / 180.0;
    return kHeight / 2.0 / std::tan(vertical / 2.0);
}
// Into the frame of a camera at `eye` turned `yaw` degrees about y, and back.
V ToCamera(const V& p, const V& eye, double yaw) {
    // The turn is undone by rotating through -yaw after the eye is subtracted. With the eye at (1,
    // 2, -3) and yaw 90, the point (9, 2.5, -2) has dx = 8 and dz = 1 and becomes (-1, 0.5, 8):
    // eight units ahead.
    const double a = -yaw * kPi / 180.0, dx = p.x - eye.x, dz = p.z - eye.z;
    return {std::cos(a) * dx + std::sin(a) * dz, p.y - eye.y, -std::sin(a) * dx + std::cos(a) * dz};
}
// The point must not lie in the camera's own plane, because both fractions divide by its depth.
V WorldToScreen(const V& p, const V& eye, double yaw, double hfov) {
    const V c = ToCamera(p, eye, yaw);
    const double f = Focal(hfov);
    // Both offsets are subtracted, so positive camera x lands left of the centre and positive y
    // above it. For (1, 0, 10) at 60 degrees, x = 0.5 - 927.06 / (1024 * 10) = 0.40947.
    return {0.5 - f * c.x / (kWidth * c.z), 0.5 - f * c.y / (kHeight * c.z), c.z};
}

// Callers comparing screen results multiply this by the depth, since the same bound also covers z.
constexpr double kScreenTolerance = 2e-6; // a few single-precision steps of a unit fraction
constexpr double kWorldTolerance = 1e-4;

class CameraFunctionsTest : public ScriptApiSweepTest {
protected:
    // Evaluates a script expression that gives a vector table and returns its three components.
    // Nine significant digits carry a single-precision value through the text unchanged. A result
    // that is no table comes back as its tostring text, so nil yields an empty list and a plain
    // number a list of one.
    static std::vector<double> Numbers(const std::string& code) {
        const std::string text = RunOne("local v = " + code +
                                        " if type(v) ~= 'table' then return tostring(v) end "
                                        "return string.format('%.9g %.9g %.9g', v.x, v.y, v.z)");
        std::vector<double> numbers;
        std::istringstream in(text);
        // Reading stops at the first text that is not a number; the short list then fails the size
        // check in ExpectNear.
        for (double d; in >> d;)
            numbers.push_back(d);
        return numbers;
    }
    static void ExpectNear(const std::vector<double>& got, const V& expected, double tolerance,
                           const std::string& what) {
        // Guards the indexing below. A fatal assertion leaves only this helper, so the calling
        // test carries on with its next check.
        ASSERT_EQ(got.size(), 3u) << what;
        EXPECT_NEAR(got[0], expected.x, tolerance) << what;
        EXPECT_NEAR(got[1], expected.y, tolerance) << what;
        EXPECT_NEAR(got[2], expected.z, tolerance) << what;
    }
    // Writes the vector as a script table literal, used both inside the code that is run and in
    // failure messages.
    static std::string Vec(const V& v) {
        std::ostringstream out;
        out.precision(9);
        out << "{x = " << v.x << ", y = " << v.y << ", z = " << v.z << "}";
        return out.str();
    }
    // Null when no agent has the name, and the tests also rely on the lookup to tell which camera
    // a scene reports.
    static Camera* CameraOf(const char* name) {
        Agent* agent = Find(name);
        return agent ? agent->GetNode()->GetObjData<Camera>(Symbol(), false) : nullptr;
    }
    static NavCam* NavCamOf(const char* name) {
        Agent* agent = Find(name);
        return agent ? agent->GetNode()->GetObjData<NavCam>(Symbol(), false) : nullptr;
    }
    // Each comparison adds 0 or 1, so warnings and errors of other categories do not count.
    static int32_t Lines(const ConsoleCapture& capture, const char* category) {
        int32_t count = 0;
        for (const CapturedLine& line : capture.Lines())
            count += line.mLevel == kConsoleLevelError && line.Category() == category;
        return count;
    }
    // Counts what is waiting in the queue at this moment. Callers take the difference around a
    // call, since moves from earlier steps may still be queued.
    static int32_t QueuedPointerMoves() {
        int32_t count = 0;
        for (int32_t i = 0; i < InputMapper::GetQueuedEventCount(); ++i)
            count += InputMapper::GetQueuedEvent(i)->mKey == kInputCodeMouseMove;
        return count;
    }
};

TEST_F(CameraFunctionsTest, NavCamDescriptionListsItsMembersInOrder) {
    // The order is part of the check. A null type name means that the member must have a type
    // description but its name is not compared.
    const std::pair<const char*, const char*> expected[] = {
        {"mpAgent", nullptr},
        {"mMode", "NavCam::EnumMode"},
        {"mHomePos", "Vector3"},
        {"mpTarget", "WeakPtr<Agent>"},
        {"mTargetOffset", "Vector3"},
        {"mbMoving", "bool"},
        {"mhNavCamAnim", "AnimOrChore"},
        {"mAnimationTime", "float"},
        {"mHorizontalTriggerPercentage", "float"},
        {"mVerticalTriggerPercentage", "float"},
        {"mDampenValue", "float"},
        {"mOrbitPos", "Polar"},
        {"mOrbitMax", "Polar"},
        {"mOrbitMin", "Polar"},
        {"mMinMoveAmount", "float"},
        {"mMinRotateAmount", "float"},
        {"mbOrbitRelative", "bool"},
    };
    TypeDescription* description = GetTypeDescription<NavCam>();
    ASSERT_NE(description, nullptr);
    std::vector<MemberDescription*> members;
    for (MemberDescription* member = description->mpFirstMember; member; member = member->mpNext)
        members.push_back(member);
    // Fatal, because the loop below indexes the expected table by the member's position.
    ASSERT_EQ(members.size(), std::size(expected));
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_STREQ(members[i]->mpName, expected[i].first);
        TypeDescription* type = members[i]->GetMemberTypeDescription();
        ASSERT_NE(type, nullptr);
        if (expected[i].second) {
            EXPECT_STREQ(type->mpName, expected[i].second);
        }
    }
    // The pair is held by pointer: no walk may read one at its offset.
    EXPECT_TRUE(members[6]->mFlags & kMemberNotSerialized);
    // Index 6 is mhNavCamAnim, the seventh row of the table; a member inserted before it shifts
    // this index.
    EXPECT_TRUE(members[6]->mFlags & kMemberNoStateChecksum);
}

TEST_F(CameraFunctionsTest, WorldAndLogicalScreenPositionsMatchTheReference) {
    struct Case {
        V mEye;
        double mYaw;
        double mHFOV;
        V mPoint;
    };
    // Between them the rows cover an off-centre point, the line of sight, a negative x, a moved
    // and turned eye, and a slight turn with a wide view at a depth of more than 20.
    const Case cases[] = {
        {{0, 0, 0}, 0, 60, {1, 0, 10}},   {{0, 0, 0}, 0, 60, {0, 0, 3}}, // on the line of sight: the centre
        {{0, 0, 0}, 0, 45, {-2, 1.5, 4}}, {{1, 2, -3}, 90, 60, {9, 2.5, -2}}, {{0, 0, 0}, 30, 75, {0.3, -0.7, 25}},
    };
    for (const Case& c : cases) {
        const std::string what = Vec(c.mPoint) + " seen from " + Vec(c.mEye) + " turned " + std::to_string(c.mYaw);
        // One camera serves all rows, so position, rotation and field of view are each set again;
        // otherwise a row would inherit the previous one's.
        Run("AgentSetPos('Eye', " + Vec(c.mEye) + ") AgentSetRot('Eye', {x = 0, y = " + std::to_string(c.mYaw) +
            ", z = 0}) CameraSetFOV('Eye', " + std::to_string(c.mHFOV) + ")");
        const V screen = WorldToScreen(c.mPoint, c.mEye, c.mYaw, c.mHFOV);
        // The bound grows with depth: 2e-5 for the point at depth 10, because single-precision
        // steps are larger for larger values.
        ExpectNear(Numbers("CameraGetScreenPosFromWorldPos('Eye', " + Vec(c.mPoint) + ")"), screen,
                   kScreenTolerance * std::fabs(screen.z), what);
        // The logical mapping has to agree with the plain one in this window, so it gets the same
        // reference and bound.
        ExpectNear(Numbers("CameraGetLogicalScreenPos('Eye', " + Vec(c.mPoint) + ")"), screen,
                   kScreenTolerance * std::fabs(screen.z), what);
        // The way back starts from the reference's screen position, not from the engine's answer,
        // so an error in one direction cannot cancel out in the other.
        ExpectNear(Numbers("CameraGetWorldPosFromLogicalScreenPos('Eye', " + Vec({screen.x, screen.y, 0}) + ", " +
                           std::to_string(screen.z) + ")"),
                   c.mPoint, kWorldTolerance, what + " and back");
    }
    // The stated golden: (1, 0, 10) through a 60-degree camera at the origin.
    Run("AgentSetPos('Eye', {x = 0, y = 0, z = 0}) AgentSetRot('Eye', {x = 0, y = 0, z = 0}) CameraSetFOV('Eye', 60)");
    // Written-out numbers instead of the helper's result: a mistake in the reference formula would
    // show here.
    ExpectNear(Numbers("CameraGetScreenPosFromWorldPos('Eye', {x = 1, y = 0, z = 10})"), {0.40947, 0.5, 10}, 1e-5,
               "golden");
    // A depth nearer than the near clip (0.1) is taken at the near clip.
    ExpectNear(Numbers("CameraGetWorldPosFromLogicalScreenPos('Eye', {x = 0.5, y = 0.5}, 0.01)"), {0, 0, 0.1}, 1e-6,
               "near clip");
    // 0/0 is NaN in the script, which compares false with everything. It must still end at the
    // near clip and not spread into the position.
    ExpectNear(Numbers("CameraGetWorldPosFromLogicalScreenPos('Eye', {x = 0.5, y = 0.5}, 0/0)"), {0, 0, 0.1}, 1e-6,
               "NaN depth");
}

TEST_F(CameraFunctionsTest, SettleMovesTheNavigationCameraWithinTheCall) {
    NavCam* nav = NavCamOf("Eye");
    ASSERT_NE(nav, nullptr);
    // The settings are keys: the camera takes them when the set's changes are handed out (a frame).
    Run("CameraSetNavMode('Eye', 'eOrbit') CameraSetNavTarget('Eye', 'Chest') CameraActivate('Eye')");
    // Without this frame the mode and target below would still be the old ones.
    Frame();
    EXPECT_EQ(nav->mMode.mVal, NavCam::EnumMode::eOrbit);
    EXPECT_EQ(nav->mTargetAgentName, "Chest");
    Run("CameraSetNavMode('Eye', 'eLookAt')");
    Frame();
    // The target is stored by name; by now it has also been resolved to the agent.
    EXPECT_EQ(nav->GetTarget(), Find("Chest"));
    // Chest moves up and to the side; only a settle turns the camera before the next frame.
    Run("AgentSetWorldPos('Chest', {x = 3, y = 4, z = 3})");
    // Taken after the chest has moved but before any settle, so a difference can only come from
    // the settle calls.
    const Quaternion before = nav->GetPublishedTransform().mRot;
    Run("CameraSettle('Eye', false)");
    EXPECT_EQ(nav->GetPublishedTransform().mRot, before) << "a cancelled settle computes nothing";
    Run("CameraSettle('Eye', true, 'ignored')");
    // Turns the camera's +z axis by its rotation to get the view direction. The chest at (3, 4, 3)
    // is right of and above the origin in positive x and y, so both signs must be positive.
    const Vector3 forward = Vector3::Rotate(Vector3{0.0f, 0.0f, 1.0f}, nav->GetPublishedTransform().mRot);
    EXPECT_GT(forward.x, 0.0f) << "the settled camera turns toward the chest";
    EXPECT_GT(forward.y, 0.0f);
    // The answer is the opposite of IsMoving, whichever state the settle left.
    EXPECT_EQ(RunOne("return tostring(CameraGetSettled('Eye'))"), nav->IsMoving() ? "false" : "true");
    EXPECT_EQ(RunOne("return tostring(CameraGetSettled('Cam'))"), "true") << "no navigation camera";
}

TEST_F(CameraFunctionsTest, NavModeTakesOnlyTheScriptModesByExactName) {
    // The rows run in order on one camera. The refused names come after eNone, so they start from
    // that mode and must not leave it.
    const std::pair<const char*, int32_t> cases[] = {
        {"eOrbit", NavCam::EnumMode::eOrbit},
        {"eAnimation_Track", NavCam::EnumMode::eAnimation_Track},
        {"eAnimation_Time", NavCam::EnumMode::eAnimation_Time},
        {"eAnimation_Pos_ProceduralLookAt", NavCam::EnumMode::eAnimation_Pos_ProceduralLookAt},
        {"eLookAt", NavCam::EnumMode::eLookAt},
        {"eNone", NavCam::EnumMode::eNone},
        // Refused: case counts, the scene's own modes, a longer or shorter name.
        {"eorbit", NavCam::EnumMode::eNone},
        {"eScenePosition", NavCam::EnumMode::eNone},
        {"eDynamicConversationCamera", NavCam::EnumMode::eNone},
        {"eOrbitX", NavCam::EnumMode::eNone},
        {"eOrbi", NavCam::EnumMode::eNone},
        {"", NavCam::EnumMode::eNone},
    };
    NavCam* nav = NavCamOf("Eye");
    ASSERT_NE(nav, nullptr);
    for (const auto& [name, mode] : cases) {
        Run(std::string("CameraSetNavMode('Eye', '") + name + "')");
        // The mode is a key of the agent's properties and reaches the camera in this frame.
        Frame();
        EXPECT_EQ(nav->mMode.mVal, mode) << name;
    }
}

TEST_F(CameraFunctionsTest, CursorResetReadsTheLookOfItsSetAgain) {
    Handle<PropertySet> look = GetOrCreateRuntimePropertySet(String("cursor_look.prop"));
    ASSERT_NE(look.Get(), nullptr);
    // The set holds a size and an x offset but deliberately no y offset, which the last check
    // depends on.
    look.Get()->SetKeyValue(Symbol("Cursor Size"), 24.0f);
    look.Get()->SetKeyValue(Symbol("Cursor Offset X"), 3.0f);
    Run("CursorSetSize(40) CursorSetOffset(7, 8) CursorSet('cursor_look.prop')");
    Cursor* cursor = Cursor::GetCursor(0);
    EXPECT_EQ(cursor->GetSize(), 24.0f) << "the set's look is read at once";
    // Moves size and offset away from the set's values, so that the reset has something to
    // restore: 40 back to 24 and 7 back to 3, while y stays at 8.
    Run("CursorSetSize(40) CursorSetOffset(7, 8)");
    EXPECT_EQ(cursor->GetSize(), 40.0f);
    Run("CursorReset()");
    float x = 0.0f, y = 0.0f;
    cursor->GetOffset(x, y);
    EXPECT_EQ(cursor->GetSize(), 24.0f);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 8.0f) << "a key the set lacks leaves its field";
}

// The script rows read a set without "Cursor Texture" as leaving the texture, as for every other key;
// a texture key of the set replaces it.
TEST_F(CameraFunctionsTest, CursorSetAndResetKeepATextureTheSetLacks) {
    Handle<PropertySet> plain = GetOrCreateRuntimePropertySet(String("cursor_plain.prop"));
    Handle<PropertySet> textured = GetOrCreateRuntimePropertySet(String("cursor_textured.prop"));
    ASSERT_NE(plain.Get(), nullptr);
    ASSERT_NE(textured.Get(), nullptr);
    plain.Get()->SetKeyValue(Symbol("Cursor Size"), 30.0f);
    const Handle<K3Texture> hand(String("hand.d3dtx"));
    const Handle<K3Texture> arrow(String("arrow.d3dtx"));
    textured.Get()->SetKeyValue(Symbol("Cursor Texture"), hand);
    Cursor* cursor = Cursor::GetCursor(0);
    struct Case {
        const char* mpCode;
        const Handle<K3Texture>* mpTexture;
    };
    // Traced for the last row: arrow is replaced by hand from the textured set, then the plain set
    // has no texture key, so hand remains.
    const Case cases[] = {
        {"CursorSet('cursor_plain.prop')", &arrow},
        {"CursorSet('cursor_plain.prop') CursorReset()", &arrow},
        {"CursorSet('cursor_textured.prop')", &hand},
        {"CursorSet('cursor_textured.prop') CursorSet('cursor_plain.prop')", &hand},
    };
    for (const Case& c : cases) {
        // Each row starts from arrow; without this, the hand left by the third row would carry
        // into the fourth.
        cursor->SetTexture(arrow);
        Run(c.mpCode);
        EXPECT_EQ(cursor->GetTexture().GetHandleObjectInfo(), c.mpTexture->GetHandleObjectInfo()) << c.mpCode;
    }
    // The last row ends with the plain set, whose size was applied although its missing texture
    // changed nothing.
    EXPECT_EQ(cursor->GetSize(), 30.0f);
}

TEST_F(CameraFunctionsTest, ActivateRaisesTheRenderDelayToOne) {
    // Pairs of the delay before and after: the result is the larger of the old delay and 1, so 2
    // and 3 stay.
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}};
    for (const auto& [before, after] : cases) {
        Application::SetRenderDelay(before);
        Run("CameraActivate('Eye')");
        EXPECT_EQ(Application::GetRenderDelay(), after) << "from " << before;
    }
    // The last row left 3, so the delay is put back to 0, where a raise would be visible.
    Application::SetRenderDelay(0);
    Run("CameraActivate('Box')");
    EXPECT_EQ(Application::GetRenderDelay(), 0) << "no camera: nothing";
}

TEST_F(CameraFunctionsTest, PushAndPopWorkOnTheBaseStack) {
    Scene* scene = Find("Cam")->GetScene();
    ASSERT_EQ(scene->GetCamera(), CameraOf("Cam"));
    Run("CameraPush('Eye') CameraPush('Eye')");
    EXPECT_EQ(scene->GetCamera(), CameraOf("Eye"));
    // The view camera can be asked for through another agent of the scene, here Box.
    EXPECT_EQ(RunOne("return AgentGetName(AgentGetCamera('Box'))"), "Eye");
    // One pop has to undo both pushes.
    Run("CameraPop('Eye')");
    EXPECT_EQ(scene->GetCamera(), CameraOf("Cam")) << "pushed twice, stacked once";
    Run("CameraPop('Eye')");
    EXPECT_EQ(scene->GetCamera(), CameraOf("Cam")) << "a pop of a camera not stacked changes nothing";
    Run("CameraActivate('Eye')");
    EXPECT_EQ(scene->GetBaseCameraLayer()->GetStackSize(), 1);
    EXPECT_EQ(scene->GetCamera(), CameraOf("Eye"));
}

TEST_F(CameraFunctionsTest, CursorMovesQueueOnePointerMoveEach) {
    struct Step {
        const char* mpCall;
        int32_t mMoves;
        double mX, mY; // the device position after it
    };
    // Each step starts where the one before ended. Fractions scale by the window, so 0.25 and 0.75
    // give 256 and 576. Repeating a position queues nothing, values outside 0 to 1 are clamped,
    // and NaN becomes 0. The last step names cursor 3 and leaves the pointer alone.
    const Step steps[] = {
        {"CursorSetPos({x = 0.25, y = 0.75})", 1, 256, 576},  {"CursorSetPos({x = 0.25, y = 0.75})", 0, 256, 576},
        {"CursorSetPos({x = 1.5, y = -0.2})", 1, 1024, 0},    {"CursorSetPos({x = 0/0, y = 0.5})", 1, 0, 384},
        {"CursorSetAtScreenCenter()", 1, 512, 384},           {"CursorSetAtScreenCenter(0)", 0, 512, 384},
        {"CursorSetPos({x = 0.5, y = 0.5}, 3)", 0, 512, 384},
    };
    for (const Step& step : steps) {
        const int32_t before = QueuedPointerMoves();
        Run(step.mpCall);
        EXPECT_EQ(QueuedPointerMoves() - before, step.mMoves) << step.mpCall;
        // A tolerance of zero asks for exact device positions.
        ExpectNear(Numbers("CursorGetDevicePos()"), {step.mX, step.mY, 0}, 0.0, step.mpCall);
    }
    Run("CursorSetPos({x = 0.25, y = 0.75})");
    // The allowed error is one pixel of the window's height as a fraction.
    ExpectNear(Numbers("CursorGetPos()"), {0.25, 0.75, 0}, 1.0 / 768.0, "logical position");
}

TEST_F(CameraFunctionsTest, EnableMultipleOnlyAddsAndStopsAtThirtyTwo) {
    struct Step {
        const char* mpCall;
        int32_t mCount;
        bool mbMultiple;
        int32_t mErrors;
    };
    // The count carries over from step to step and only rises: asking for 1 after 3 keeps 3 but
    // turns multiple off. A missing, negative or NaN count changes only the switch, while 33 and
    // 1e30 stop at 32 and report one error each.
    const Step steps[] = {
        {"CursorEnableMultiple(true, 3)", 3, true, 0},     {"CursorEnableMultiple(false, 1)", 3, false, 0},
        {"CursorEnableMultiple(true)", 3, true, 0},        {"CursorEnableMultiple(true, -5)", 3, true, 0},
        {"CursorEnableMultiple(true, 1e30)", 32, true, 1}, {"CursorEnableMultiple(true, 33)", 32, true, 1},
        {"CursorEnableMultiple(true, 0/0)", 32, true, 0},
    };
    for (const Step& step : steps) {
        // A fresh capture for each step keeps its error count apart from the others.
        ConsoleCapture capture;
        Run(step.mpCall);
        EXPECT_EQ(Cursor::GetCursorCount(), step.mCount) << step.mpCall;
        EXPECT_EQ(Cursor::IsMultipleEnabled(), step.mbMultiple) << step.mpCall;
        EXPECT_EQ(Lines(capture, kConsoleCategoryScriptError), step.mErrors) << step.mpCall;
    }
}

TEST_F(CameraFunctionsTest, RaysThroughTheScreenAndCursor) {
    // The rows below take no camera name, so Eye has to be the scene's view camera first.
    Run("CameraActivate('Eye')");
    // The centre is the camera's forward direction; a corner leans by half the fields of view.
    ExpectNear(Numbers("ScreenPosToWorldDir({x = 0.5, y = 0.5})"), {0, 0, 1}, 1e-6, "centre");
    // Relies on the fixture's Eye having a 60-degree field of view, as this test does not set one.
    const double f = Focal(60);
    // Length of the ray (512, 384, f), about 1126.5. Dividing by it gives the unit direction,
    // roughly (0.4545, 0.3409, 0.8229); x and y are positive because the corner at 0, 0 is on the
    // positive side of both axes.
    const double n = std::sqrt(512.0 * 512.0 + 384.0 * 384.0 + f * f);
    ExpectNear(Numbers("ScreenPosToWorldDir({x = 0, y = 0})"), {512.0 / n, 384.0 / n, f / n}, 1e-6, "corner");
    // Puts the cursor in the same corner, so both ways of asking must give the same ray.
    Run("CursorSetPos({x = 0, y = 0})");
    ExpectNear(Numbers("CursorGet3DDirection()"), {512.0 / n, 384.0 / n, f / n}, 1e-6, "under the cursor");
    Run("AgentSetPos('Eye', {x = 1, y = 2, z = 3})");
    ExpectNear(Numbers("CursorGet3DOrigin()"), {1, 2, 3}, 0.0, "origin");
    ExpectNear(Numbers("CursorGet3DOrigin('bare')"), {0, 0, 0}, 0.0, "a scene that is not open");
    // Starts after the origin query for the closed scene, so the single expected error belongs to
    // the direction call alone.
    ConsoleCapture capture;
    ExpectNear(Numbers("ScreenPosToWorldDir({x = 0.5, y = 0.5}, 'bare')"), {0, 0, 0}, 0.0, "no scene");
    EXPECT_EQ(Lines(capture, kConsoleCategoryScriptError), 1);
}

} // namespace camera_functions_test
