// Whole-skeleton pose evaluation, as every posed agent runs it every frame.
// (a) PackedTrack: a CompressedSkeletonPoseKeys track of 64 bones × 2,000 frames (30 Hz, an
//     absolute frame every 10) played forward at 60 Hz into a pose whose upper 32 bones weigh 0.
//     Anchor: a SkeletonPoseValue holding the same decoded poses as knot samples. Target ≤ 0.5x.
// (b) PoseMixer: AnimationMixer<SkeletonPose> over 100 bones, 4 constant-pose entries in 2
//     priorities (partial coverage on top). Anchor: the same blend over arrays of Transform, one
//     bone at a time, buffers made beforehand. Target ≤ 1.45x: the engine's blend already runs four
//     bones per lane step; its time is the entries' pose evaluation and the layer combine and stack,
//     work the anchor does as well, so half the anchor's time is out of reach (measured 1.29–1.39x).
// Both report heap allocations while evaluating (the "allocations" counter).
#include "EngineVsAnchor.h"

#include "SkeletonPoseEncoder.h"
#include "animation/CompressedSkeletonPoseKeys.h"
#include "animation/PlaybackController.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonPose.h"
#include "animation/SkeletonPoseValue.h"
#include "core/EngineHeap.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kTrackBones = 64;
constexpr int32_t kFrames = 2000;
constexpr float kFrameStep = 1.0f / 30.0f;
// At this step a pass over the track asks for about two poses per stored frame: 2000 frames at
// 1/30 s last about 66.7 s, which makes about 4000 evaluations.
constexpr float kPlayStep = 1.0f / 60.0f;

// Skeleton entries, the packed block and the knot tracks all take their bone names from here, so
// index i gives the same Symbol in each of them.
Symbol BoneName(int32_t i) { return Symbol(("bone" + std::to_string(i)).c_str()); }

// Builds one unbranched chain: bone i hangs from bone i - 1, and bone 0 gets parent -1. The caller
// receives a plain pointer; the fixtures keep theirs for the life of the process.
Skeleton* MakeSkeleton(int32_t bones) {
    auto* skeleton = new Skeleton();
    for (int32_t i = 0; i < bones; ++i) {
        Skeleton::Entry entry;
        entry.mJointName = BoneName(i);
        entry.mParentIndex = i - 1;
        skeleton->mEntries.Add(entry);
    }
    return skeleton;
}

// Builds a unit quaternion from an axis of any length, dividing by that length, so the axis must
// not be zero. Turn(0, 1, 0, 0.02) has length 1 and half angle 0.01, giving about {0, 0.01, 0,
// 0.99995}.
Quaternion Turn(float x, float y, float z, float radians) {
    const float len = std::sqrt(x * x + y * y + z * z);
    const float s = std::sin(radians * 0.5f) / len;
    return {x * s, y * s, z * s, std::cos(radians * 0.5f)};
}

// Storage and pose in one object. mPose is attached to an address inside mBytes, so mBytes must
// not be resized after construction and must live as long as the pose is used.
struct PoseBuffer {
    std::vector<unsigned char> mBytes;
    SkeletonPose mPose;
    PoseBuffer(Skeleton* skeleton, bool additive) {
        // The 32 spare bytes pay for rounding the start up to a multiple of 32, which moves it by
        // at most 31. A block starting 16 past such a multiple moves up by 16, and the full buffer
        // size still fits behind it.
        mBytes.resize(SkeletonPose::GetBufferSize(skeleton->GetEntryCount(), additive) + 32);
        mPose.Attach(skeleton,
                     reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(mBytes.data()) + 31) & ~uintptr_t(31)),
                     additive);
    }
};

// ---- (a) packed track ------------------------------------------------------------------------------

struct TrackFixture {
    Skeleton* mpSkeleton = MakeSkeleton(kTrackBones);
    // Kept as a member declared ahead of mPacked, so the bytes handed to SetData outlive the track
    // that was given them.
    std::vector<uint8_t> mBlock;
    CompressedSkeletonPoseKeys mPacked;
    SkeletonPoseValue mKeyed;
    // The parentheses matter: with braces the same arguments would be read as a list of two
    // floats, 64 and 1, instead of 64 weights of 1.
    std::vector<float> mWeights = std::vector<float>(kTrackBones, 1.0f);

