// One frame of walking on the headless engine (SceneBenchSupport.h): 50 agents walking over an open
// floor of 20 x 20 unit squares with all their walking modules (path-agent data, path mover, walk
// animator driving a 1 s forward animation of 1 unit per second, mover), and 950 agents at rest
// whose movers hold a constant absolute value. One iteration is the frame's walking work: the
// movers, the periodic objects (path movers), the walk animators. A walk that ends starts again
// outside the timing.
// Anchor: flat structs doing the same arithmetic: per walker the path position and look-ahead over
// the segments of the path the engine's search finds on the same floor (one per triangle crossed, as
// the engine must follow them), the facing slerp, the motion sample (blended and with its additive
// part, as the path mover evaluates it), the walk-time ratio; per agent
// (walking or at rest) the mover's work: re-base compare, its absolute layer computed as the engine's
// layer mixer must (the entry's record at the controller's contribution, the layer combined and
// normalised), the blend and slerp, the additive part, the empty overlay layer laid over at zero
// weight with its own additive part, and the compare before writing. (The first anchor followed a
// two-segment path and left out the layer and overlay arithmetic the engine cannot skip.)
// Each case runs 5 repetitions (the fastest stands), so the ratio holds on a busy machine.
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
#include "walk/WalkPath.h"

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
            PauseMeasuring(state);
            RestartEndedWalks(world);
            ResumeMeasuring(state);
        }
    }
    for (CountingListener* listener : world.mListeners)
        restInvalidations += listener->mCount;
    state.counters["allocations"] = frames ? double(allocations) / double(frames) : 0.0;
    state.counters["rest_invalidations"] = double(restInvalidations);
}

// ---- The anchor: the same arithmetic on flat structs ----

struct FlatSegment {
    Vector3 mStart, mEnd;
    float mLength = 0.0f;
};

// One mover layer of one constant entry: the value and the contributions its record is made with.
struct FlatLayer {
    Transform mValue;
    float mControllerContribution = 1.0f;
    float mWeight = 1.0f;
};

