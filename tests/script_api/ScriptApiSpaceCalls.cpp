// The sweep world's decoded space calls (fuzz/script_space.cpp and its seed replay): sequences of
// transform, hierarchy, picking, camera, cursor, path, walk-box, physics and math calls over six
// agents, numbers drawn from the hostile list (NaN, infinities, +-1e30, denormals, -0) or the
// bytes. After every call the nodes of every agent must be finite and every parent chain must end
// within the node count.
#include "script_api/ScriptApiSweep.h"

#include "common/ConsoleCapture.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "script/ScriptObject.h"
#include "script/ScriptThreads.h"
#include "script/vm/VmAux.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

namespace script_api_space_calls {

// The rows a sequence draws from; only those registered when the world starts take part, so rows
// bound later join by themselves.
const char* const kSpaceFunctionNames[] = {
    // Transforms.
    "AgentGetPos", "AgentSetPos", "AgentGetRot", "AgentGetQuat", "AgentSetRot", "AgentSetRotFromQuat", "AgentIncYRot",
    "AgentIncRot", "AgentGetForwardVec", "AgentGetRightVec", "AgentGetWorldRot", "AgentGetWorldRotQuat",
    "AgentSetWorldRot", "AgentSetWorldRotFromQuat", "AgentGetWorldPos", "AgentSetWorldPos", "AgentFacePos",
    "AgentDistanceToAgent", "AgentLocalToWorld", "AgentWorldToLocal", "AgentRotateToWorld", "AgentRotateToLocal",
    "AgentGetAnglesTo", "AgentTurnTowards",
    // Hierarchy.
    "AgentAttach", "AgentAttachToNode", "AgentDetach", "AgentIsAncestor", "AgentGetParent", "AgentGetParentNode",
    "AgentHasChild", "AgentGetChild", "AgentGetChildren", "AgentGetAttachments", "AgentHasNode", "AgentHide",
    "AgentIsHidden", "AgentEnableMover", "AgentGetCorner",
    // Picking and screen positions.
    "AgentAtCursorPos", "AgentIsUnderCursor", "AgentAtScreenPos", "AgentAtLogicalScreenPos", "AgentSelectionIsOccluded",
    "AgentCollide", "AgentContaining", "AgentGetScreenPos", "AgentGetLogicalScreenPos", "AgentGetSelectionScreenPos",
    "AgentGetSelectionCenter", "AgentIsOnScreen", "AgentGetPixelScale", "AgentGetCamera", "AgentSetSelectable",
    "AgentSetWorldPosFromScreenPos", "AgentSetWorldPosFromLogicalScreenPos", "AgentGetWorldPosFromScreenPos",
    "AgentSetWorldPosFromCursorPos", "AgentGetWorldPosFromCursorPos",
    // Cameras.
    "CameraActivate", "CameraGetScreenPosFromWorldPos", "CameraPush", "CameraPop", "CameraSettle", "CameraGetFOV",
    "CameraSetFOV", "CameraSetNavTarget", "CameraSetNavTargetOffset", "CameraSetNavHome", "CameraSetNavMode",
    "CameraSetNavResetOnActivate", "CameraSetNavChore", "CameraGetSettled", "CameraGetLogicalScreenPos",
    "CameraGetWorldPosFromLogicalScreenPos",
    // Cursors.
    "CursorEnableMultiple", "CursorSet", "CursorReset", "CursorConfine", "CursorGetPos", "CursorGetDevicePos",
    "CursorSetAtScreenCenter", "CursorSetPos", "CursorHide", "CursorHidden", "CursorEnable", "CursorIsEnabled",
    "CursorSetTexture", "CursorSetOffset", "CursorGetTexture", "CursorSetSize", "CursorSetColor", "ScreenPosToWorldDir",
    "CursorGet3DOrigin", "CursorGet3DDirection", "CursorGetAgent", "CursorGetPointOnAgent",
    // Paths.
    "PathAgentTo", "PathAgentToAndWait", "PathAgentWait", "PathAgentFacePos", "PathAgentFaceAgent",
    "PathAgentMatchAgent", "PathAgentFaceCamera", "PathAgentIsPathing", "PathAgentStop", "PathAgentGetSpeedScale",
    "PathAgentSetSpeedScale", "PathAgentGetUsePosition", "PathAgentSetMaxPathLength", "PathAgentGetWalkBoxes",
    "PathAgentDoesPathReachDestination", "PathAgentIsBlocked", "PathAgentGetPathDistanceRemaining",
    "PathAgentSamplePath",
    // Walk boxes.
    "WalkBoxesGetClickPos", "WalkBoxesPosOnWalkBoxes", "WalkBoxesEnableAll", "WalkBoxesDisableTri",
    "WalkBoxesDisableAreaAroundAgent", "WalkBoxesEnableAreaAroundAgent", "WalkBoxesValidatePosition",
    "WalkBoxesSetVertexPos",
    // Physics moves.
    "PhysicsSetDoneMovingCallback", "PhysicsMoveAgentToByTime", "PhysicsMoveAgentToBySpeed",
    "PhysicsMoveAgentThroughByTime", "PhysicsMoveAgentThroughBySpeed", "PhysicsMoveAgent", "PhysicsStopMovingAgent",
    "PhysicsStopAllMovingAgents", "PhysicsGetMovingAgentPos",
    // Math.
    "MathRayAgentIntersect", "MathPointLineDistance", "MathRayPlaneIntersect", "MathDoRayAndPlaneIntersect",
    "MathRotateAroundAxis", "MathGetEulars", "Quaternion", "QuaternionGetEuler", "QuaternionGetForward",
    "QuaternionSlerp", "QuaternionComposite", "Vector", "VectorSet", "VectorIsFinite", "VectorGetPitchDelta",
    "VectorGetYawDelta", "VectorGetRollDelta", "VectorCompare", "VectorProject", "VectorSubtract",
    "VectorSubtractInPlace", "VectorCross", "VectorCrossInPlace", "VectorDot", "VectorDistance", "VectorDistanceSq",
    "VectorLength", "VectorLengthSq", "VectorAdd", "VectorAddInPlace", "VectorClamp", "VectorClampInPlace",
    "VectorScale", "VectorScaleInPlace", "VectorNegate", "VectorNegateInPlace", "VectorNormalize",
    "VectorNormalizeInPlace", "VectorSetLength", "VectorSetLengthInPlace"};

// The six agents: four of the scene and two made for the sequence by script, then the world's
// destroyed one.
const char* const kSpaceAgentNames[] = {"Box", "Shelf", "Cam", "SpaceA", "SpaceB"};
constexpr int32_t kSpaceAgentCount = 6;

// Texts a string argument takes: agent, node, joint, walk-box, chore and class names, and junk.
const char* const kSpaceTexts[] = {"Box", "Shelf", "Cam",  "SpaceA", "root",  "demo.wbox",  "guard",
                                   "",    "x",     "Box ", "a/b",    "1,2,3", "thing.prop", "arm.skl"};

const double kSpaceNumbers[] = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.5,
                                2.0,
                                10.0,
                                90.0,
                                -45.0,
                                360.0,
                                1e30,
                                -1e30,
                                std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::denorm_min(),
                                double(std::numeric_limits<float>::denorm_min()),
                                -double(std::numeric_limits<float>::denorm_min()),
                                double(std::numeric_limits<float>::min()),
                                3.4e38,
                                1e-30,
                                2147483648.0,
                                768.0,
                                1024.0};

