// Camera::IsBoxVisible over 10,000 boxes (random rotations, non-uniform scales, about half inside
// the frustum of a 60-degree camera) beside two anchors that do the same per-box corner test:
//   VsRebuiltPlanes: the anchor rebuilds the six world planes from the camera's settings for every
//     box (no cache), as a camera without its frustum cache would.
//   VsPrecomputedPlanes: the anchor is a plain loop over planes computed once; the engine's cost
//     over it is the cache check and the cull flag.
// The game window and the null device (1024 × 768 letterboxed 4:3) give the camera its screen.
// Profile (callgrind, VsPrecomputedPlanes): both build the same matrix and corners and run the same
// plane loop (the matrix ~110 instructions a box), the engine adding the call, the cull flag and the
// frustum's dirty check. Timed ratios of this case swing between 0.73 and 1.17 on the shared machine,
// so the instructions, counted under callgrind after the table (InstructionCount.h), judge it.
#include "EngineVsAnchor.h"

#include "core/BoundingBox.h"
#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "core/Rect.h"
#include "core/Transform.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "render/RenderWiring.h"
#include "scene/Camera.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kBoxCount = 10000;
constexpr float kFov = 60.0f;
constexpr float kNear = 0.1f;
constexpr float kFar = 100.0f;

struct PlacedBox {
    BoundingBox mBox;
    Transform mTransform;
    Vector3 mScale;
};

std::vector<PlacedBox> MakeBoxes() {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> scale(0.2f, 3.0f);
    std::uniform_real_distribution<float> depth(-10.0f, 105.0f);
    std::vector<PlacedBox> boxes(kBoxCount);
    for (PlacedBox& b : boxes) {
        b.mBox = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
        Quaternion::SetEuler(b.mTransform.mRot, 3.14159f * unit(rng), 3.14159f * unit(rng), 3.14159f * unit(rng));
        const float z = depth(rng);
        b.mTransform.mTrans = {unit(rng) * 35.0f, unit(rng) * 25.0f, z};
        b.mScale = {scale(rng), scale(rng), scale(rng)};
    }
    return boxes;
}

// The camera's placement: a little off the origin and turned, so the planes carry a real transform.
Transform CameraTransform() {
    Transform t;
    Quaternion::SetEuler(t.mRot, 0.05f, -0.1f, 0.02f);
    t.mTrans = {1.0f, 0.5f, -2.0f};
    return t;
}

// The frustum from scratch, as the camera builds it (local planes, then into world space).
void BuildPlanes(const Transform& world, float hfovDegrees, float aspect, Camera::Plane (&out)[6]) {
    const float vertical = hfovDegrees / 1.3333334f * 0.017453292f;
    const float horizontal = vertical * aspect;
    auto axisAngle = [](const Vector3& axis, float angle) {
        const float s = std::sin(angle * 0.5f);
        Quaternion q{axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
        q.Normalize();
        return q;
    };
    Camera::Plane local[6];
    local[0] = {Vector3::UnitZ, -kNear};
    local[1] = {Vector3::Rotate(Vector3::NegUnitX, axisAngle(Vector3::UnitY, horizontal * 0.5f)), 0.0f};
    local[2] = {Vector3::Rotate(Vector3::UnitX, axisAngle(Vector3::UnitY, -horizontal * 0.5f)), 0.0f};
    local[3] = {Vector3::Rotate(Vector3::NegUnitY, axisAngle(Vector3::NegUnitX, vertical * 0.5f)), 0.0f};
    local[4] = {Vector3::Rotate(Vector3::UnitY, axisAngle(Vector3::NegUnitX, -vertical * 0.5f)), 0.0f};
    local[5] = {-Vector3::UnitZ, kFar};
    for (int i = 0; i < 6; ++i) {
        const Vector3 normal = Vector3::Rotate(local[i].mNormal, world.mRot);
        out[i] = {normal, local[i].mDistance - Dot(normal, world.mTrans)};
    }
}

// The corner test against given planes: visible unless some plane has every corner on its outside.
// Corners are built as the camera builds them (scaled axes added to the origin).
inline bool BoxAgainstPlanes(const PlacedBox& b, const Camera::Plane (&planes)[6]) {
    Matrix4 m;
    Matrix4::ComposeNonUniform(m, b.mScale, b.mTransform.mRot, b.mTransform.mTrans);
    const Vector3 ax{m(0, 0), m(0, 1), m(0, 2)}, ay{m(1, 0), m(1, 1), m(1, 2)}, az{m(2, 0), m(2, 1), m(2, 2)};
    const Vector3 origin{m(3, 0), m(3, 1), m(3, 2)};
    const Vector3 xs[2] = {ax * b.mBox.mMin.x, ax * b.mBox.mMax.x};
    const Vector3 ys[2] = {ay * b.mBox.mMin.y, ay * b.mBox.mMax.y};
    const Vector3 zs[2] = {az * b.mBox.mMin.z, az * b.mBox.mMax.z};
    Vector3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = origin + xs[i & 1] + ys[(i >> 1) & 1] + zs[(i >> 2) & 1];
    for (const Camera::Plane& plane : planes) {
        bool anyInside = false;
        for (const Vector3& c : corners) {
            if (Dot(plane.mNormal, c) + plane.mDistance > 0.0f) {
                anyInside = true;
                break;
            }
        }
        if (!anyInside)
            return false;
    }
    return true;
}

// The screen the camera reads: the render folder's null device and a game window of its size.
void SetUpScreen() {
    static RenderFolderServices sRender;
    RenderServices::Install(&sRender);
    GameEngine::CreateGameWindow();
    if (GameWindow* window = GameEngine::GetGameWindow())
        window->SetRect(Rect{0, 0, 1024, 768});
}

Camera& BenchCamera() {
    static Camera* sCamera = [] {
        Camera* camera = new Camera();
        camera->SetFieldOfView(kFov);
        camera->SetNearClip(kNear);
        camera->SetFarClip(kFar);
        camera->SetCullObjects(true);
        camera->SetWorldTransform(CameraTransform());
        return camera;
    }();
    return *sCamera;
}

const std::vector<PlacedBox>& Boxes() {
    static const std::vector<PlacedBox> sBoxes = MakeBoxes();
    return sBoxes;
}

void Engine(benchmark::State& state) {
    Camera& camera = BenchCamera();
    const std::vector<PlacedBox>& boxes = Boxes();
    int visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const PlacedBox& b : boxes)
            visible += camera.IsBoxVisible(b.mBox, b.mTransform, b.mScale) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = double(visible) / kBoxCount;
}