// A computed record: value, additive value and both weights.
struct FlatRecord {
    Transform mValue{{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    Transform mAdditive;
    float mContribution = 0.0f;
    float mRotationContribution = 0.0f;
};

struct FlatMover {
    Transform mLocal, mLastWritten, mBase;
    FlatLayer mAbsolute;
};

struct FlatWalker {
    std::vector<FlatSegment> mSegments; // the path found on the floor
    float mLength = 0.0f;
    float mDistance = 0.0f;
    float mAnimTime = 0.0f, mClockTime = 0.0f;
    Quaternion mFacing;
    Vector3 mPrevPos;
    FlatMover mMover;
};

float Reciprocal(float x) { return x > 0.000001f ? 1.0f / x : 1000000.0f; }

Quaternion UnitOrIdentity(const Quaternion& q) {
    const float length2 = Dot(q, q);
    if (!(length2 >= 1e-20f))
        return Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
    return q * (1.0f / std::sqrt(length2));
}

// The layer of one entry at full weight: its record, combined and normalised.
FlatRecord ComputeFlatLayer(const FlatLayer& layer) {
    const float contribution = 1.0f * (layer.mControllerContribution * layer.mWeight);
    FlatRecord entry;
    entry.mValue = layer.mValue;
    entry.mContribution = entry.mRotationContribution = contribution;
    FlatRecord out;
    const float invT = Reciprocal(entry.mContribution), invR = Reciprocal(entry.mRotationContribution);
    out.mValue.mRot = Quaternion{0.0f, 0.0f, 0.0f, 0.0f} + entry.mValue.mRot * (entry.mRotationContribution * invR);
    out.mValue.mTrans = Vector3{} + entry.mValue.mTrans * (entry.mContribution * invT);
    out.mValue.mRot = UnitOrIdentity(out.mValue.mRot);
    out.mContribution = entry.mContribution;
    out.mRotationContribution = entry.mRotationContribution;
    return out;
}

// The rotation in line, as the engine's mover has it.
inline Vector3 RotateFlat(const Vector3& v, const Quaternion& q) {
    const Vector3 axis{q.x, q.y, q.z};
    const Vector3 t = Cross(axis, v) * 2.0f;
    return v + t * q.w + Cross(axis, t);
}

inline void AddAdditive(Transform& target, const Transform& additive) {
    target.mTrans = target.mTrans + RotateFlat(additive.mTrans, target.mRot);
    target.mRot = target.mRot * additive.mRot;
}

bool SameTransform(const Transform& a, const Transform& b) {
    const Vector3 d = a.mTrans - b.mTrans;
    return a.mRot == b.mRot && LengthSquared(d) < 1e-8f;
}

// The mover's step: re-base, absolute layer, additive, empty overlay at zero weight, compare and write.
bool StepMover(FlatMover& m) {
    if (!SameTransform(m.mLocal, m.mLastWritten))
        m.mBase = m.mLocal;
    const FlatRecord layer = ComputeFlatLayer(m.mAbsolute);
    m.mBase.mTrans = m.mBase.mTrans + (layer.mValue.mTrans - m.mBase.mTrans) * layer.mContribution;
    const Quaternion from = m.mBase.mRot;
    QuaternionSlerp(from, layer.mValue.mRot, m.mBase.mRot, layer.mContribution);
    AddAdditive(m.mBase, layer.mAdditive);
    Transform result = m.mBase;
    const FlatRecord overlay;
    result.mTrans = result.mTrans + (overlay.mValue.mTrans - result.mTrans) * overlay.mContribution;
    const Quaternion under = result.mRot;
    QuaternionSlerp(under, overlay.mValue.mRot, result.mRot, overlay.mRotationContribution);
    AddAdditive(result, overlay.mAdditive);
    const bool moved = !SameTransform(m.mLocal, result);
    if (moved)
        m.mLocal = result;
    m.mLastWritten = result;
    return moved;
}

Vector3 PositionAt(const FlatWalker& w, float d) {
    for (const FlatSegment& s : w.mSegments) {
        if (s.mLength >= d) {
            float t = d / s.mLength;
            if (!(t > 0.0f))
                t = 0.0f;
            else if (t >= 1.0f)
                t = 1.0f;
            return s.mStart + (s.mEnd - s.mStart) * t;
        }
        d -= s.mLength;
    }
    return w.mSegments.empty() ? Vector3() : w.mSegments.back().mEnd;
}

// The forward motion at the clock's time blended over a rest transform at its contribution, with its
// additive part on top, as the path mover samples it.
Transform SampleFlatMotion(const FlatLayer& motion) {
    const float w = motion.mControllerContribution * motion.mWeight;
    const Transform base;
    Transform result;
    result.mTrans = base.mTrans + (motion.mValue.mTrans - base.mTrans) * w;
    QuaternionSlerp(base.mRot, motion.mValue.mRot, result.mRot, w);
    AddAdditive(result, Transform());
    return result;
}

void StepWalker(FlatWalker& w, const FlatLayer& motion) {
    // Path mover: clock, motion sample, distance, position, facing.
    w.mClockTime = std::fmod(w.mClockTime + kStep, 1.0f);
    const float speed = SampleFlatMotion(motion).mTrans.z;
    w.mDistance = std::fmin(std::fmax(w.mDistance + kStep * speed, 0.0f), w.mLength);
    if (w.mDistance >= w.mLength)
        w.mDistance = 0.0f;
    const Vector3 p0 = PositionAt(w, w.mDistance);
    Vector3 d = PositionAt(w, w.mDistance + 0.01f) - p0;
    d.y = 0.0f;
    const float len2 = LengthSquared(d);
    if (len2 > 1e-20f)
        d = d * (1.0f / std::sqrt(len2));
    if (Length(d) > 0.01f)
        Quaternion::SetDirection(w.mFacing, d);
    Quaternion::Slerp(w.mMover.mAbsolute.mValue.mRot, w.mMover.mLocal.mRot, w.mFacing, 12.5f * kStep);
    w.mMover.mAbsolute.mValue.mTrans = p0;
    StepMover(w.mMover);
    // Walk animator: velocity in the agent's axes, ratio, time.
    const Transform& local = w.mMover.mLocal;
    const Vector3 v = Vector3::Rotate(local.mTrans - w.mPrevPos, Conjugate(local.mRot)) * (1.0f / kStep);
    const float ratio = v.z / speed;
    w.mAnimTime = std::fmod(w.mAnimTime + (std::isfinite(ratio) ? ratio : 1.0f) * kStep, 1.0f);
    w.mPrevPos = local.mTrans;
}

// The engine's floor, outside the cache, for the anchor's paths.
WalkBoxes& AnchorFloor() {
    static WalkBoxes* sBoxes = [] {
        auto* boxes = new WalkBoxes();
        for (int x = -10; x < 10; ++x) {
            for (int z = -10; z < 10; ++z) {
                const float x0 = float(x), z0 = float(z);
                boxes->AddTri(Vector3{x0, 0.0f, z0}, Vector3{x0, 0.0f, z0 + 1.0f}, Vector3{x0 + 1.0f, 0.0f, z0}, false);
                boxes->AddTri(Vector3{x0 + 1.0f, 0.0f, z0 + 1.0f}, Vector3{x0 + 1.0f, 0.0f, z0},
                              Vector3{x0, 0.0f, z0 + 1.0f}, false);
            }
        }
        return boxes;
    }();
    return *sBoxes;
}

void WalkFrameAnchor(benchmark::State& state) {
    std::vector<FlatWalker> walkers(kWalkers);
    for (int i = 0; i < kWalkers; ++i) {
        FlatWalker& w = walkers[size_t(i)];
        WalkPath path;
        if (!FindWalkPath(AnchorFloor(), WalkerStart(i), WalkerTarget(i, false), path, true, 0.0f)) {
            state.SkipWithError("no anchor path");
            return;
        }
        for (PathBase* s = path.GetFirstSegment(); s; s = WalkPath::GetNextSegment(s))
            w.mSegments.push_back(FlatSegment{s->GetStart(), s->GetEnd(), s->GetLength()});
        w.mLength = path.GetLength();
        w.mMover.mLocal.mTrans = w.mPrevPos = WalkerStart(i);
    }
    std::vector<FlatMover> resting(kResting);
    FlatLayer motion;
    motion.mValue.mTrans = Vector3{0.0f, 0.0f, 1.0f};
    for (auto _ : state) {
        for (FlatWalker& w : walkers)
            StepWalker(w, motion);
        int moved = 0;
        for (FlatMover& m : resting)
            moved += StepMover(m) ? 1 : 0;
        benchmark::DoNotOptimize(moved);
        benchmark::DoNotOptimize(walkers.data());
        benchmark::DoNotOptimize(resting.data());
    }
}

} // namespace

BENCHMARK(WalkFrameEngine)->Name("WalkFrame/engine")->Repetitions(5);
BENCHMARK(WalkFrameAnchor)->Name("WalkFrame/anchor")->Repetitions(5);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["WalkFrame"] = "<= 2x; allocations == 0 (per frame); rest_invalidations == 0";
    const int result = RunEngineVsAnchor(argc, argv);
    for (CountingListener* listener : World().mListeners)
        delete listener;
    World().mListeners.clear();
    ShutdownSceneEngineWorld();
    return result;
}
