// The navigation camera's track search, run every frame an animation-tracking camera updates, on
// the headless engine (SceneBenchSupport.h): a camera agent with a navigation camera, a target agent
// and a 60 s camera animation (61 keys: the camera dollies along x from -30 to 30 and turns a little
// about y). One iteration is one NavCam::FindTrackTime for a target that moves with the frame.
// Anchor: the same number of samples as one search takes (counted once), each a controller SetTime,
// a direct ComputeValue of the same keyed value, and the work the search does with a sample: the
// target turned into the sampled camera's frame, its score, the view-volume test and the two
// bests kept (the anchor once stopped at the sample and left that work to the engine alone).
// Target: at most 1.3x, and under 1 ms per frame (TrackSearch_ms's "ms_per_frame").
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"

#include "animation/Animation.h"
#include "animation/AnimationNavCamProvider.h"
#include "animation/PlaybackController.h"
#include "core/Quaternion.h"
#include "meta/ValueTypeReflection.h"
#include "scene/AgentModules.h"
#include "scene/Camera.h"
#include "scene/NavCam.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr float kLength = 60.0f;
const char* const kSceneName = "bench_navcam.scene";

Animation* MakeCameraAnimation() {
    Animation* animation = new Animation();
    auto* value = new KeyframedValue<Transform>(Symbol("absoluteNode"));
    value->SetValueKind(eValueKindMoverTransform);
    for (int i = 0; i <= 60; ++i) {
        Transform key;
        Quaternion::SetEuler(key.mRot, 0.0f, 0.004f * float(i % 7), 0.0f);
        key.mTrans = Vector3{-30.0f + float(i), 0.2f * float(i % 3), 0.0f};
        value->AddKey(float(i), key);
    }
    animation->AddValue(value);
    animation->mLength = kLength;
    return animation;
}

// Counts the samples of a search by watching the value evaluations.
class CountingServices final : public AnimationNavCamProvider {
public:
    void SampleTransformAt(PlaybackController* controller, AnimationValueInterfaceBase* value, float time,
                           Transform& out) override {
        ++mSamples;
        AnimationNavCamProvider::SampleTransformAt(controller, value, time, out);
    }
    int mSamples = 0;
};

struct TrackWorld {
    NavCam* mpNavCam = nullptr;
    Ptr<Animation> mpAnimation;
    int mSamples = 0;
    bool mbFieldOfView = false;
};

Vector3 TargetAt(int frame) { return Vector3{-20.0f + 0.01f * float(frame % 4000), 0.5f, 20.0f}; }

Handle<PropertySet> MakeClass(const char* name, std::initializer_list<AgentModuleTemplate> templates) {
    PropertySet* set = new PropertySet();
    for (AgentModuleTemplate which : templates)
        set->AddParent(GetAgentModuleTemplate(which), false);
    HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(name), set, GetTypeDescription<PropertySet>());
    info->SetNonPurgable(true);
    return Handle<PropertySet>(info);
}

TrackWorld& World() {
    static TrackWorld sWorld;
    if (sWorld.mpNavCam || !GetSceneEngineWorld().IsStarted())
        return sWorld;
    GetBenchScene(kSceneName, 0);
    if (!OpenBenchScene(kSceneName))
        return sWorld;
    Scene* scene = Scene::FindOpenScene(String(kSceneName));
    Handle<PropertySet> cameraClass = MakeClass("bench_navcam_class.prop", {eModuleCamera, eModuleNavCam});
    cameraClass->SetKeyValue(Symbol("Camera Push"), true);
    cameraClass->SetKeyValue(Symbol("Field of View"), 60.0f);
    cameraClass->SetKeyValue(Symbol("Clip Plane - Near"), 0.1f);
    cameraClass->SetKeyValue(Symbol("Clip Plane - Far"), 1000.0f);
    cameraClass->SetKeyValue(Symbol("NavCam - Target Agent"), String("BenchTarget"));
    CreateAgentInScene(scene, String("BenchTarget"), MakeClass("bench_target_class.prop", {}), TargetAt(0),
                       Quaternion(), false);
    Agent* agent = CreateAgentInScene(scene, String("BenchCamera"), cameraClass, Vector3(), Quaternion(), false);
    NavCam* nav = agent && agent->GetNode() ? agent->GetNode()->GetObjData<NavCam>(Symbol(), false) : nullptr;
    if (!nav)
        return sWorld;
    scene->ActivateCamera(agent->GetNode()->GetObjData<Camera>(Symbol(), false));
    nav->Update(); // resolves the target
    sWorld.mpAnimation = MakeCameraAnimation();
    nav->SetCameraAnimation(sWorld.mpAnimation.Get());
    float hfov = 0.0f, vfov = 0.0f;
    nav->GetCamera()->GetFieldOfView(hfov, vfov);
    sWorld.mbFieldOfView = hfov > 0.0f;

    CountingServices counting;
    AnimationNavCamServices* previous = AnimationNavCamServices::Install(&counting);
    nav->FindTrackTime(TargetAt(0));
    AnimationNavCamServices::Install(previous);
    sWorld.mSamples = counting.mSamples;
    sWorld.mpNavCam = nav;
    std::printf("track search: %d samples per search, field of view %s\n", sWorld.mSamples,
                sWorld.mbFieldOfView ? "known (refined)" : "unknown (coarse pass only)");
    return sWorld;
}

