// The math binding group against references computed here in double precision by other routes
// (axis-angle rotation, angles of directions), at single-precision tolerance; the ray test against
// a selection box; the in-place rows' raise. The edge rows are in cases/math.lua.
#include "script_api/SceneScriptFixture.h"

#include "common/ConsoleCapture.h"
#include "core/ConsoleCategory.h"
#include "meta/PropertySet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace math_functions_test {

constexpr double kPi = 3.14159265358979323846;

struct Vec {
    double x, y, z;
};

Vec Scale(const Vec& v, double s) { return {v.x * s, v.y * s, v.z * s}; }
double DotOf(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec CrossOf(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double LengthOf(const Vec& v) { return std::sqrt(DotOf(v, v)); }

// Rodrigues: v turned by `angle` radians about the unit axis k, right-handed.
Vec Rodrigues(const Vec& v, const Vec& k, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const Vec kv = CrossOf(k, v);
    const double kd = DotOf(k, v) * (1.0 - c);
    return {v.x * c + kv.x * s + k.x * kd, v.y * c + kv.y * s + k.y * kd, v.z * c + kv.z * s + k.z * kd};
}

std::string Lua(const Vec& v) {
    char text[128];
    std::snprintf(text, sizeof(text), "{x = %.9g, y = %.9g, z = %.9g}", v.x, v.y, v.z);
    return text;
}

class MathFunctionsTest : public SceneScriptTest {
protected:
    // The numbers of the call's first result (a number, or a table's x, y, z [, w]).
    static std::vector<double> Numbers(const std::string& call) {
        const std::string text = RunOne("local r = " + call +
                                        " if type(r) == 'number' then return string.format('%.9g', r) end "
                                        "if type(r) ~= 'table' then return tostring(r) end "
                                        "return string.format('%.9g %.9g %.9g', r.x, r.y, r.z) .. "
                                        "(r.w and string.format(' %.9g', r.w) or '')");
        std::vector<double> numbers;
        std::istringstream in(text);
        double n;
        while (in >> n)
            numbers.push_back(n);
        return numbers;
    }
    static void ExpectNear(const std::string& call, const std::vector<double>& want, double tolerance = 2e-6) {
        const std::vector<double> got = Numbers(call);
        ASSERT_EQ(got.size(), want.size()) << call;
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(got[i], want[i], tolerance * std::max(1.0, std::fabs(want[i]))) << call << " component " << i;
    }
};

// The axis is taken as given and the quaternion normalised, so a longer axis turns further:
// 2 atan2(|axis| sin(h), cos(h)) about its direction.
TEST_F(MathFunctionsTest, RotateAroundAxisMatchesAxisAngleRotation) {
    struct Case {
        Vec v, axis;
        double degrees;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, 90},      {{1, 2, 3}, {0, 0, 1}, 30},      {{0.5, -1, 2}, {1, 1, 1}, 200},
        {{3, 0, -4}, {0.2, 0, 0.1}, 75}, {{1, 1, 0}, {0, -3, 0}, -45},    {{2, 2, 2}, {0.6, 0.8, 0}, 359},
        {{0, 0, 1}, {1e-3, 0, 0}, 90},   {{-1, 4, 0.25}, {2, -1, 5}, 10},
    };
    for (const Case& c : cases) {
        const double h = c.degrees * kPi / 360.0;
        const double length = LengthOf(c.axis);
        const double angle = 2.0 * std::atan2(length * std::sin(h), std::cos(h));
        const Vec want = Rodrigues(c.v, Scale(c.axis, 1.0 / length), angle);
        ExpectNear("MathRotateAroundAxis(" + Lua(c.v) + ", " + Lua(c.axis) + ", " + std::to_string(c.degrees) + ")",
                   {want.x, want.y, want.z}, 1e-5);
    }
}

// Quaternion(axis, radians) normalises its axis; its forward is +z turned by that rotation, and
// Quaternion(direction) turns +z onto the direction.
TEST_F(MathFunctionsTest, QuaternionsTurnForwardAsTheReferenceDoes) {
    struct Case {
        Vec axis;
        double radians;
    };
    const Case cases[] = {{{0, 1, 0}, 1.2}, {{1, 0, 0}, -0.7}, {{3, 4, 0}, 2.5}, {{1, -2, 2}, 3.0}, {{0, 0, 9}, 1.0}};
    for (const Case& c : cases) {
        const Vec want = Rodrigues({0, 0, 1}, Scale(c.axis, 1.0 / LengthOf(c.axis)), c.radians);
        ExpectNear("QuaternionGetForward(Quaternion(" + Lua(c.axis) + ", " + std::to_string(c.radians) + "))",
                   {want.x, want.y, want.z}, 1e-5);
    }
    const Vec directions[] = {{1, 0, 0}, {0, 0, -2}, {1, 1, 1}, {-3, 0.5, 2}, {0.1, -0.9, 0.2}};
    for (const Vec& d : directions) {
        const Vec want = Scale(d, 1.0 / LengthOf(d));
        ExpectNear("QuaternionGetForward(Quaternion(" + Lua(d) + "))", {want.x, want.y, want.z}, 1e-5);
    }
}

// Pitch and yaw of a direction made from known angles, in degrees; the length does not matter.
TEST_F(MathFunctionsTest, GetEularsGivesTheAnglesADirectionWasMadeFrom) {
    struct Case {
        double pitch, yaw, length;
    };
    const Case cases[] = {{0, 0, 1}, {30, 45, 2}, {-60, 170, 0.5}, {10, -120, 7}, {89, 20, 1}, {-20, -179, 3}};
    for (const Case& c : cases) {
        const double p = c.pitch * kPi / 180.0, y = c.yaw * kPi / 180.0;
        const Vec d = Scale({std::cos(p) * std::sin(y), -std::sin(p), std::cos(p) * std::cos(y)}, c.length);
        ExpectNear("MathGetEulars(" + Lua(d) + ")", {c.pitch, c.yaw, 0.0}, 2e-5);
    }
}

// Euler angles of single-axis turns come back on their own axis; slerp follows the arc.
TEST_F(MathFunctionsTest, EulerAnglesAndSlerpMatchTheReference) {
    struct Turn {
        const char* axis;
        double angle;
        std::vector<double> want;
    };
    const Turn turns[] = {
        {"{x = 1, y = 0, z = 0}", 0.8, {0.8, 0, 0}}, {"{x = 1, y = 0, z = 0}", -2.9, {-2.9, 0, 0}},
        {"{x = 0, y = 1, z = 0}", 2.0, {0, 2.0, 0}}, {"{x = 0, y = 1, z = 0}", -1.1, {0, -1.1, 0}},
        {"{x = 0, y = 0, z = 1}", 0.6, {0, 0, 0.6}}, {"{x = 0, y = 0, z = 1}", -1.2, {0, 0, -1.2}},
    };
    for (const Turn& t : turns)
        ExpectNear(std::string("QuaternionGetEuler(Quaternion(") + t.axis + ", " + std::to_string(t.angle) + "))",
                   t.want, 1e-5);

    // From the identity towards a turn of `total` about y: the angle at t is t * total (the
    // shorter arc, so totals past pi go the other way), also for t outside [0, 1].
    struct Slerp {
        double total, t;
    };
    const Slerp slerps[] = {{1.0, 0.3}, {2.5, 0.5}, {3.0, 0.9}, {1.5, -0.5}, {0.8, 1.5}, {4.0, 0.25}};
    for (const Slerp& s : slerps) {
        const double arc = s.total > kPi ? s.total - 2.0 * kPi : s.total;
        const double half = arc * s.t / 2.0;
        ExpectNear("QuaternionSlerp(Quaternion(), Quaternion({x = 0, y = 1, z = 0}, " + std::to_string(s.total) +
                       "), " + std::to_string(s.t) + ")",
                   {0, std::sin(half), 0, std::cos(half)}, 2e-5);
    }
}

// Signed turns between directions made from angles about each axis; normalising first makes the
// lengths irrelevant.
TEST_F(MathFunctionsTest, AngleDeltasAreSignedTurnsAboutTheirAxis) {
    struct Case {
        double from, to;
    };
    const Case cases[] = {{0, 1.0}, {0.5, -0.5}, {3.0, -3.0}, {-2.0, 2.5}, {1.0, 1.0}, {0.2, 3.1}};
    for (const Case& c : cases) {
        double want = c.to - c.from;
        while (want > kPi)
            want -= 2.0 * kPi;
        while (want < -kPi)
            want += 2.0 * kPi;
        // Yaw: from +z towards +x; pitch: from +y towards +z; roll: from +x towards +y.
        const Vec yawA{std::sin(c.from) * 2, 0, std::cos(c.from) * 2}, yawB{std::sin(c.to), 0, std::cos(c.to)};
        const Vec pitchA{0, std::cos(c.from) * 3, std::sin(c.from) * 3}, pitchB{0, std::cos(c.to), std::sin(c.to)};
        const Vec rollA{std::cos(c.from), std::sin(c.from), 0}, rollB{std::cos(c.to) * 5, std::sin(c.to) * 5, 0};
        ExpectNear("VectorGetYawDelta(" + Lua(yawA) + ", " + Lua(yawB) + ")", {want}, 1e-5);
        ExpectNear("VectorGetPitchDelta(" + Lua(pitchA) + ", " + Lua(pitchB) + ")", {want}, 1e-5);
        ExpectNear("VectorGetRollDelta(" + Lua(rollA) + ", " + Lua(rollB) + ")", {want}, 1e-5);
    }
}

// The segment is compared with the box in the agent's own frame (its position plays no part).
TEST_F(MathFunctionsTest, RayAgentIntersectTestsTheSelectionBoxUntransformed) {
    OpenScene("SceneOpen('room')");
    Run("AgentCreate('Pick', 'pick.prop', {x = 10, y = 0, z = 0}, {x = 0, y = 90, z = 0}, 'room')");
    PropertySet::ProcessPendingCallbacks();
    ASSERT_NE(Find("Pick"), nullptr);
    struct Case {
        const char* origin;
        const char* direction;
        const char* agent;
        const char* result;
    };
    // The box: x and z in [-0.5, 0.5], y in [0, 1].
    const Case cases[] = {
        {"{x = 0, y = 0.5, z = 0}", "{x = 9, y = 9, z = 9}", "'Pick'", "0"},
        {"{x = 0.5, y = 1, z = -0.5}", "{x = 9, y = 0, z = 0}", "'Pick'", "0"}, // on a corner: inside
        {"{x = 0, y = 0.5, z = -3}", "{x = 0, y = 0, z = 3}", "'Pick'", "1"},
        {"{x = 0, y = 0.5, z = -2}", "{x = 0, y = 0, z = 4}", "'Pick'", "0.375"},
        {"{x = 0, y = 0.5, z = 2}", "{x = 0, y = 0, z = -4}", "'Pick'", "0.375"},
        {"{x = -2, y = 0.5, z = -2}", "{x = 4, y = 0, z = 4}", "'Pick'", "0.375"},
        {"{x = 0, y = 3, z = -2}", "{x = 0, y = -4, z = 4}", "'Pick'", "0.5"},
        {"{x = 2, y = 0.5, z = -2}", "{x = 1, y = 0, z = 4}", "'Pick'", "nil"},   // beyond max x throughout
        {"{x = -1, y = 0.5, z = 0}", "{x = 1, y = 0, z = 1.6}", "'Pick'", "nil"}, // crosses the planes outside
        {"{x = 10, y = 0.5, z = 0}", "{x = 0, y = 0, z = 0}", "'Pick'", "nil"},   // at the agent, not in the box
        {"{x = 0, y = 0.5, z = -2}", "{x = 0, y = 0, z = 4}", "'Box'", "nil"},    // no selection box
        {"{x = 0, y = 0.5, z = -2}", "{x = 0, y = 0, z = 4}", "'Nobody'", "nil"},
    };
    for (const Case& c : cases) {
        const std::string call = std::string("return tostring(MathRayAgentIntersect(") + c.origin + ", " + c.direction +
                                 ", " + c.agent + "))";
        EXPECT_EQ(RunOne(call), c.result) << call;
    }
}

// The in-place rows assign into argument 1: a non-table raises and nothing else happens; VectorSet
// reports instead. A table is written through its metatable like any assignment.
TEST_F(MathFunctionsTest, InPlaceRowsRaiseOnlyWithoutATable) {
    const char* rows[] = {"VectorSubtractInPlace(a, {x = 1, y = 1, z = 1})",
                          "VectorCrossInPlace(a, {x = 0, y = 1, z = 0})",
                          "VectorAddInPlace(a, {x = 1, y = 1, z = 1})",
                          "VectorClampInPlace(a, 1)",
                          "VectorScaleInPlace(a, 2)",
                          "VectorNegateInPlace(a)",
                          "VectorNormalizeInPlace(a)",
                          "VectorSetLengthInPlace(a, 2)"};
    for (const char* row : rows) {
        const std::string call(row);
        EXPECT_EQ(RunOne("local a = 5 return tostring(pcall(function() " + call + " end))"), "false") << call;
        EXPECT_EQ(RunOne("local a = 'x' return tostring(pcall(function() " + call + " end))"), "false") << call;
        EXPECT_EQ(RunOne("local a = {x = 3, y = 0, z = 4} return tostring(pcall(function() " + call +
                         " end)) .. ' ' .. tostring(a.x ~= 3 or a.y ~= 0 or a.z ~= 4)"),
                  "true true")
            << call;
        EXPECT_EQ(
            RunOne("local seen = {} local a = setmetatable({}, {__newindex = function(t, k, v) seen[#seen + 1] = k "
                   "end}) pcall(function() " +
                   call + " end) return table.concat(seen, ',')"),
            "x,y,z")
            << call;
    }
    ConsoleCapture capture;
    EXPECT_EQ(RunOne("return tostring(pcall(function() VectorSet(5, 1, 2, 3) end))"), "true");
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].Category(), kConsoleCategoryScriptError);
}

} // namespace math_functions_test