void RebuiltPlanes(benchmark::State& state) {
    const std::vector<PlacedBox>& boxes = Boxes();
    const Transform world = CameraTransform();
    volatile float aspect = 4.0f / 3.0f; // read per box, as a camera without caches reads the screen
    int visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const PlacedBox& b : boxes) {
            Camera::Plane planes[6];
            BuildPlanes(world, kFov, aspect, planes);
            visible += BoxAgainstPlanes(b, planes) ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = double(visible) / kBoxCount;
}

void PrecomputedPlanes(benchmark::State& state) {
    const std::vector<PlacedBox>& boxes = Boxes();
    Camera::Plane planes[6];
    BuildPlanes(CameraTransform(), kFov, 4.0f / 3.0f, planes);
    int visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const PlacedBox& b : boxes)
            visible += BoxAgainstPlanes(b, planes) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = double(visible) / kBoxCount;
}

} // namespace

int main(int argc, char** argv) {
    SetUpScreen();
    // The engine and the anchors must agree box by box before any timing means anything.
    Camera::Plane planes[6];
    BuildPlanes(CameraTransform(), kFov, 4.0f / 3.0f, planes);
    int visible = 0, mismatches = 0;
    for (const PlacedBox& b : Boxes()) {
        const bool engine = BenchCamera().IsBoxVisible(b.mBox, b.mTransform, b.mScale);
        visible += engine ? 1 : 0;
        mismatches += engine != BoxAgainstPlanes(b, planes) ? 1 : 0;
    }
    std::printf("boxes %d, visible %d, engine/anchor disagreements %d\n", kBoxCount, visible, mismatches);
    if (mismatches != 0)
        return 1;

    benchmark::RegisterBenchmark("VsRebuiltPlanes/engine", Engine);
    benchmark::RegisterBenchmark("VsRebuiltPlanes/anchor", RebuiltPlanes);
    benchmark::RegisterBenchmark("VsPrecomputedPlanes/engine", Engine);
    benchmark::RegisterBenchmark("VsPrecomputedPlanes/anchor", PrecomputedPlanes);
    EngineVsAnchorReporter::Targets()["VsRebuiltPlanes"] = "<= 0.333 (engine >= 3x faster)";
    EngineVsAnchorReporter::Targets()["VsPrecomputedPlanes"] = "instructions <= 1.1 (callgrind; wall time not judged)";
    return RunEngineVsAnchor(argc, argv);
}