constexpr int32_t kMaxCalls = 64;
constexpr int32_t kMaxArguments = 6;

// Argument tags (the tag byte modulo their count).
enum SpaceTag : uint8_t {
    kSpaceNil,
    kSpaceAgent,      // next byte: 0-4 an agent's name, 5 the destroyed one, 6-10 an agent's object
    kSpaceNumber,     // a number (below)
    kSpaceVector,     // {x, y, z}, three numbers
    kSpaceQuaternion, // {x, y, z, w}, four numbers
    kSpaceScreen,     // {x, y}, two numbers
    kSpaceBoolean,    // next byte's low bit
    kSpaceText,       // next byte: one of the texts
    kSpaceTagCount
};

// Nodes visited at most per check: a walk that gets there has no end.
constexpr size_t kNodeLimit = 100000;

bool Finite(const Transform& t) {
    const float values[] = {t.mTrans.x, t.mTrans.y, t.mTrans.z, t.mRot.x, t.mRot.y, t.mRot.z, t.mRot.w};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace script_api_space_calls

std::vector<const ScriptFunctionNode*> ScriptApiSweepTest::SpaceFunctions() {
    using namespace script_api_space_calls;
    std::vector<const ScriptFunctionNode*> rows;
    for (const ScriptFunctionNode* node : RegisteredFunctions()) {
        for (const char* name : kSpaceFunctionNames) {
            if (std::strcmp(node->mpName, name) == 0) {
                rows.push_back(node);
                break;
            }
        }
    }
    return rows;
}

void ScriptApiSweepTest::CheckWorldNodes(const char* name) {
    using namespace script_api_space_calls;
    std::vector<Node*> work;
    for (Agent* agent = Agent::GetList().GetFirst(); agent; agent = Agent::List::GetNext(agent)) {
        if (agent->GetNode())
            work.push_back(agent->GetNode());
    }
    // Down from every agent's node (an attached subtree is walked once per agent above it, so the
    // count only overstates the nodes there are).
    for (size_t i = 0; i < work.size(); ++i) {
        if (work.size() > kNodeLimit) {
            ADD_FAILURE() << name << " left a node tree without end";
            return;
        }
        Node* node = work[i];
        if (!Finite(node->mLocalXform) || !Finite(node->GetGlobalTransform())) {
            ADD_FAILURE() << name << " left a non-finite transform on a node of "
                          << (node->GetAgent() ? node->GetAgent()->GetName().c_str() : "no agent");
            return;
        }
        for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling())
            work.push_back(child);
    }
    for (Node* node : work) {
        size_t depth = 0;
        for (Node* up = node; up && depth <= work.size(); up = up->GetParent())
            ++depth;
        if (depth > work.size()) {
            ADD_FAILURE() << name << " left a parent chain longer than the " << work.size() << " nodes";
            return;
        }
    }
}

