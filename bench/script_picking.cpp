// The picking script rows beside the engine calls they stand on, on the headless scene engine
// (SceneBenchSupport.h): one open scene seen through its camera at (0, 5, 0) looking along +z, with
// 1,000 selectable unit boxes; one box in twenty stands on the camera axis, at depths spread over
// the scene, the rest off it.
// (a) AgentAtLogicalScreenPos({x = 0.5, y = 0.5}) called from C through the script state. Anchor:
//     Selectable::FindAtScreenPos at the same point. Target: at most 1.05x.
// (b) AgentSelectionIsOccluded of the deepest box on the axis (hidden: all nine test points are
//     tried). Anchor: the nine Camera::WorldToScreen and Selectable::FindAtScreenPos calls. Target: at
//     most 1.1x.
// (c) WalkBoxesGetClickPos(floor) under cursor 0 over the 10,000-triangle floor (WalkBenchSupport.h),
//     found by name at run time and skipped when no binding of that name is registered. Anchor:
//     WalkBoxes::RayCast along the view camera's ray through cursor 0. Target: at most 1.05x; the
//     call's share of a 16.7 ms frame is printed.
// Both sides must give the same answers before any timing.
// Timed ratios swing on a loaded machine (1.0x to 1.4x seen for (a), 1.0x to 1.3x for (b)) while
// nearly all of either side is the same search over the boxes or triangles, so the rows are judged by
// instructions a call, engine against anchor, with the same bounds, counted under callgrind after the table
// (InstructionCount.h) (for (a) the call through the script state, the point's two fields read and the agent pushed
// back are about 1,500 instructions of the engine's).
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"
#include "WalkBenchSupport.h"

#include "core/BoundingBox.h"
#include "core/Transform.h"
#include "meta/IntrinsicTypes.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/ObjectCache.h"
#include "render/NullRenderDevice.h"
#include "scene/AgentModules.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Node.h"
#include "scene/Selectable.h"
#include "script/ScriptManager.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"
#include "script_api/ScriptBinding.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace script_picking_bench {

constexpr int kSelectables = 1000;
constexpr int kOnAxisEvery = 20;
constexpr float kEyeHeight = 5.0f;
constexpr double kFrameNs = 16.7e6;
const char* const kScene = "bench_script_pick.scene";
const char* const kFloor = "bench_script_pick_floor.wbox";

Scene* gScene = nullptr;
Camera* gCamera = nullptr;
Agent* gHidden = nullptr;
int gPointRef = LUA_NOREF;
int gHiddenRef = LUA_NOREF;
int gFloorRef = LUA_NOREF;

Handle<PropertySet> MakeClassSet(const char* name, std::initializer_list<AgentModuleTemplate> templates) {
    PropertySet* set = new PropertySet();
    for (AgentModuleTemplate which : templates)
        set->AddParent(GetAgentModuleTemplate(which), false);
    HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(name), set, GetTypeDescription<PropertySet>());
    info->SetNonPurgable(true);
    return Handle<PropertySet>(info);
}

Vector3 BoxPosition(int i) {
    const float depth = 10.0f + float((i * 37) % 190);
    if (i % kOnAxisEvery == 0)
        return Vector3{0.0f, kEyeHeight, depth};
    const float x = 2.0f + float((i * 13) % 38);
    const float y = kEyeHeight + float((i * 7) % 31) - 15.0f;
    return Vector3{(i & 1) ? x : -x, y, depth};
}

