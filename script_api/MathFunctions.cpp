// Binding group "math": ray, line and plane tests, directions, Euler angles and quaternions, and the
// vector operations, by value (a new table) and in place (written into argument 1). No state:
// each row reads its arguments, clears the stack and pushes its results, in single precision.
#include "core/BoundingBox.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/Polar.h"
#include "core/Quaternion.h"
#include "core/Symbol.h"
#include "core/Vector3.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Selectable.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <cmath>

// Named inside the anonymous namespace: the folder's files compile in batches.
namespace {
namespace math_rows {

// Below this squared length a vector or quaternion is not scaled.
constexpr float kNormalizeEpsilon = 1e-20f;

Vector3 VectorArg(lua_State* L, int32_t index) {
    Vector3 v;
    LuaGetVector3Arg(L, index, v);
    return v;
}

Quaternion QuaternionArg(lua_State* L, int32_t index) {
    Quaternion q;
    LuaGetQuaternionArg(L, index, q);
    return q;
}

float NumberArg(lua_State* L, int32_t index) { return lua_tonumber(L, index); }

int PushVector(lua_State* L, const Vector3& v) {
    lua_settop(L, 0);
    LuaPushVector3(L, v);
    return 1;
}

// An ordinary assignment of x, y, z into argument 1: a non-table raises, as the in-place rows are
// meant to. Nothing with a destructor may be alive in the caller here.
int WriteInPlace(lua_State* L, const Vector3& v) {
    const float values[3] = {v.x, v.y, v.z};
    LuaSetNumberFields(L, 1, eScriptKeyX, 3, values);
    lua_settop(L, 0);
    return 0;
}

// The factor that brings v to `length`: length / |v|, or length itself for a vector too short to
// scale (a zero vector stays zero).
float LengthFactor(const Vector3& v, float length) {
    const float s = LengthSquared(v);
    return s - kNormalizeEpsilon >= 0.0f ? length / std::sqrt(s) : length;
}

// The signed turn from a to b about the axis, counter-clockwise seen from the axis tip.
float AngleDelta(lua_State* L, const Vector3& axis) {
    const Vector3 a = Normalized(VectorArg(L, 1));
    const Vector3 b = Normalized(VectorArg(L, 2));
    return std::atan2(Dot(axis, Cross(a, b)), Dot(a, b));
}

// (axis · sin(half), cos(half)), normalised as a whole (the identity when too short).
Quaternion AxisAngle(const Vector3& axis, float half) {
    const float s = std::sin(half);
    Quaternion q{axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
    q.Normalize();
    return q;
}

Vector3 Clamped(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const Vector3 v = VectorArg(L, 1);
    const float maxLength = NumberArg(L, 2);
    const float minLength = count == 3 ? NumberArg(L, 3) : 0.0f;
    const float length = Length(v);
    float target;
    if (length < minLength)
        target = minLength;
    else if (length > maxLength)
        target = maxLength;
    else
        return v;
    const float divisor = LengthSquared(v) - kNormalizeEpsilon < 0.0f ? 1.0f : length;
    return v * (target / divisor);
}

// MathRayAgentIntersect(origin, direction, agent) -> the entry parameter of the segment origin to
// origin + direction into the agent's selection box (in the agent's own frame, untransformed), or
// nil: 0 when the origin is inside, 1 when only the end is.
int MathRayAgentIntersect(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 3);
    const Vector3 origin = VectorArg(L, 1);
    const Vector3 direction = VectorArg(L, 2);
    lua_settop(L, 0);
    Node* node = agent ? agent->GetNode() : nullptr;
    Selectable* selectable = node ? node->GetObjData<Selectable>(Symbol(), false) : nullptr;
    float t = 0.0f;
    Vector3 point;
    if (!selectable || !selectable->GetBoundingBox().SegmentEntry(origin, origin + direction, t, point)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, t);
    return 1;
}

// Unguarded: a = b gives NaN.
int MathPointLineDistance(lua_State* L) {
    const Vector3 point = VectorArg(L, 1);
    const Vector3 a = VectorArg(L, 2);
    const Vector3 b = VectorArg(L, 3);
    const Vector3 ab = b - a;
    return LuaReturnNumber(L, std::sqrt(LengthSquared(Cross(ab, a - point)) / LengthSquared(ab)));
}

// The whole line is tested, so the point may lie behind the origin; parallel gives (0, 0, 0).
int MathRayPlaneIntersect(lua_State* L) {
    const Vector3 origin = VectorArg(L, 1);
    const Vector3 direction = VectorArg(L, 2);
    const Vector3 planePoint = VectorArg(L, 3);
    const Vector3 normal = VectorArg(L, 4);
    const float d = Dot(direction, normal);
    if (d == 0.0f)
        return PushVector(L, Vector3::Zero);
    const float t = (Dot(normal, origin) - Dot(normal, planePoint)) / d;
    return PushVector(L, origin - direction * t);
}

int MathDoRayAndPlaneIntersect(lua_State* L) {
    const Vector3 direction = VectorArg(L, 2);
    const Vector3 normal = VectorArg(L, 4);
    return LuaReturnBoolean(L, Dot(direction, normal) != 0.0f);
}

// MathRotateAroundAxis(vector, axis, degrees): the axis is not normalised, the quaternion is.
int MathRotateAroundAxis(lua_State* L) {
    const Vector3 v = VectorArg(L, 1);
    const Vector3 axis = VectorArg(L, 2);
    const float degrees = NumberArg(L, 3);
    return PushVector(L, Vector3::Rotate(v, AxisAngle(axis, degrees * kDegreesToRadians * 0.5f)));
}

// (pitch, yaw, 0) in degrees.
int MathGetEulars(lua_State* L) {
    const Polar polar = Polar::FromVector3(Normalized(VectorArg(L, 1)));
    return PushVector(L, Vector3{polar.mPhi * kRadiansToDegrees, polar.mTheta * kRadiansToDegrees, 0.0f});
}

// Quaternion() the identity; Quaternion(direction) turns +z into it (a zero direction gives the
// identity); Quaternion(axis, radians). Other counts return their arguments.
int QuaternionNew(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Quaternion q;
    if (count == 1) {
        Quaternion::SetDirection(q, Normalized(VectorArg(L, 1)));
    } else if (count == 2) {
        const Vector3 axis = Normalized(VectorArg(L, 1));
        q = AxisAngle(axis, NumberArg(L, 2) * 0.5f);
    } else if (count > 2) {
        return count;
    }
    lua_settop(L, 0);
    LuaPushQuaternion(L, q);
    return 1;
}

int QuaternionGetEuler(lua_State* L) {
    const Quaternion q = QuaternionArg(L, 1);
    Vector3 angles;
    Quaternion::GetEuler(q, angles.x, angles.y, angles.z);
    return PushVector(L, angles);
}

int QuaternionGetForward(lua_State* L) { return PushVector(L, Vector3::Rotate(Vector3::UnitZ, QuaternionArg(L, 1))); }

int QuaternionSlerp(lua_State* L) {
    const Quaternion a = QuaternionArg(L, 1);
    const Quaternion b = QuaternionArg(L, 2);
    const float t = NumberArg(L, 3);
    Quaternion result;
    Quaternion::Slerp(result, a, b, t);
    lua_settop(L, 0);
    LuaPushQuaternion(L, result);
    return 1;
}

// a ⊗ b, not normalised: b acts first.
int QuaternionComposite(lua_State* L) {
    const Quaternion a = QuaternionArg(L, 1);
    const Quaternion b = QuaternionArg(L, 2);
    lua_settop(L, 0);
    LuaPushQuaternion(L, a * b);
    return 1;
}

// Vector(), Vector(v), Vector(x, y), Vector(x, y, z); four or more arguments come back unchanged.
int VectorNew(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Vector3 v;
    if (count == 1)
        v = VectorArg(L, 1);
    else if (count == 2)
        v = Vector3{NumberArg(L, 1), NumberArg(L, 2), 0.0f};
    else if (count == 3)
        v = Vector3{NumberArg(L, 1), NumberArg(L, 2), NumberArg(L, 3)};
    else if (count > 3)
        return count;
    return PushVector(L, v);
}

// VectorSet(table, x, y, z): a non-table is reported and left alone (no raise).
int VectorSet(lua_State* L) {
    if (!lua_istable(L, 1)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "VectorSet: argument 1 is not a table");
        lua_settop(L, 0);
        return 0;
    }
    const Vector3 v{NumberArg(L, 2), NumberArg(L, 3), NumberArg(L, 4)};
    return WriteInPlace(L, v);
}

// Infinities count as finite: only NaN is refused.
int VectorIsFinite(lua_State* L) {
    const Vector3 v = VectorArg(L, 1);
    return LuaReturnBoolean(L, !std::isnan(v.x) && !std::isnan(v.y) && !std::isnan(v.z));
}

int VectorGetPitchDelta(lua_State* L) { return LuaReturnNumber(L, AngleDelta(L, Vector3::UnitX)); }
int VectorGetYawDelta(lua_State* L) { return LuaReturnNumber(L, AngleDelta(L, Vector3::UnitY)); }
int VectorGetRollDelta(lua_State* L) { return LuaReturnNumber(L, AngleDelta(L, Vector3::UnitZ)); }

int VectorCompare(lua_State* L) {
    const Vector3 a = VectorArg(L, 1);
    const Vector3 b = VectorArg(L, 2);
    return LuaReturnBoolean(L, LengthSquared(b - a) < 1e-8f);
}

// Unguarded: a zero b gives NaN.
int VectorProject(lua_State* L) {
    const Vector3 a = VectorArg(L, 1);
    const Vector3 b = VectorArg(L, 2);
    return PushVector(L, b * (Dot(a, b) / Dot(b, b)));
}

Vector3 Difference(lua_State* L) {
    const Vector3 a = VectorArg(L, 1);
    return a - VectorArg(L, 2);
}
int VectorSubtract(lua_State* L) { return PushVector(L, Difference(L)); }
int VectorSubtractInPlace(lua_State* L) { return WriteInPlace(L, Difference(L)); }

Vector3 CrossOf(lua_State* L) {
    const Vector3 a = VectorArg(L, 1);
    return Cross(a, VectorArg(L, 2));
}
int VectorCross(lua_State* L) { return PushVector(L, CrossOf(L)); }
int VectorCrossInPlace(lua_State* L) { return WriteInPlace(L, CrossOf(L)); }

int VectorDot(lua_State* L) {
    const Vector3 a = VectorArg(L, 1);
    return LuaReturnNumber(L, Dot(a, VectorArg(L, 2)));
}

int VectorDistance(lua_State* L) { return LuaReturnNumber(L, Length(Difference(L))); }
int VectorDistanceSq(lua_State* L) { return LuaReturnNumber(L, LengthSquared(Difference(L))); }
int VectorLength(lua_State* L) { return LuaReturnNumber(L, Length(VectorArg(L, 1))); }
int VectorLengthSq(lua_State* L) { return LuaReturnNumber(L, LengthSquared(VectorArg(L, 1))); }

Vector3 Sum(lua_State* L) {
    const Vector3 a = VectorArg(L, 1);
    return a + VectorArg(L, 2);
}
int VectorAdd(lua_State* L) { return PushVector(L, Sum(L)); }
int VectorAddInPlace(lua_State* L) { return WriteInPlace(L, Sum(L)); }

int VectorClamp(lua_State* L) { return PushVector(L, Clamped(L)); }
int VectorClampInPlace(lua_State* L) { return WriteInPlace(L, Clamped(L)); }

Vector3 Scaled(lua_State* L) {
    const Vector3 v = VectorArg(L, 1);
    return v * NumberArg(L, 2);
}
int VectorScale(lua_State* L) { return PushVector(L, Scaled(L)); }
int VectorScaleInPlace(lua_State* L) { return WriteInPlace(L, Scaled(L)); }

int VectorNegate(lua_State* L) { return PushVector(L, -VectorArg(L, 1)); }
int VectorNegateInPlace(lua_State* L) { return WriteInPlace(L, -VectorArg(L, 1)); }

// VectorNormalize(v [, length]): the length defaults to 1 below two arguments.
int VectorNormalize(lua_State* L) {
    const Vector3 v = VectorArg(L, 1);
    const float length = lua_gettop(L) < 2 ? 1.0f : NumberArg(L, 2);
    return PushVector(L, v * LengthFactor(v, length));
}
int VectorNormalizeInPlace(lua_State* L) {
    const Vector3 v = VectorArg(L, 1);
    return WriteInPlace(L, v * LengthFactor(v, 1.0f));
}

Vector3 WithLength(lua_State* L) {
    const Vector3 v = VectorArg(L, 1);
    return v * LengthFactor(v, NumberArg(L, 2));
}
int VectorSetLength(lua_State* L) { return PushVector(L, WithLength(L)); }
int VectorSetLengthInPlace(lua_State* L) { return WriteInPlace(L, WithLength(L)); }

constexpr ScriptBindingRow kRows[] = {
    {"MathRayAgentIntersect", &MathRayAgentIntersect},
    {"MathPointLineDistance", &MathPointLineDistance},
    {"MathRayPlaneIntersect", &MathRayPlaneIntersect},
    {"MathDoRayAndPlaneIntersect", &MathDoRayAndPlaneIntersect},
    {"MathRotateAroundAxis", &MathRotateAroundAxis},
    {"MathGetEulars", &MathGetEulars},
    {"Quaternion", &QuaternionNew},
    {"QuaternionGetEuler", &QuaternionGetEuler},
    {"QuaternionGetForward", &QuaternionGetForward},
    {"QuaternionSlerp", &QuaternionSlerp},
    {"QuaternionComposite", &QuaternionComposite},
    {"Vector", &VectorNew},
    {"VectorSet", &VectorSet},
    {"VectorIsFinite", &VectorIsFinite},
    {"VectorGetPitchDelta", &VectorGetPitchDelta},
    {"VectorGetYawDelta", &VectorGetYawDelta},
    {"VectorGetRollDelta", &VectorGetRollDelta},
    {"VectorCompare", &VectorCompare},
    {"VectorProject", &VectorProject},
    {"VectorSubtract", &VectorSubtract},
    {"VectorSubtractInPlace", &VectorSubtractInPlace},
    {"VectorCross", &VectorCross},
    {"VectorCrossInPlace", &VectorCrossInPlace},
    {"VectorDot", &VectorDot},
    {"VectorDistance", &VectorDistance},
    {"VectorDistanceSq", &VectorDistanceSq},
    {"VectorLength", &VectorLength},
    {"VectorLengthSq", &VectorLengthSq},
    {"VectorAdd", &VectorAdd},
    {"VectorAddInPlace", &VectorAddInPlace},
    {"VectorClamp", &VectorClamp},
    {"VectorClampInPlace", &VectorClampInPlace},
    {"VectorScale", &VectorScale},
    {"VectorScaleInPlace", &VectorScaleInPlace},
    {"VectorNegate", &VectorNegate},
    {"VectorNegateInPlace", &VectorNegateInPlace},
    {"VectorNormalize", &VectorNormalize},
    {"VectorNormalizeInPlace", &VectorNormalizeInPlace},
    {"VectorSetLength", &VectorSetLength},
    {"VectorSetLengthInPlace", &VectorSetLengthInPlace},
};

} // namespace math_rows
} // namespace

void RegisterMathFunctions() { RegisterScriptBindingTable<math_rows::kRows>(eScriptGroupMath); }
