// One frame of walking on the headless engine (SceneBenchSupport.h): 50 agents walking over an open
// floor of 20 x 20 unit squares with all their walking modules (path-agent data, path mover, walk
// animator driving a 1 s forward animation of 1 unit per second, mover), and 950 agents at rest
// whose movers hold a constant absolute value. One iteration is the frame's walking work: the
// movers, the periodic objects (path movers), the walk animators. A walk that ends starts again
// outside the timing.
// Anchor: flat structs doing the same arithmetic: per walker the path position and look-ahead on a
// two-segment path, the facing slerp, the motion sample, the walk-time ratio and the mover's blend
// and compare; per agent at rest the mover's compare.
// Target: at most 2x; 0 allocations per frame ("allocations"); 0 invalidations at rest
// ("rest_invalidations").
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"

#include "animation/AnimOrChore.h"
#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "core/EngineHeap.h"
#include "core/PeriodicList.h"
#include "core/Quaternion.h"
#include "meta/ValueTypeReflection.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"
#include "walk/Mover.h"
#include "walk/PathMover.h"
#include "walk/WalkAnimator.h"
#include "walk/WalkBoxes.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWalkers = 50;
constexpr int kResting = 950;
constexpr float kStep = 1.0f / 60.0f;
const char* const kSceneName = "bench_walk.scene";

class CountingListener final : public NodeListener {
public:
    void NodeInvalidated() override { ++mCount; }
    int mCount = 0;
};

Handle<PropertySet> MakeClass(const char* name, std::initializer_list<AgentModuleTemplate> templates) {
    PropertySet* set = new PropertySet();
    for (AgentModuleTemplate which : templates)
        set->AddParent(GetAgentModuleTemplate(which), false);
    HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(name), set, GetTypeDescription<PropertySet>());
    info->SetNonPurgable(true);
    return Handle<PropertySet>(info);
}

Handle<WalkBoxes> MakeFloor() {
    auto* boxes = new WalkBoxes();
    for (int x = -10; x < 10; ++x) {
        for (int z = -10; z < 10; ++z) {
            const float x0 = float(x), z0 = float(z);
            boxes->AddTri(Vector3{x0, 0.0f, z0}, Vector3{x0, 0.0f, z0 + 1.0f}, Vector3{x0 + 1.0f, 0.0f, z0}, false);
            boxes->AddTri(Vector3{x0 + 1.0f, 0.0f, z0 + 1.0f}, Vector3{x0 + 1.0f, 0.0f, z0},
                          Vector3{x0, 0.0f, z0 + 1.0f}, false);
        }
    }
    HandleObjectInfo* info =
        ObjectCache::Get()->AddObject(String("bench_floor.wbox"), boxes, GetTypeDescription<WalkBoxes>());
    info->SetNonPurgable(true);
    return Handle<WalkBoxes>(info);
}

void AddForwardAnimation() {
    auto* animation = new Animation();
    animation->mLength = 1.0f;
    auto* motion = new SingleValue<Transform>(Animation::GetRelativeNodeName());
    motion->mValue.mTrans = Vector3{0.0f, 0.0f, 1.0f};
    motion->SetValueKind(4);
    animation->AddValue(motion);
    HandleObjectInfo* info =
        ObjectCache::Get()->AddObject(String("bench_walk.anm"), animation, GetTypeDescription<Animation>());
    info->SetNonPurgable(true);
}

Vector3 WalkerStart(int i) { return Vector3{-9.0f + float(i % 10) * 2.0f, 0.0f, -9.0f + float(i / 10) * 0.5f}; }
Vector3 WalkerTarget(int i, bool back) {
    return back ? WalkerStart(i) : Vector3{-8.0f + float(i % 10) * 1.5f, 0.0f, 9.0f - float(i / 10) * 0.5f};
}

struct WalkWorld {
    std::vector<Agent*> mWalkers;
    std::vector<bool> mBack;
    std::vector<CountingListener*> mListeners;
    Animation* mpRestAnimation = nullptr;
    bool mbReady = false;
};