void TrackSearchEngine(benchmark::State& state) {
    TrackWorld& world = World();
    if (!world.mpNavCam) {
        state.SkipWithError("the engine or the navigation camera did not start");
        return;
    }
    int frame = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(world.mpNavCam->FindTrackTime(TargetAt(frame++)));
}

// The camera's view volume: four side planes through the eye and the two clip distances.
struct FlatVolume {
    Vector3 mSides[4];
    float mNear, mFar;
    FlatVolume(float hfov, float vfov, float nearClip, float farClip) : mNear(nearClip), mFar(farClip) {
        const float ch = std::cos(hfov * 0.5f), sh = std::sin(hfov * 0.5f);
        const float cv = std::cos(vfov * 0.5f), sv = std::sin(vfov * 0.5f);
        mSides[0] = {-ch, 0.0f, sh};
        mSides[1] = {ch, 0.0f, sh};
        mSides[2] = {0.0f, -cv, sv};
        mSides[3] = {0.0f, cv, sv};
    }
    bool Contains(const Vector3& c) const {
        if (c.z < mNear || c.z > mFar)
            return false;
        for (const Vector3& n : mSides) {
            if (Dot(n, c) < 0.0f)
                return false;
        }
        return true;
    }
};

// The samples of one search, in order: the coarse times, then three refinement windows of 20.
void TrackSearchAnchor(benchmark::State& state) {
    TrackWorld& world = World();
    if (!world.mpNavCam) {
        state.SkipWithError("the engine or the navigation camera did not start");
        return;
    }
    AnimationValueInterfaceBase* value = world.mpAnimation->FindValue(Symbol("absoluteNode"), nullptr, 0);
    PlaybackController* controller = new PlaybackController();
    controller->mRefCount = 1;
    controller->SetLength(kLength);
    controller->mFlags |= PlaybackController::eLooping;
    std::vector<float> times;
    for (float t = 0.0f; int(times.size()) < world.mSamples; t += 0.1f)
        times.push_back(t < kLength ? t : 37.3f + 0.001f * float(times.size() % 20));
    const float weight = 1.0f;
    AnimatedValueOutput<Transform> out;
    float hfov = 0.0f, vfov = 0.0f;
    world.mpNavCam->GetCamera()->GetFieldOfView(hfov, vfov);
    const FlatVolume volume(hfov, vfov, world.mpNavCam->GetCamera()->mNearClip, world.mpNavCam->GetCamera()->mFarClip);
    int frame = 0;
    for (auto _ : state) {
        const Vector3 target = TargetAt(frame++);
        double bestAny = 1e30, bestInside = 1e30;
        float bestAnyTime = 0.0f, bestInsideTime = 0.0f;
        for (float t : times) {
            controller->SetTime(t);
            value->ComputeValue(&out, controller, &weight, t);
            // The target in the sampled camera's frame, and its score, as the search keeps them.
            const Quaternion& q = out.mValue.mRot;
            const Vector3 v = target - out.mValue.mTrans;
            const Vector3 axis{-q.x, -q.y, -q.z};
            const Vector3 w = Cross(axis, v) * 2.0f;
            const Vector3 c = v + w * q.w + Cross(axis, w);
            const double z = c.z > 0.0f ? 0.0 : -1.0e6;
            const double e = double(c.x) * c.x + double(c.y) * c.y + z * z;
            if (e < bestAny)
                bestAny = e, bestAnyTime = t;
            if (e < bestInside && volume.Contains(c))
                bestInside = e, bestInsideTime = t;
        }
        benchmark::DoNotOptimize(bestAnyTime);
        benchmark::DoNotOptimize(bestInsideTime);
    }
    controller->mRefCount = 0;
}

// One search's wall time in milliseconds, against the 1 ms a frame can give it.
void TrackSearchMilliseconds(benchmark::State& state) {
    TrackWorld& world = World();
    if (!world.mpNavCam) {
        state.SkipWithError("the engine or the navigation camera did not start");
        return;
    }
    int frame = 0;
    double totalMs = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(world.mpNavCam->FindTrackTime(TargetAt(frame++)));
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms_per_frame"] = frame ? totalMs / double(frame) : 0.0;
    state.counters["samples"] = double(world.mSamples);
}

} // namespace

BENCHMARK(TrackSearchEngine)->Name("TrackSearch/engine");
BENCHMARK(TrackSearchAnchor)->Name("TrackSearch/anchor");
BENCHMARK(TrackSearchMilliseconds)->Name("TrackSearch_ms");

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["TrackSearch"] = "<= 1.3x";
    EngineVsAnchorReporter::Targets()["TrackSearch_ms"] = "ms_per_frame < 1";
    const int result = RunEngineVsAnchor(argc, argv);
    ShutdownSceneEngineWorld();
    return result;
}
