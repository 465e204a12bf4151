// The per-frame skeleton update: 50 agents of 60 bones (a chain), each with a whole-pose track of
// 31 keyframed poses (30 Hz, knot keys) on its own controller; every frame the update is asked 3
// times per skeleton (the manager, the renderer, a caster), then every bone's world transform is read.
// Anchor: the same local transforms (the pose track evaluated straight into an array) written into
// the same nodes, and the world transforms read.
// Target: at most 2x; no heap allocation while updating (the "allocations" counter).
#include "EngineVsAnchor.h"
#include "meta/RegisterAllTypes.h"

#include "animation/AnimationMixer.h"
#include "animation/PlaybackController.h"
#include "animation/SkeletonInstance.h"
#include "animation/SkeletonPose.h"
#include "animation/SkeletonPoseValue.h"
#include "core/EngineHeap.h"
#include "core/FastTempAllocator.h"
#include "meta/MetaOperations_Intrinsic.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kAgents = 50;
constexpr int kBones = 60;
// Poses 1/30 s apart run from 0 to 30/30 = 1 s, both ends included. Playback wraps at 1 s, so a
// time such as 0.983 still lies between two poses, 29 and 30.
constexpr int kPoses = 31;
constexpr float kFrameStep = 1.0f / 60.0f;

// The axis (0.6, 0, 0.8) has length 1, as 0.36 + 0.64 = 1, so the result is a unit quaternion, and
// `angle` is half the turn. Bone 2 in pose 4 gives (14 + 12) % 23 = 3, hence 0.06; the largest
// possible value is 0.02 * 22 = 0.44.
Quaternion UpdateBenchTurn(int bone, int pose) {
    const float angle = 0.02f * float((bone * 7 + pose * 3) % 23);
    return Quaternion{std::sin(angle) * 0.6f, 0.0f, std::sin(angle) * 0.8f, std::cos(angle)};
}

// What one agent needs for playback. Track and controller are owned here and handed to the
// instance as plain pointers, so they have to stay alive while the instance uses them; mpInstance
// itself is not owned.
struct UpdateBenchAgent {
    Ptr<Node> mpNode;
    SkeletonInstance* mpInstance = nullptr;
    std::unique_ptr<SkeletonPoseValue> mpTrack;
    std::unique_ptr<PlaybackController> mpController;
};

struct UpdateBenchWorld {
    Skeleton mSkeleton;
    std::vector<UpdateBenchAgent> mAgents;

    // Registers types and installs the operations before the first node, instance or track is
    // made. The skeleton is filled next, because both SkeletonInstance::Create and MakeTrack are
    // given its entries.
    UpdateBenchWorld() {
        MemoryContext::MakeMainThreadCurrent();
        InstallIntrinsicOperations();
        RegisterAllTypes(); // the owners this program links are given above
        InstallAnimMixerOperationBatch();
        InstallSkeletonPoseMixerOperation();
        for (int b = 0; b < kBones; ++b) {
            Skeleton::Entry entry;
            entry.mJointName = Symbol(("bone" + std::to_string(b)).c_str());
            entry.mParentIndex = b - 1;
            entry.mLocalPos = Vector3{0.0f, 0.1f, 0.0f};
            mSkeleton.mEntries.Add(entry);
        }
        mAgents.resize(kAgents);
        for (UpdateBenchAgent& agent : mAgents) {
            agent.mpNode = Node::Create();
            // The count is lowered after the assignment, when the Ptr already holds the node.
            agent.mpNode->ModifyRefCount(-1);
            agent.mpInstance = SkeletonInstance::Create(&mSkeleton, nullptr, agent.mpNode.Get());
            agent.mpTrack = MakeTrack();
            agent.mpController = std::make_unique<PlaybackController>();
            agent.mpController->SetMixerContribution(1.0f);
            agent.mpInstance->AddValue(agent.mpController.get(), agent.mpTrack.get());
        }
    }
    ~UpdateBenchWorld() {
        for (UpdateBenchAgent& agent : mAgents)
            agent.mpNode->DeleteAllObjData();
    }

