// Picking through a pixel on the headless engine (SceneBenchSupport.h): 1,000 selectables in three
// open scenes of render priorities 1, 2 and 0 (opened in that order, so the list runs 0, 2, 1), each
// scene seen through its own camera at the origin looking along +z. About 5 % of the boxes stand on
// the camera axis, under the centre pixel, at depths spread over each scene; the rest stand off it.
// (a) FindAtPixel1000: Selectable::FindAtPixel at the centre pixel, selectable-only, every box game-
//     selectable.
// (b) SelectableOnlyHalf1000: the same with every second box not game-selectable (those sit at the
//     back of the list, where a selectable-only pick stops).
// Anchor: the same candidates (same visibility, scene and camera tests) picked by brute force: each
// candidate's ray taken from its camera, its segment tested against all six faces of its box, no
// outcodes, no stop at the first entry that is not game-selectable, no rejection by render priority
// (the priority only ranks the hits). Both picks must give the same answers over a grid of pixels
// before any timing. Target: at most 0.6x.
// (c) FindAtPixel1000SharedRay: case (a) against the anchor with the ray taken once per camera, as the
//     engine takes it: what the outcodes and the early rejections alone are worth. No target.
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"

#include "core/BoundingBox.h"
#include "core/Transform.h"
#include "meta/IntrinsicTypes.h"
#include "meta/ValueTypeReflection.h"
#include "render/NullRenderDevice.h"
#include "scene/AgentModules.h"
#include "scene/Camera.h"
#include "scene/Selectable.h"

#include <string>
#include <vector>

namespace {

constexpr int kScenes = 3;
constexpr int kSelectables = 1000;
constexpr int kOnAxisEvery = 20; // 5 % of the boxes stand under the centre pixel
const int kPriorities[kScenes] = {1, 2, 0};
constexpr int32_t kCenterX = NullRenderDevice::kWidth / 2;
constexpr int32_t kCenterY = NullRenderDevice::kHeight / 2;

Handle<PropertySet> MakeClassSet(const char* name, std::initializer_list<AgentModuleTemplate> templates) {
    PropertySet* set = new PropertySet();
    for (AgentModuleTemplate which : templates)
        set->AddParent(GetAgentModuleTemplate(which), false);
    HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(name), set, GetTypeDescription<PropertySet>());
    info->SetNonPurgable(true);
    return Handle<PropertySet>(info);
}

// Where box i of a scene stands: on the axis every kOnAxisEvery boxes, else off it by 2 to 40 units.
Vector3 BoxPosition(int scene, int i) {
    const float depth = 10.0f + float((i * 37 + scene * 11) % 190);
    if (i % kOnAxisEvery == 0)
        return Vector3{0.0f, 0.0f, depth};
    const float x = 2.0f + float((i * 13) % 38);
    const float y = float((i * 7) % 31) - 15.0f;
    return Vector3{(i & 1) ? x : -x, y, depth};
}