WalkWorld& World() {
    static WalkWorld sWorld;
    if (sWorld.mbReady || !GetSceneEngineWorld().IsStarted())
        return sWorld;
    GetBenchScene(kSceneName, 0);
    if (!OpenBenchScene(kSceneName))
        return sWorld;
    Scene* scene = Scene::FindOpenScene(String(kSceneName));
    scene->SetWalkBoxes(MakeFloor());
    AddForwardAnimation();
    Handle<PropertySet> walker = MakeClass("bench_walker.prop", {eModulePathTo, eModuleWalkAnimator});
    AnimOrChore forward;
    forward.SetFromName(String("bench_walk.anm"));
    walker->SetKeyValue(Symbol("Walk Animation - Forward"), forward);
    Handle<PropertySet> resting = MakeClass("bench_resting.prop", {});
    for (int i = 0; i < kWalkers; ++i) {
        const String name(("Walker" + std::to_string(i)).c_str());
        Agent* agent = CreateAgentInScene(scene, name, walker, WalkerStart(i), Quaternion(), false);
        PathMover* mover = PathMover::GetForAgent(agent, true);
        mover->SetAgent(agent);
        if (!mover->WalkTo(WalkerTarget(i, false)))
            return sWorld;
        sWorld.mWalkers.push_back(agent);
        sWorld.mBack.push_back(false);
    }
    // The agents at rest hold a constant absolute value under a looping controller.
    sWorld.mpRestAnimation = new Animation();
    sWorld.mpRestAnimation->mLength = 1.0f;
    auto* still = new SingleValue<Transform>(Animation::GetAbsoluteNodeName());
    still->SetValueKind(4);
    sWorld.mpRestAnimation->AddValue(still);
    for (int i = 0; i < kResting; ++i) {
        const String name(("Resting" + std::to_string(i)).c_str());
        Agent* agent = CreateAgentInScene(scene, name, resting, Vector3(), Quaternion(), false);
        auto* controller = new PlaybackController();
        controller->mRefCount = 1;
        controller->SetLength(1.0f);
        controller->mFlags |= PlaybackController::eLooping;
        AnimationManager::GetForAgent(agent, true)
            ->ApplyAnimation(controller, sWorld.mpRestAnimation, AnimationManager::kAllTargets);
        controller->Play();
    }
    for (int i = 0; i < 3; ++i)
        SceneEngineWorld::Frame();
    for (int i = 0; i < kResting; ++i) {
        Agent* agent = Agent::FindAgent(Symbol(("Resting" + std::to_string(i)).c_str()));
        auto* listener = new CountingListener();
        agent->GetNode()->AddListener(listener);
        (void)agent->GetNode()->GetGlobalTransform();
        sWorld.mListeners.push_back(listener);
    }
    sWorld.mbReady = true;
    std::printf("walk frame: %d walkers, %d movers at rest, %d movers in all\n", kWalkers, kResting,
                Mover::GetList().GetCount());
    return sWorld;
}

// Walks that ended go back the other way (outside the timing).
void RestartEndedWalks(WalkWorld& world) {
    for (int i = 0; i < kWalkers; ++i) {
        PathMover* mover = PathMover::GetForAgent(world.mWalkers[size_t(i)], false);
        if (mover->GetPath())
            continue;
        world.mBack[size_t(i)] = !world.mBack[size_t(i)];
        mover->WalkTo(WalkerTarget(i, world.mBack[size_t(i)]));
    }
}

void WalkFrameEngine(benchmark::State& state) {
    WalkWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the engine or the walkers did not start");
        return;
    }
    uint64_t allocations = 0;
    int64_t frames = 0;
    int restInvalidations = 0;
    for (CountingListener* listener : world.mListeners)
        listener->mCount = 0;
    for (auto _ : state) {
        const uint64_t before = EngineHeap::GetAllocationCount();
        Mover::UpdateAll(kStep);
        PeriodicList::UpdateAll();
        WalkAnimator::UpdateAll(kStep);
        allocations += EngineHeap::GetAllocationCount() - before;
        ++frames;
        if (frames % 64 == 0) {
            state.PauseTiming();
            RestartEndedWalks(world);
            state.ResumeTiming();
        }
    }
    for (CountingListener* listener : world.mListeners)
        restInvalidations += listener->mCount;
    state.counters["allocations"] = frames ? double(allocations) / double(frames) : 0.0;
    state.counters["rest_invalidations"] = double(restInvalidations);
}

// ---- The anchor: the same arithmetic on flat structs ----

struct FlatWalker {
    Vector3 mA, mB, mC; // a two-segment path
    float mLengthAB = 0.0f, mLengthBC = 0.0f;
    float mDistance = 0.0f;
    float mAnimTime = 0.0f, mClockTime = 0.0f;
    Quaternion mFacing, mRotation;
    Vector3 mPrevPos;
    Transform mValue, mLastWritten, mBase, mLocal;
};

Vector3 PositionAt(const FlatWalker& w, float d) {
    if (d <= w.mLengthAB)
        return w.mA + (w.mB - w.mA) * (w.mLengthAB > 0.0f ? d / w.mLengthAB : 0.0f);
    const float rest = std::fmin(d - w.mLengthAB, w.mLengthBC);
    return w.mB + (w.mC - w.mB) * (w.mLengthBC > 0.0f ? rest / w.mLengthBC : 0.0f);
}