double ScriptApiSweepTest::DecodedSpaceNumber(DecodedCallBytes& in) {
    using namespace script_api_space_calls;
    const uint8_t b = in.Byte();
    return b < 0x80 ? kSpaceNumbers[b % std::size(kSpaceNumbers)] : in.Double();
}

void ScriptApiSweepTest::PushDecodedSpaceValue(DecodedCallBytes& in) {
    using namespace script_api_space_calls;
    lua_State* L = GetScriptState();
    auto table = [&](const char* const* keys, int32_t count) {
        lua_createtable(L, 0, count);
        for (int32_t i = 0; i < count; ++i) {
            lua_pushnumber(L, DecodedSpaceNumber(in));
            lua_setfield(L, -2, keys[i]);
        }
    };
    static const char* const kKeys[] = {"x", "y", "z", "w"};
    switch (in.Byte() % kSpaceTagCount) {
    case kSpaceAgent: {
        const int32_t which = in.Byte() % (2 * kSpaceAgentCount - 1);
        if (which < kSpaceAgentCount - 1) {
            lua_pushstring(L, kSpaceAgentNames[which]);
        } else {
            // The destroyed agent's record, or a live agent's object.
            lua_getglobal(L, "qvSpaceAgents");
            lua_rawgeti(L, -1, which - (kSpaceAgentCount - 1) + 1);
            lua_remove(L, -2);
        }
        return;
    }
    case kSpaceNumber:
        lua_pushnumber(L, DecodedSpaceNumber(in));
        return;
    case kSpaceVector:
        table(kKeys, 3);
        return;
    case kSpaceQuaternion:
        table(kKeys, 4);
        return;
    case kSpaceScreen:
        table(kKeys, 2);
        return;
    case kSpaceBoolean:
        lua_pushboolean(L, in.Byte() & 1);
        return;
    case kSpaceText:
        lua_pushstring(L, kSpaceTexts[in.Byte() % std::size(kSpaceTexts)]);
        return;
    default:
        lua_pushnil(L);
        return;
    }
}