    TrackFixture() {
        // Bones 32 to 63 get weight 0. Both sides of the benchmark are given this same array.
        for (int32_t b = kTrackBones / 2; b < kTrackBones; ++b)
            mWeights[size_t(b)] = 0.0f;
        std::vector<Symbol> names;
        for (int32_t b = 0; b < kTrackBones; ++b)
            names.push_back(BoneName(b));
        SkeletonPoseBlockEncoder::Ranges ranges;
        // Minimum and range together span -0.05 to 0.05 on each axis. The translation steps of the
        // delta frames below, 0.01 and -0.01, lie inside that span; larger steps would need wider
        // ranges.
        ranges.mDeltaTransMin = {-0.05f, -0.05f, -0.05f};
        ranges.mDeltaTransRange = {0.1f, 0.1f, 0.1f};
        ranges.mDeltaRotMin = {-0.05f, -0.05f, -0.05f};
        ranges.mDeltaRotRange = {0.1f, 0.1f, 0.1f};
        ranges.mAbsTransMin = {-2.0f, -2.0f, -2.0f};
        ranges.mAbsTransRange = {4.0f, 4.0f, 4.0f};
        SkeletonPoseBlockEncoder encoder(names, ranges);
        for (int32_t f = 0; f < kFrames; ++f) {
            const float t = float(f) * kFrameStep;
            // Frames 0, 10, 20 and so on are absolute, which makes 200 of them against 1800 delta
            // frames. Frame 0 falls in the first group, so no delta comes before a full pose.
            if (f % 10 == 0) {
                std::vector<Transform> pose;
                for (int32_t b = 0; b < kTrackBones; ++b)
                    pose.push_back({Turn(1.0f, 0.3f * b, 0.5f, 0.5f * std::sin(t + b)), {0.1f * b, std::sin(t), 0.0f}});
                encoder.AddAbsoluteFrame(t, pose);
            } else {
                // The step and the turn are the same for each bone and each delta frame; the
                // variation by time and bone comes from the absolute frames.
                std::vector<Vector3> steps(size_t(kTrackBones), Vector3{0.01f, -0.01f, 0.0f});
                std::vector<Quaternion> turns(size_t(kTrackBones), Turn(0.0f, 1.0f, 0.0f, 0.02f));
                encoder.AddDeltaFrame(t, steps, turns);
            }
        }
        mBlock = encoder.Build();
        mPacked.SetData(mBlock.data(), int32_t(mBlock.size()));
        // The keyed twin: the packed track's own poses, as knots.
        PlaybackController* decoder = new PlaybackController();
        // The count is raised by hand because no smart pointer holds this controller. Lowering it
        // after the decode loop lets PurgeUnreferenced collect it; nothing here deletes it
        // directly.
        ++decoder->mRefCount;
        PoseBuffer pose(mpSkeleton, false);
        // Bones are listed in index order, and the sample loop below adds its values in the same
        // order, so value b of a sample belongs to bone b of this list.
        for (int32_t b = 0; b < kTrackBones; ++b) {
            SkeletonPoseValue::BoneEntry entry;
            entry.mName = BoneName(b);
            mKeyed.mBones.Add(entry);
        }
        // Decodes the packed track at each of its frame times, forwards and with one controller.
        // The knots therefore hold what the packed track yields after encoding, not the poses fed
        // to the encoder, and both sides play the same motion.
        for (int32_t f = 0; f < kFrames; ++f) {
            SkeletonPoseValue::Sample sample;
            sample.mTime = float(f) * kFrameStep;
            // Equals 30, the inverse of the gap between knots. A time 1/60 s past a knot is thus
            // 0.5 of the way to the next one.
            sample.mRecipTimeToNextSample = 1.0f / kFrameStep;
            mPacked.ComputeValue(&pose.mPose, decoder, nullptr, sample.mTime);
            for (int32_t b = 0; b < kTrackBones; ++b) {
                sample.mValues.Add(pose.mPose.GetBone(b));
                sample.mTangents.Add(2);
            }
            mKeyed.mSamples.Add(sample);
        }
        --decoder->mRefCount;
        PlaybackController::PurgeUnreferenced();
    }
};