bool SameTransform(const Transform& a, const Transform& b) {
    const Vector3 d = a.mTrans - b.mTrans;
    return a.mRot == b.mRot && LengthSquared(d) < 1e-8f;
}

void StepWalker(FlatWalker& w, const Transform& motion) {
    // Path mover: clock, motion sample, distance, position, facing.
    w.mClockTime = std::fmod(w.mClockTime + kStep, 1.0f);
    const float speed = motion.mTrans.z;
    const float total = w.mLengthAB + w.mLengthBC;
    w.mDistance = std::fmin(std::fmax(w.mDistance + kStep * speed, 0.0f), total);
    if (w.mDistance >= total)
        w.mDistance = 0.0f;
    const Vector3 p0 = PositionAt(w, w.mDistance);
    Vector3 d = PositionAt(w, w.mDistance + 0.01f) - p0;
    d.y = 0.0f;
    const float len2 = LengthSquared(d);
    if (len2 > 1e-20f)
        d = d * (1.0f / std::sqrt(len2));
    if (Length(d) > 0.01f)
        Quaternion::SetDirection(w.mFacing, d);
    Quaternion::Slerp(w.mValue.mRot, w.mRotation, w.mFacing, 12.5f * kStep);
    w.mValue.mTrans = p0;
    // Mover: re-base test, blend, compare and write.
    if (!SameTransform(w.mLocal, w.mLastWritten))
        w.mBase = w.mLocal;
    w.mBase.mTrans = w.mBase.mTrans + (w.mValue.mTrans - w.mBase.mTrans) * 1.0f;
    QuaternionSlerp(w.mBase.mRot, w.mValue.mRot, w.mBase.mRot, 1.0f);
    if (!SameTransform(w.mLocal, w.mBase))
        w.mLocal = w.mBase;
    w.mLastWritten = w.mBase;
    w.mRotation = w.mLocal.mRot;
    // Walk animator: velocity in the agent's axes, ratio, time.
    const Vector3 v = Vector3::Rotate(w.mLocal.mTrans - w.mPrevPos, Conjugate(w.mLocal.mRot)) * (1.0f / kStep);
    const float ratio = v.z / speed;
    w.mAnimTime = std::fmod(w.mAnimTime + (std::isfinite(ratio) ? ratio : 1.0f) * kStep, 1.0f);
    w.mPrevPos = w.mLocal.mTrans;
}

void WalkFrameAnchor(benchmark::State& state) {
    std::vector<FlatWalker> walkers(kWalkers);
    for (int i = 0; i < kWalkers; ++i) {
        FlatWalker& w = walkers[size_t(i)];
        w.mA = WalkerStart(i);
        w.mC = WalkerTarget(i, false);
        w.mB = Vector3{w.mA.x, 0.0f, w.mC.z};
        w.mLengthAB = Length(w.mB - w.mA);
        w.mLengthBC = Length(w.mC - w.mB);
        w.mLocal.mTrans = w.mPrevPos = w.mA;
    }
    std::vector<Transform> restLocal(kResting), restWritten(kResting);
    const Transform restValue;
    Transform motion;
    motion.mTrans = Vector3{0.0f, 0.0f, 1.0f};
    for (auto _ : state) {
        for (FlatWalker& w : walkers)
            StepWalker(w, motion);
        int moved = 0;
        for (int i = 0; i < kResting; ++i) {
            Transform& local = restLocal[size_t(i)];
            Transform& base = restWritten[size_t(i)];
            if (!SameTransform(local, base))
                base = local;
            base.mTrans = base.mTrans + (restValue.mTrans - base.mTrans) * 1.0f;
            QuaternionSlerp(base.mRot, restValue.mRot, base.mRot, 1.0f);
            if (!SameTransform(local, base)) {
                local = base;
                ++moved;
            }
        }
        benchmark::DoNotOptimize(moved);
        benchmark::DoNotOptimize(walkers.data());
    }
}

} // namespace

BENCHMARK(WalkFrameEngine)->Name("WalkFrame/engine");
BENCHMARK(WalkFrameAnchor)->Name("WalkFrame/anchor");

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["WalkFrame"] = "<= 2x; 0 allocations per frame; 0 rest_invalidations";
    const int result = RunEngineVsAnchor(argc, argv);
    for (CountingListener* listener : World().mListeners)
        delete listener;
    World().mListeners.clear();
    ShutdownSceneEngineWorld();
    return result;
}