    // Needs mSkeleton to be filled, as the bone names come from its entries. Each sample adds its
    // values in that same bone order, so index b means one bone in the skeleton, the track and the
    // samples.
    std::unique_ptr<SkeletonPoseValue> MakeTrack() const {
        auto track = std::make_unique<SkeletonPoseValue>();
        track->mName = Symbol("pose");
        track->SetValueKind(eValueKindSkeletonPose);
        for (int b = 0; b < kBones; ++b)
            track->mBones.Add(SkeletonPoseValue::BoneEntry{mSkeleton.mEntries[b].mJointName, 0, -1});
        for (int p = 0; p < kPoses; ++p) {
            SkeletonPoseValue::Sample sample;
            sample.mTime = float(p) / 30.0f;
            sample.mRecipTimeToNextSample = 30.0f;
            for (int b = 0; b < kBones; ++b) {
                sample.mValues.Add(Transform{UpdateBenchTurn(b, p), Vector3{0.0f, 0.1f, 0.0f}});
                sample.mTangents.Add(2);
            }
            track->mSamples.Add(sample);
        }
        return track;
    }
};

// Both benchmarks work on this one world, so they drive the same nodes and the same tracks. It is
// built on the first call, outside the timed loops.
UpdateBenchWorld& World() {
    static UpdateBenchWorld* world = new UpdateBenchWorld();
    return *world;
}

// Reads the world transform of each bone and returns a sum, so that the reads have a result the
// caller can keep alive. Both sides call it, so its cost falls on each of them.
float ReadWorld(SkeletonInstance& instance) {
    float sum = 0.0f;
    for (int b = 0; b < instance.GetNodeCount(); ++b)
        sum += instance.GetNode(b)->GetGlobalTransform().mTrans.y;
    return sum;
}

void UpdateEngine(benchmark::State& state) {
    UpdateBenchWorld& world = World();
    int32_t frame = 0;
    float time = 0.0f;
    const uint64_t before = EngineHeap::GetAllocationCount();
    for (auto _ : state) {
        // Raised once per iteration and shared by the three asks below: Update can tell a repeated
        // request from a new frame by this number alone.
        ++frame;
        time = std::fmod(time + kFrameStep, 1.0f);
        float sum = 0.0f;
        for (UpdateBenchAgent& agent : world.mAgents) {
            // The time is set before the first Update, which takes no time argument of its own.
            agent.mpController->mDrivingTime = time;
            for (int ask = 0; ask < 3; ++ask)
                agent.mpInstance->Update(frame);
            sum += ReadWorld(*agent.mpInstance);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["allocations"] = double(EngineHeap::GetAllocationCount() - before);
}

void UpdateAnchor(benchmark::State& state) {
    UpdateBenchWorld& world = World();
    // Evaluate writes one transform per track bone, so this buffer must hold at least kBones
    // entries. It is made once, outside the loop.
    std::vector<Transform> locals(kBones);
    float time = 0.0f;
    for (auto _ : state) {
        time = std::fmod(time + kFrameStep, 1.0f);
        float sum = 0.0f;
        for (UpdateBenchAgent& agent : world.mAgents) {
            agent.mpTrack->Evaluate(time, locals.data());
            for (int b = 0; b < kBones; ++b) {
                // Writes straight into the nodes the engine side uses, bypassing instance and
                // mixer. Track bone b and node b match because both follow the skeleton's entry
                // order.
                SklNodeData& node = *agent.mpInstance->GetNode(b);
                node.mLocalXform = locals[size_t(b)];
                // Must follow the write: the world transform depends on the local one, so the one
                // held from the last frame no longer applies when ReadWorld asks for it.
                node.Invalidate();
            }
            sum += ReadWorld(*agent.mpInstance);
        }
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

BENCHMARK(UpdateEngine)->Name("SkeletonUpdate/engine");
BENCHMARK(UpdateAnchor)->Name("SkeletonUpdate/anchor");

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["SkeletonUpdate"] = "<= 2x; allocations == 0";
    return RunEngineVsAnchor(argc, argv);
}