void ScriptApiSweepTest::RunDecodedSpaceCalls(const uint8_t* data, size_t size) {
    using namespace script_api_space_calls;
    const std::vector<const ScriptFunctionNode*> rows = SpaceFunctions();
    if (rows.empty() || !GetScriptState() || mHarnessRef == -1) {
        ADD_FAILURE() << "no space function or no world";
        return;
    }
    EngineLog::Calls().clear();
    EngineLog::Lines().clear();
    // qvSpaceAgents: the destroyed agent's record first, then the five live agents' objects.
    Run("AgentCreate('SpaceA', 'thing.prop', {x = 2, y = 0, z = 1}) "
        "AgentCreate('SpaceB', 'pick.prop', {x = -1, y = 0, z = 2}) "
        "qvSpaceAgents = {qvSweepWorld.gone} "
        "for _, name in ipairs({'Box', 'Shelf', 'Cam', 'SpaceA', 'SpaceB'}) do "
        "  qvSpaceAgents[#qvSpaceAgents + 1] = AgentFind(name) "
        "end");
    Frame();
    DecodedCallBytes in{data, size, 0};
    const int32_t calls = int32_t(in.Byte() % (kMaxCalls + 1));
    std::vector<Ptr<ScriptObject>> threads;
    {
        ConsoleCapture capture;
        for (int32_t call = 0; call < calls && !HasFailure(); ++call) {
            const ScriptFunctionNode* node = rows[in.Short() % rows.size()];
            const int32_t count = int32_t(in.Byte() % (kMaxArguments + 1));
            lua_State* L = GetScriptState();
            lua_settop(L, 0);
            lua_rawgeti(L, LUA_GLOBALSINDEX, mHarnessRef);
            lua_pushcfunction(L, node->mpFunction);
            lua_pushinteger(L, lua_Integer(call + 1));
            bool firstIsTable = false;
            for (int32_t i = 0; i < count; ++i) {
                PushDecodedSpaceValue(in);
                if (i == 0)
                    firstIsTable = lua_istable(L, -1);
            }
            threads.push_back(StartScriptThread(L, 1));
            lua_settop(GetScriptState(), 0);
            Frame();
            if (Raised(threads.back().Get(), call + 1) && !ExpectedRaiseFor(node->mpName, firstIsTable))
                ADD_FAILURE() << node->mpName << " with " << count << " decoded arguments raised";
            CheckWorldNodes(node->mpName);
        }
        for (Ptr<ScriptObject>& thread : threads) {
            if (thread && thread->GetThreadState() != ThreadData::eDead)
                thread->SetThreadState(ThreadData::eDead);
        }
        threads.clear();
        CheckLines("a space call", capture);
    }
    Run("qvSweepState = {} qvSpaceAgents = nil "
        "for _, name in ipairs({'SpaceA', 'SpaceB'}) do if AgentExists(name) then AgentDestroy(name) end end");
    Frame();
    Restore();
}

std::vector<std::vector<uint8_t>> ScriptApiSweepTest::DecodedSpaceSeeds() {
    using namespace script_api_space_calls;
    const std::vector<const ScriptFunctionNode*> rows = SpaceFunctions();
    // Each row once, in sequences of eight: an agent by name, a vector with a hostile number, a
    // quaternion, then a screen position; the agents, numbers and forms rotate with the row.
    std::vector<std::vector<uint8_t>> seeds;
    for (size_t first = 0; first < rows.size(); first += 8) {
        std::vector<uint8_t> seed = {uint8_t(std::min<size_t>(8, rows.size() - first))};
        for (size_t i = first; i < rows.size() && i < first + 8; ++i) {
            seed.push_back(uint8_t(i & 0xff));
            seed.push_back(uint8_t(i >> 8));
            const uint8_t agent = uint8_t(i % (2 * kSpaceAgentCount - 1));
            const uint8_t number = uint8_t(i % std::size(kSpaceNumbers));
            switch (i % 3) {
            case 0: // (agent, vector)
                seed.insert(seed.end(), {2, kSpaceAgent, agent, kSpaceVector, number, 2, 6});
                break;
            case 1: // (vector, vector, number)
                seed.insert(seed.end(), {3, kSpaceVector, 3, number, 1, kSpaceVector, 0, 0, 2, kSpaceNumber, 7});
                break;
            default: // (agent, agent, quaternion, screen position)
                seed.insert(seed.end(), {4, kSpaceAgent, agent, kSpaceAgent, uint8_t((i + 1) % 11), kSpaceQuaternion, 0,
                                         0, number, 2, kSpaceScreen, 4, 4});
                break;
            }
        }
        seeds.push_back(seed);
    }
    return seeds;
}