// The three scenes, open; false when the engine or a scene did not start.
bool World() {
    static int sState = 0; // 0 not made, 1 ready, -1 failed
    if (sState != 0)
        return sState > 0;
    sState = -1;
    if (!GetSceneEngineWorld().IsStarted())
        return false;
    Handle<PropertySet> cameraClass = MakeClassSet("bench_pick_camera.prop", {eModuleCamera});
    cameraClass->SetKeyValue(Symbol("Camera Push"), true);
    cameraClass->SetKeyValue(Symbol("Field of View"), 60.0f);
    cameraClass->SetKeyValue(Symbol("Clip Plane - Near"), 0.1f);
    cameraClass->SetKeyValue(Symbol("Clip Plane - Far"), 1000.0f);
    Handle<PropertySet> boxClass = MakeClassSet("bench_pick_box.prop", {eModuleSelectable});
    boxClass->SetKeyValue(Symbol("Extents Min"), Vector3{-0.5f, -0.5f, -0.5f});
    boxClass->SetKeyValue(Symbol("Extents Max"), Vector3{0.5f, 0.5f, 0.5f});
    for (int s = 0; s < kScenes; ++s) {
        const std::string name = "bench_pick_" + std::to_string(s) + ".scene";
        Scene* scene = new Scene();
        scene->SetName(String(name.c_str()));
        scene->AddAgentInfo(String("Camera"), cameraClass, Vector3(), Quaternion(), false);
        const int count = kSelectables / kScenes + (s < kSelectables % kScenes ? 1 : 0);
        for (int i = 0; i < count; ++i)
            scene->AddAgentInfo(String(("Box" + std::to_string(i)).c_str()), boxClass, BoxPosition(s, i), Quaternion(),
                                false);
        HandleObjectInfo* info =
            ObjectCache::Get()->AddObject(String(name.c_str()), scene, GetTypeDescription<Scene>());
        info->SetNonPurgable(true);
        Scene::RequestAdd(String(name.c_str()), String());
        Scene::UpdateScenes();
        Scene* open = Scene::FindOpenScene(String(name.c_str()));
        if (!open || !open->GetCamera())
            return false;
        open->SetRenderPriority(kPriorities[s]);
    }
    if (Selectable::GetList().GetCount() != kSelectables)
        return false;
    sState = 1;
    return true;
}

// Every second box (in list order) not game-selectable, or all game-selectable again.
void SetHalfNotSelectable(bool half) {
    std::vector<Selectable*> all;
    for (Selectable* s = Selectable::GetList().GetFirst(); s; s = Selectable::List::GetNext(s))
        all.push_back(s);
    int index = 0;
    for (Selectable* s : all)
        s->SetGameSelectable(!half || (index++ % 2) == 0);
}