// Built on the first call and never deleted. Both benchmarks share it, and PlayTrack calls this
// ahead of its timed loop, so encoding and decoding stay out of the measurement.
TrackFixture& Track() {
    static TrackFixture* fixture = new TrackFixture();
    return *fixture;
}

// One body serves both sides, so buffer, weights, controller and times are identical and the
// ComputeValue call alone differs. The choice is made at compile time and adds no branch to the
// timed loop.
template <bool Packed>
void PlayTrack(benchmark::State& state) {
    TrackFixture& fixture = Track();
    PoseBuffer pose(fixture.mpSkeleton, false);
    pose.mPose.mpBoneWeights = fixture.mWeights.data();
    PlaybackController* controller = new PlaybackController();
    ++controller->mRefCount;
    const float end = float(kFrames) * kFrameStep;
    // Taken after the buffer and controller exist, so the difference at the end leaves their setup
    // out.
    const uint64_t before = EngineHeap::GetAllocationCount();
    int64_t evaluations = 0;
    for (auto _ : state) {
        // Time restarts at 0 in each benchmark iteration, so a pass plays forwards throughout and
        // the jump back happens between passes.
        for (float t = 0.0f; t < end; t += kPlayStep) {
            if constexpr (Packed)
                fixture.mPacked.ComputeValue(&pose.mPose, controller, fixture.mWeights.data(), t);
            else
                fixture.mKeyed.ComputeValue(&pose.mPose, controller, fixture.mWeights.data(), t);
            ++evaluations;
        }
        benchmark::DoNotOptimize(pose.mPose.mpAbsolute);
    }
    state.counters["allocations"] = double(EngineHeap::GetAllocationCount() - before);
    // Items are single pose evaluations, whereas the reported time is for a whole pass of about
    // 4000.
    state.SetItemsProcessed(evaluations);
    --controller->mRefCount;
    PlaybackController::PurgeUnreferenced();
}

// ---- (b) pose mixer --------------------------------------------------------------------------------

constexpr int32_t kMixBones = 100;

// One mixer entry: its priority, its contribution and the bones it covers. mLast is included, so 0
// to 49 means 50 bones.
struct MixEntrySpec {
    int32_t mPriority;
    float mContribution;
    int32_t mFirst, mLast; // bones covered
};
// The first two entries form the upper layer: bones 0 to 24 have entry 0, 25 to 49 both, 50 to 74
// entry 1, and 75 to 99 neither. The last two cover all 100 bones. MixAnchor pairs entries by
// position (0 with 1, 2 with 3), so equal priorities must stay adjacent and the higher must come
// first.
const MixEntrySpec kMixEntries[4] = {{2, 0.8f, 0, 49}, {2, 0.5f, 25, 74}, {1, 1.0f, 0, 99}, {1, 0.4f, 0, 99}};

// A pure function of entry and bone, so the engine's tracks and the anchor's sources get equal
// inputs. Entry 1, bone 10 turns by 0.1 * 11 = 1.1 radians and sits at {1, 0.1, 1}.
Transform EntryValue(int32_t entry, int32_t bone) {
    return {Turn(1.0f, float(entry), 0.2f * bone, 0.1f * float(bone + entry)), {float(entry), 0.01f * bone, 1.0f}};
}

struct MixFixture {
    Skeleton* mpSkeleton = MakeSkeleton(kMixBones);
    SkeletonPoseMixer mMixer;
    std::vector<std::unique_ptr<SkeletonPoseValue>> mValues;
    std::vector<PlaybackController*> mControllers;