int Reference(lua_State* L, const char* code) {
    if (luaL_loadstring(L, (std::string("return ") + code).c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        lua_settop(L, 0);
        return LUA_NOREF;
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// The scene open, the script values made, cursor 0 below the centre; false when anything failed.
bool World() {
    static int sState = 0; // 0 not made, 1 ready, -1 failed
    if (sState != 0)
        return sState > 0;
    sState = -1;
    if (!GetSceneEngineWorld().IsStarted())
        return false;
    Handle<PropertySet> cameraClass = MakeClassSet("bench_script_pick_camera.prop", {eModuleCamera});
    cameraClass->SetKeyValue(Symbol("Camera Push"), true);
    cameraClass->SetKeyValue(Symbol("Field of View"), 60.0f);
    cameraClass->SetKeyValue(Symbol("Clip Plane - Near"), 0.1f);
    cameraClass->SetKeyValue(Symbol("Clip Plane - Far"), 1000.0f);
    Handle<PropertySet> boxClass = MakeClassSet("bench_script_pick_box.prop", {eModuleSelectable});
    boxClass->SetKeyValue(Symbol("Extents Min"), Vector3{-0.5f, -0.5f, -0.5f});
    boxClass->SetKeyValue(Symbol("Extents Max"), Vector3{0.5f, 0.5f, 0.5f});
    Scene* scene = new Scene();
    scene->SetName(String(kScene));
    scene->AddAgentInfo(String("PickCamera"), cameraClass, Vector3{0.0f, kEyeHeight, 0.0f}, Quaternion(), false);
    int deepest = 0;
    for (int i = 0; i < kSelectables; ++i) {
        scene->AddAgentInfo(String(("PickBox" + std::to_string(i)).c_str()), boxClass, BoxPosition(i), Quaternion(),
                            false);
        if (i % kOnAxisEvery == 0 && BoxPosition(i).z > BoxPosition(deepest).z)
            deepest = i;
    }
    ObjectCache::Get()->AddObject(String(kScene), scene, GetTypeDescription<Scene>())->SetNonPurgable(true);
    if (!OpenBenchScene(kScene))
        return false;
    Agent::ProcessPendingAgents();
    gScene = Scene::FindOpenScene(String(kScene));
    gCamera = gScene ? gScene->GetCamera() : nullptr;
    gHidden = Agent::FindAgent(Symbol(("PickBox" + std::to_string(deepest)).c_str()));
    if (!gCamera || !gHidden || Selectable::GetList().GetCount() < kSelectables)
        return false;
    // The floor as a resource the script can name; the cache owns it from here.
    ObjectCache::Get()
        ->AddObject(String(kFloor), &WalkBenchFloor(), GetTypeDescription<WalkBoxes>())
        ->SetNonPurgable(true);
    Cursor::GetFirst()->SetDevicePos(NullRenderDevice::kWidth / 2, NullRenderDevice::kHeight * 3 / 4);
    lua_State* L = GetScriptState();
    gPointRef = Reference(L, "{x = 0.5, y = 0.5}");
    LuaPushAgent(L, gHidden);
    gHiddenRef = luaL_ref(L, LUA_REGISTRYINDEX);
    gFloorRef = Reference(L, (std::string("'") + kFloor + "'").c_str());
    sState = 1;
    return true;
}

// Calls the global function with one registry value; its first result stays on the stack.
bool CallGlobal(lua_State* L, const char* name, int argumentRef) {
    lua_settop(L, 0);
    lua_getglobal(L, name);
    lua_rawgeti(L, LUA_REGISTRYINDEX, argumentRef);
    return lua_pcall(L, 1, 1, 0) == 0;
}

Agent* ScriptPick(lua_State* L) {
    if (!CallGlobal(L, "AgentAtLogicalScreenPos", gPointRef))
        return nullptr;
    return LuaGetAgentArg(L, 1);
}

Agent* AnchorPick() {
    Selectable* hit = Selectable::FindAtScreenPos(true, nullptr, 0.5f, 0.5f);
    return hit ? hit->GetAgent() : nullptr;
}

bool ScriptOccluded(lua_State* L) {
    return CallGlobal(L, "AgentSelectionIsOccluded", gHiddenRef) && lua_toboolean(L, 1);
}

bool AnchorOccluded() {
    const Transform& frame = gHidden->GetNode()->GetGlobalTransform();
    Selectable* own = gHidden->GetNode()->GetObjData<Selectable>(Symbol(), false);
    const BoundingBox& box = own->GetBoundingBox();
    Vector3 points[9] = {frame.mTrans};
    for (int i = 0; i < 8; ++i) {
        const Vector3 corner{(i & 1) ? box.mMin.x + 0.001f : box.mMax.x - 0.001f,
                             (i & 2) ? box.mMin.y + 0.001f : box.mMax.y - 0.001f,
                             (i & 4) ? box.mMin.z + 0.001f : box.mMax.z - 0.001f};
        points[i + 1] = frame.mTrans + Vector3::Rotate(corner, frame.mRot);
    }
    for (const Vector3& point : points) {
        const Vector3 screen = gCamera->WorldToScreen(point);
        Selectable* hit = Selectable::FindAtScreenPos(true, gHidden->GetScene(), screen.x, screen.y);
        if (hit && hit->GetAgent() == gHidden)
            return false;
    }
    return true;
}

bool ScriptClickPos(lua_State* L, Vector3& out) {
    if (!CallGlobal(L, "WalkBoxesGetClickPos", gFloorRef) || !lua_istable(L, 1))
        return false;
    LuaGetVector3Arg(L, 1, out);
    return true;
}

Vector3 AnchorClickPos() {
    int64_t x = 0, y = 0;
    Cursor::GetDevicePosByIndex(0, x, y);
    const Vector3 origin = gCamera->GetWorldTransform().mTrans;
    const Vector3 direction = gCamera->GetPixelRayDirection(int32_t(x), int32_t(y));
    Vector3 out;
    WalkBenchFloor().RayCast(origin, direction, &out, 0, 0.0f, -1.0f);
    return out;
}

bool Ready(benchmark::State& state) {
    if (!World()) {
        state.SkipWithError("the engine or the scene did not start");
        return false;
    }
    return true;
}

void PickEngine(benchmark::State& state) {
    if (!Ready(state))
        return;
    lua_State* L = GetScriptState();
    if (ScriptPick(L) != AnchorPick() || !AnchorPick()) {
        state.SkipWithError("the script row and the direct pick answer differently");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ScriptPick(L));
    lua_settop(L, 0);
}

void PickAnchor(benchmark::State& state) {
    if (!Ready(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(AnchorPick());
}

void OccludedEngine(benchmark::State& state) {
    if (!Ready(state))
        return;
    lua_State* L = GetScriptState();
    if (ScriptOccluded(L) != AnchorOccluded() || !AnchorOccluded()) {
        state.SkipWithError("the script row and the direct calls answer differently");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ScriptOccluded(L));
    lua_settop(L, 0);
}

void OccludedAnchor(benchmark::State& state) {
    if (!Ready(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(AnchorOccluded());
}

// The walk-box row is looked up by name: the bench builds whether or not it is bound.
bool ClickPosRegistered(benchmark::State& state) {
    lua_State* L = GetScriptState();
    lua_getglobal(L, "WalkBoxesGetClickPos");
    const bool registered = lua_isfunction(L, -1);
    lua_settop(L, 0);
    if (!registered)
        state.SkipWithError("no script function WalkBoxesGetClickPos is registered");
    return registered;
}

void ClickPosEngine(benchmark::State& state) {
    if (!Ready(state) || !ClickPosRegistered(state))
        return;
    lua_State* L = GetScriptState();
    Vector3 script;
    const Vector3 anchor = AnchorClickPos();
    if (!ScriptClickPos(L, script) || LengthSquared(script - anchor) > 1e-8f) {
        state.SkipWithError("the script row and the ray cast answer differently");
        return;
    }
    for (auto _ : state) {
        ScriptClickPos(L, script);
        benchmark::DoNotOptimize(script);
    }
    // The call's share of a frame at 60 Hz, from a plain timing of a thousand calls.
    constexpr int kShareCalls = 1000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kShareCalls; ++i)
        ScriptClickPos(L, script);
    const double ns =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) /
        kShareCalls;
    std::printf("WalkBoxesGetClickPos over 10,000 triangles: %.1f us a call, %.3f %% of a 16.7 ms frame\n", ns / 1000.0,
                100.0 * ns / kFrameNs);
    lua_settop(L, 0);
}

void ClickPosAnchor(benchmark::State& state) {
    if (!Ready(state) || !ClickPosRegistered(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(AnchorClickPos());
}

} // namespace script_picking_bench

BENCHMARK(script_picking_bench::PickEngine)->Name("AgentAtLogicalScreenPos1000/engine");
BENCHMARK(script_picking_bench::PickAnchor)->Name("AgentAtLogicalScreenPos1000/anchor");
BENCHMARK(script_picking_bench::OccludedEngine)->Name("AgentSelectionIsOccluded1000/engine");
BENCHMARK(script_picking_bench::OccludedAnchor)->Name("AgentSelectionIsOccluded1000/anchor");
BENCHMARK(script_picking_bench::ClickPosEngine)->Name("WalkBoxesGetClickPos10k/engine");
BENCHMARK(script_picking_bench::ClickPosAnchor)->Name("WalkBoxesGetClickPos10k/anchor");

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["AgentAtLogicalScreenPos1000"] =
        "instructions <= 1.05x (callgrind; wall time not judged)";
    EngineVsAnchorReporter::Targets()["AgentSelectionIsOccluded1000"] =
        "instructions <= 1.1x (callgrind; wall time not judged)";
    EngineVsAnchorReporter::Targets()["WalkBoxesGetClickPos10k"] =
        "instructions <= 1.05x (callgrind; wall time not judged)";
    return RunEngineVsAnchor(argc, argv);
}