// The brute-force segment test: t = 0 with p0 inside, t = 1 with p1 inside, else the least
// parameter in [0, 1] over the six faces whose crossing lies within the face's rectangle.
bool BruteForceHit(const BoundingBox& box, const Vector3& p0, const Vector3& p1, float& t) {
    auto inside = [&box](const Vector3& p) {
        return box.mMin.x <= p.x && p.x <= box.mMax.x && box.mMin.y <= p.y && p.y <= box.mMax.y && box.mMin.z <= p.z &&
               p.z <= box.mMax.z;
    };
    if (inside(p0)) {
        t = 0.0f;
        return true;
    }
    if (inside(p1)) {
        t = 1.0f;
        return true;
    }
    const float a[3] = {p0.x, p0.y, p0.z};
    const float d[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const float lo[3] = {box.mMin.x, box.mMin.y, box.mMin.z};
    const float hi[3] = {box.mMax.x, box.mMax.y, box.mMax.z};
    float best = 2.0f;
    for (int axis = 0; axis < 3; ++axis) {
        for (const float plane : {lo[axis], hi[axis]}) {
            if (d[axis] == 0.0f)
                continue;
            const float s = (plane - a[axis]) * (1.0f / d[axis]);
            if (s < 0.0f || s > 1.0f || s >= best)
                continue;
            bool within = true;
            for (int other = 0; other < 3 && within; ++other) {
                if (other == axis)
                    continue;
                const float c = a[other] + s * d[other];
                within = lo[other] <= c && c <= hi[other];
            }
            if (within)
                best = s;
        }
    }
    if (best == 2.0f)
        return false;
    t = best;
    return true;
}

// With shareRay, the ray is taken once per camera, as the engine does; otherwise per candidate.
Selectable* AnchorPick(int32_t x, int32_t y, bool selectableOnly, bool shareRay = false) {
    Camera* rayCamera = nullptr;
    Vector3 rayDirection;
    Selectable* best = nullptr;
    int32_t bestPriority = -10000;
    float bestT = 10000000.0f;
    for (Selectable* s = Selectable::GetList().GetFirst(); s; s = Selectable::List::GetNext(s)) {
        if (selectableOnly && !s->IsGameSelectable())
            continue;
        Agent* agent = s->GetAgent();
        if (!agent || agent->IsHidden())
            continue;
        Scene* scene = agent->GetScene();
        if (!scene || scene->IsHidden() || !scene->IsInputEnabled())
            continue;
        Camera* camera = agent->GetCamera();
        if (!camera || camera->GetAgent() == agent || !camera->GetAgent())
            continue;
        const Transform& frame = agent->GetWorldTransform();
        const Quaternion back = Conjugate(frame.mRot);
        const Vector3 p0 = Vector3::Rotate(camera->GetAgent()->GetWorldPosition() - frame.mTrans, back);
        if (!shareRay || camera != rayCamera) {
            rayCamera = camera;
            rayDirection = camera->GetScreenRayDirection(x, y);
        }
        const Vector3 d = Vector3::Rotate(rayDirection, back);
        float t = 0.0f;
        if (!BruteForceHit(s->mBoundingBox, p0, p0 + d * 10000.0f, t))
            continue;
        const int32_t priority = scene->GetRenderPriority();
        if (priority > bestPriority || (priority == bestPriority && t < bestT)) {
            best = s;
            bestPriority = priority;
            bestT = t;
        }
    }
    return best;
}

// Both picks agree over a grid of pixels and at the centre, where something is hit.
bool SameAnswers(bool selectableOnly) {
    if (!Selectable::FindAtPixel(kCenterX, kCenterY, selectableOnly, nullptr))
        return false;
    for (int32_t y = 0; y < NullRenderDevice::kHeight; y += 16)
        for (int32_t x = 0; x < NullRenderDevice::kWidth; x += 16)
            if (Selectable::FindAtPixel(x, y, selectableOnly, nullptr) != AnchorPick(x, y, selectableOnly))
                return false;
    return AnchorPick(kCenterX, kCenterY, selectableOnly) ==
           Selectable::FindAtPixel(kCenterX, kCenterY, selectableOnly, nullptr);
}

bool Prepare(benchmark::State& state, bool half) {
    if (!World()) {
        state.SkipWithError("the engine or the scenes did not start");
        return false;
    }
    SetHalfNotSelectable(half);
    if (!SameAnswers(true)) {
        state.SkipWithError("the engine and the anchor pick differently");
        return false;
    }
    return true;
}

template <bool kHalf>
void PickEngine(benchmark::State& state) {
    if (!Prepare(state, kHalf))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(Selectable::FindAtPixel(kCenterX, kCenterY, true, nullptr));
}

template <bool kHalf, bool kShareRay = false>
void PickAnchor(benchmark::State& state) {
    if (!Prepare(state, kHalf))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(AnchorPick(kCenterX, kCenterY, true, kShareRay));
}

} // namespace

BENCHMARK(PickEngine<false>)->Name("FindAtPixel1000/engine");
BENCHMARK(PickAnchor<false>)->Name("FindAtPixel1000/anchor");
BENCHMARK(PickEngine<true>)->Name("SelectableOnlyHalf1000/engine");
BENCHMARK(PickAnchor<true>)->Name("SelectableOnlyHalf1000/anchor");
BENCHMARK(PickEngine<false>)->Name("FindAtPixel1000SharedRay/engine");
BENCHMARK(PickAnchor<false, true>)->Name("FindAtPixel1000SharedRay/anchor");

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["FindAtPixel1000"] = "<= 0.6x";
    EngineVsAnchorReporter::Targets()["SelectableOnlyHalf1000"] = "<= 0.6x";
    EngineVsAnchorReporter::Targets()["FindAtPixel1000SharedRay"] = "(geometry and rejection only)";
    const int result = RunEngineVsAnchor(argc, argv);
    ShutdownSceneEngineWorld();
    return result;
}