    MixFixture() {
        for (int32_t e = 0; e < 4; ++e) {
            auto* controller = new PlaybackController();
            // This count is not lowered again, which keeps the controllers referenced for as long
            // as the shared fixture exists.
            ++controller->mRefCount;
            controller->SetPriority(kMixEntries[e].mPriority);
            controller->SetMixerContribution(kMixEntries[e].mContribution);
            mControllers.push_back(controller);
            auto* value = new SkeletonPoseValue();
            // A single sample per entry makes the value a constant pose. Its values start at
            // mFirst, so for entry 1 value 0 belongs to bone 25.
            SkeletonPoseValue::Sample sample;
            for (int32_t b = kMixEntries[e].mFirst; b <= kMixEntries[e].mLast; ++b) {
                SkeletonPoseValue::BoneEntry bone;
                bone.mName = BoneName(b);
                value->mBones.Add(bone);
                sample.mValues.Add(EntryValue(e, b));
                sample.mTangents.Add(2);
            }
            value->mSamples.Add(sample);
            mValues.emplace_back(value);
            Ptr<AnimationValueInterfaceBase> slot(value);
            mMixer.AddValue(controller, &slot, nullptr);
            slot = nullptr;
        }
    }
};

MixFixture& Mix() {
    static MixFixture* fixture = new MixFixture();
    return *fixture;
}

void MixEngine(benchmark::State& state) {
    MixFixture& fixture = Mix();
    PoseBuffer pose(fixture.mpSkeleton, true);
    const uint64_t before = EngineHeap::GetAllocationCount();
    for (auto _ : state) {
        // The pose is reused by each iteration, so it is reset first and nothing of the previous
        // blend carries over.
        pose.mPose.Reset();
        fixture.mMixer.ComputeValue(&pose.mPose, nullptr, nullptr, 0.0f);
        benchmark::DoNotOptimize(pose.mPose.mpAbsolute);
    }
    state.counters["allocations"] = double(EngineHeap::GetAllocationCount() - before);
}

// The anchor: entry values written into per-entry arrays of Transform, layers combined by
// contribution, the upper layer stacked on the lower, all one bone at a time.
void MixAnchor(benchmark::State& state) {
    // Must exceed the highest mLast in kMixEntries, since bone numbers index arrays of this size.
    // Being a constant, it can also be used inside the local struct below.
    const int32_t n = 100;
    struct EntryPose {
        std::vector<Transform> mValue = std::vector<Transform>(size_t(n));
        std::vector<float> mContribution = std::vector<float>(size_t(n));
    };
    std::vector<EntryPose> entries(4);
    std::vector<Transform> layers[2] = {std::vector<Transform>(size_t(n)), std::vector<Transform>(size_t(n))};
    std::vector<float> layerContribution[2] = {std::vector<float>(size_t(n)), std::vector<float>(size_t(n))};
    std::vector<Transform> out(static_cast<size_t>(n));
    std::vector<float> outContribution(static_cast<size_t>(n));
    std::vector<Transform> sources[4];
    for (int32_t e = 0; e < 4; ++e)
        for (int32_t b = kMixEntries[e].mFirst; b <= kMixEntries[e].mLast; ++b)
            sources[e].push_back(EntryValue(e, b));
    const uint64_t before = EngineHeap::GetAllocationCount();
    for (auto _ : state) {
        for (int32_t e = 0; e < 4; ++e) {
            EntryPose& pose = entries[size_t(e)];
            // Clearing comes first so that bones outside the entry's range stand at contribution
            // 0, which takes them out of the blend below.
            for (int32_t b = 0; b < n; ++b) {
                pose.mValue[size_t(b)] = Transform{};
                pose.mContribution[size_t(b)] = 0.0f;
            }
            for (int32_t b = kMixEntries[e].mFirst, i = 0; b <= kMixEntries[e].mLast; ++b, ++i) {
                pose.mValue[size_t(b)] = sources[e][size_t(i)];
                pose.mContribution[size_t(b)] = kMixEntries[e].mContribution;
            }
        }
        // Layer 0 is the upper one (entries 0 and 1), layer 1 the lower (entries 2 and 3).
        for (int32_t l = 0; l < 2; ++l) {
            const EntryPose& a = entries[size_t(2 * l)];
            const EntryPose& c = entries[size_t(2 * l + 1)];
            for (int32_t b = 0; b < n; ++b) {
                // Contributions are scaled to sum to 1. Bone 30 in the upper layer has 0.8 + 0.5 =
                // 1.3, giving shares of about 0.615 and 0.385. Bone 80 has 0 there; the floor of
                // 1e-6 avoids a division by zero and both shares come out 0.
                const float s = a.mContribution[size_t(b)] + c.mContribution[size_t(b)];
                const float r = 1.0f / (s > 1e-6f ? s : 1e-6f);
                const float fa = a.mContribution[size_t(b)] * r, fc = c.mContribution[size_t(b)] * r;
                const Transform& ta = a.mValue[size_t(b)];
                const Transform& tc = c.mValue[size_t(b)];
                // q and -q are the same rotation. Flipping the second when the dot product is
                // negative stops the two from cancelling in the sum.
                const float sign = Dot(ta.mRot, tc.mRot) < 0.0f ? -1.0f : 1.0f;
                Quaternion q = ta.mRot * fa + tc.mRot * (fc * sign);
                // With both shares 0 the sum is a zero quaternion; setting w turns it into the
                // identity before it is normalised.
                const float len = Dot(q, q);
                if (!(len > 1e-12f))
                    q.w = 1.0f;
                q = q * (1.0f / std::sqrt(std::fmax(Dot(q, q), 1e-6f)));
                layers[l][size_t(b)] = {q,
                                        {ta.mTrans.x * fa + tc.mTrans.x * fc, ta.mTrans.y * fa + tc.mTrans.y * fc,
                                         ta.mTrans.z * fa + tc.mTrans.z * fc}};
                // A layer counts as strongly as its strongest entry, not as their sum: bone 30
                // gets 0.8, not 1.3.
                layerContribution[l][size_t(b)] = std::fmax(a.mContribution[size_t(b)], c.mContribution[size_t(b)]);
            }
        }
        for (int32_t b = 0; b < n; ++b) {
            outContribution[size_t(b)] = std::fmax(layerContribution[0][size_t(b)], layerContribution[1][size_t(b)]);
            Transform o = layers[1][size_t(b)];
            const Transform& l = layers[0][size_t(b)];
            // The upper layer's share over the lower one. Bone 30 gives 0.8 / 1 = 0.8, bone 60
            // gives 0.5, and bone 80 gives 0, which leaves the lower layer's pose.
            const float f = layerContribution[0][size_t(b)] / std::fmax(outContribution[size_t(b)], 1e-6f);
            o.mTrans = {o.mTrans.x + (l.mTrans.x - o.mTrans.x) * f, o.mTrans.y + (l.mTrans.y - o.mTrans.y) * f,
                        o.mTrans.z + (l.mTrans.z - o.mTrans.z) * f};
            const Quaternion q = Dot(o.mRot, l.mRot) < 0.0f ? -o.mRot : o.mRot;
            // Rotations are interpolated in a straight line, then normalised, after the sign has
            // been matched to the upper layer's.
            Quaternion m = q + (l.mRot - q) * f;
            o.mRot = m * (1.0f / std::sqrt(std::fmax(Dot(m, m), 1e-6f)));
            out[size_t(b)] = o;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["allocations"] = double(EngineHeap::GetAllocationCount() - before);
}

// The initialiser runs before main, so the targets are in place when the reporter starts. The keys
// must equal the part of the benchmark names before the slash.
const bool kTargets = [] {
    EngineVsAnchorReporter::Targets()["PackedTrack"] = "<= 0.5x";
    EngineVsAnchorReporter::Targets()["PoseMixer"] = "<= 1.45x";
    return true;
}();

} // namespace

BENCHMARK(PlayTrack<true>)->Name("PackedTrack/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(PlayTrack<false>)->Name("PackedTrack/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(MixEngine)->Name("PoseMixer/engine");
BENCHMARK(MixAnchor)->Name("PoseMixer/anchor");

int main(int argc, char** argv) { return RunEngineVsAnchor(argc, argv); }
