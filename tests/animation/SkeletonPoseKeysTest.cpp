// Packed whole-skeleton tracks: the block encoder against hand-laid bytes, the load checks (each
// rule broken once), the decode cursor (forward, backward, skeleton changes, copies) and the
// evaluation against a double-precision decode of the same block.
#include "EncodedAnimationValue.h"
#include "common/TypeRegistrationForTests.h"
#include "SkeletonPoseEncoder.h"
#include "animation/Animation.h"
#include "animation/CompressedSkeletonPoseKeys.h"
#include "animation/PlaybackController.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonPose.h"
#include "common/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace skeleton_pose_keys_test {

// The name carries the index, so "joint3" is track bone 3 wherever a skeleton lists it. The tests
// that reorder joints or use an unknown name rely on this.
Symbol BoneName(int32_t i) { return Symbol(("joint" + std::to_string(i)).c_str()); }

// Sets joint names only and leaves the other entry fields at their defaults, since these tests
// match track bones to joints by name.
std::unique_ptr<Skeleton> MakeSkeleton(const std::vector<Symbol>& names) {
    auto skeleton = std::make_unique<Skeleton>();
    for (const Symbol& name : names) {
        Skeleton::Entry entry;
        entry.mJointName = name;
        skeleton->mEntries.Add(entry);
    }
    return skeleton;
}

std::vector<Symbol> Names(int32_t count) {
    std::vector<Symbol> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(BoneName(i));
    return names;
}

// A pose together with the memory it is attached to. The pose works inside mBytes, so the vector
// must not be resized or freed while mPose is in use.
struct OwnedPose {
    std::vector<unsigned char> mBytes;
    SkeletonPose mPose;

    OwnedPose(Skeleton* skeleton, bool additive) {
        // The 32 spare bytes leave room to move the start up to a 32-byte boundary: adding 31 and
        // clearing the low five bits turns an address ending in 0x48 into one ending in 0x60, and
        // leaves an aligned one as it is.
        mBytes.resize(SkeletonPose::GetBufferSize(skeleton->GetEntryCount(), additive) + 32);
        void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(mBytes.data()) + 31) & ~uintptr_t(31));
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(mPose.Attach(skeleton, aligned, additive));
    }
};

// Appends the object's bytes in the machine's own order. The deduced type sets the width, so
// callers choose it with care: an int32_t adds 4 bytes, a uint64_t name 8.
template <class T>
void Put(std::vector<uint8_t>& out, T value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// Overwrites bytes in place and does not grow the vector, so offset + sizeof(T) must lie within
// it. Callers name T when a plain literal has to be written as a given type.
template <class T>
void PutAt(std::vector<uint8_t>& out, size_t offset, T value) {
    std::memcpy(out.data() + offset, &value, sizeof(T));
}

// Dividing the sine by the axis length lets callers pass an axis of any length except zero. The
// factor 360 gives the half angle in radians: 60 degrees yields h of about 0.5236 and w of about
// 0.866.
Quaternion AxisAngle(Vector3 axis, float degrees) {
    const float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const float h = degrees * 3.14159265f / 360.0f;
    const float s = std::sin(h) / len;
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(h)};
}

// A field decodes as min + range * step / largest step, so delta translations span -0.5 to 0.5,
// delta rotation components -0.2 to 0.2 and absolute translations -4 to 4. Values fed to the
// encoder by the tests have to stay inside these spans.
SkeletonPoseBlockEncoder::Ranges TestRanges() {
    SkeletonPoseBlockEncoder::Ranges r;
    r.mDeltaTransMin = {-0.5f, -0.5f, -0.5f};
    r.mDeltaTransRange = {1.0f, 1.0f, 1.0f};
    r.mDeltaRotMin = {-0.2f, -0.2f, -0.2f};
    r.mDeltaRotRange = {0.4f, 0.4f, 0.4f};
    r.mAbsTransMin = {-4.0f, -4.0f, -4.0f};
    r.mAbsTransRange = {8.0f, 8.0f, 8.0f};
    return r;
}

// ---- Double-precision decode of a block (the reference) --------------------------------------------

struct RefTransform {
    double t[3];
    // Order x, y, z, w, matching the comparison in ExpectNearReference.
    double q[4];
};

// Whole poses, already accumulated: mFrames[i] holds the result of frame i, not its delta, and
// mTimes runs parallel to it.
struct RefTrack {
    std::vector<std::vector<RefTransform>> mFrames; // per frame, per track bone
    std::vector<float> mTimes;
};

// Walks the frames once from the front, keeping one running pose that absolute frames replace and
// delta frames advance. It shares no code with the class under test, so an error there does not
// cancel out in the comparison.
RefTrack DecodeReference(const std::vector<uint8_t>& block) {
    auto f32 = [&](size_t at) {
        float v;
        std::memcpy(&v, block.data() + at, 4);
        return double(v);
    };
    auto i32 = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, block.data() + at, 4);
        return v;
    };
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, block.data() + at, 4);
        return v;
    };
    // Bones, frames, absolute frames and runs, in that order. The bone count includes padding up
    // to a multiple of 4, which the group arithmetic below depends on.
    const int32_t b = i32(96), f = i32(100), k = i32(104), r = i32(108);
    // The sections follow the 128-byte header without gaps: 8-byte names, 16 bytes per bone for an
    // absolute frame, 8 per bone for a delta frame, then float times and int32 runs. With b = 4, f
    // = 2, k = 1 they start at 160 (absolute), 224 (delta), 256 (times) and 264 (runs).
    const size_t abs = 128 + 8 * size_t(b), del = abs + 16 * size_t(b) * size_t(k),
                 times = del + 8 * size_t(b) * size_t(f - k), runs = times + 4 * size_t(f);
    RefTrack track;
    // Identity is the starting point for tracks that open with delta frames, which have no
    // absolute frame to build on.
    std::vector<RefTransform> current(size_t(b), RefTransform{{0, 0, 0}, {0, 0, 0, 1}});
    // Run 0 counts the deltas before the first absolute frame, and run n those after the nth. ai
    // and di index the two frame sections separately, because the block stores absolute and delta
    // frames apart, not in playing order.
    int32_t deltasLeft = r > 0 ? i32(runs) : 0, run = 0, ai = 0, di = 0;
    // Largest values of the 10, 11 and 11 bit fields for x, y and z.
    const double tSteps[3] = {1023, 2047, 2047};
    for (int32_t frame = 0; frame < f; ++frame) {
        for (int32_t bone = 0; bone < b; ++bone) {
            // Bones are stored in groups of four; the lane is the bone's place in its group. Bone
            // 6 is lane 2 of group 1.
            const size_t g = size_t(bone / 4), lane = size_t(bone % 4);
            RefTransform& x = current[size_t(bone)];
            if (deltasLeft > 0) {
                // A delta group takes 32 bytes, four translation words and then four rotation
                // words, hence the extra 16 for the rotation.
                const size_t at = del + size_t(di) * 8 * size_t(b) + 32 * g;
                const uint32_t tw = u32(at + 4 * lane), rw = u32(at + 16 + 4 * lane);
                // x sits in the low 10 bits, y in the next 11 and z in the top 11, which needs no
                // mask.
                const uint32_t tf[3] = {tw & 0x3FF, (tw >> 10) & 0x7FF, tw >> 21};
                const uint32_t rf[3] = {rw & 0x3FF, (rw >> 10) & 0x7FF, rw >> 21};
                double d[4];
                for (int c = 0; c < 3; ++c) {
                    // Translation accumulates on the previous frame's value, while d holds only
                    // this frame's turn until it is multiplied in below.
                    x.t[c] += f32(size_t(4 * c)) + f32(size_t(16 + 4 * c)) * tf[c] / tSteps[c];
                    d[c] = f32(size_t(32 + 4 * c)) + f32(size_t(48 + 4 * c)) * rf[c] / tSteps[c];
                }
                // Only x, y and z are stored; w is the non-negative root that gives unit length.
                // The clamp at zero keeps rounding from producing the root of a negative number.
                d[3] = std::sqrt(std::max(0.0, 1 - d[0] * d[0] - d[1] * d[1] - d[2] * d[2]));
                const double* p = x.q;
                // Quaternion product previous × delta, with the delta on the right; swapping the
                // factors would turn about different axes. The result goes to a temporary because
                // p points at x.q, which is still being read.
                const double q[4] = {p[3] * d[0] + p[0] * d[3] + p[1] * d[2] - p[2] * d[1],
                                     p[3] * d[1] + p[1] * d[3] + p[2] * d[0] - p[0] * d[2],
                                     p[3] * d[2] + p[2] * d[3] + p[0] * d[1] - p[1] * d[0],
                                     p[3] * d[3] - p[0] * d[0] - p[1] * d[1] - p[2] * d[2]};
                std::memcpy(x.q, q, sizeof(q));
            } else {
                // An absolute group takes 64 bytes, as four rows of four lanes: translation low,
                // translation high, rotation low, rotation high.
                const size_t at = abs + size_t(ai) * 16 * size_t(b) + 64 * g;
                // Joins the low and high parts of one component into 20 bits for x and 22 for y
                // and z. With 0x3FF in both words, x becomes 0x3FF << 10 | 0x3FF = 1048575, its
                // largest value. Word 0 selects the translation, word 2 the rotation.
                auto joined = [&](size_t word, int c) {
                    const uint32_t lo = u32(at + word * 16 + 4 * lane), hi = u32(at + (word + 1) * 16 + 4 * lane);
                    const int shift[3] = {0, 10, 21}, bits[3] = {10, 11, 11};
                    const uint32_t mask = c == 0 ? 0x3FF : 0x7FF;
                    return double((((hi >> shift[c]) & mask) << bits[c]) | ((lo >> shift[c]) & mask));
                };
                const double steps[3] = {1048575, 4194303, 4194303};
                for (int c = 0; c < 3; ++c) {
                    x.t[c] = f32(size_t(64 + 4 * c)) + f32(size_t(80 + 4 * c)) * joined(0, c) / steps[c];
                    // Rotation components have no range in the header: the full field maps onto -1
                    // to 1, so 0 gives -1 and the largest value gives 1.
                    x.q[c] = joined(2, c) * 2 / steps[c] - 1;
                }
                x.q[3] = std::sqrt(std::max(0.0, 1 - x.q[0] * x.q[0] - x.q[1] * x.q[1] - x.q[2] * x.q[2]));
            }
        }
        // Moves on only after all bones of the frame are done, since they share one frame kind.
        // For "dAddAd" the runs are 1, 2, 1: one delta, an absolute that loads 2, two deltas, an
        // absolute that loads 1, and the last delta.
        if (deltasLeft > 0) {
            --deltasLeft;
            ++di;
        } else {
            ++ai;
            // The bound stops the read at the last run; without it a block with no runs, or one
            // ending in an absolute frame, could read past the table.
            if (++run < r)
                deltasLeft = i32(runs + 4 * size_t(run));
        }
        // Stores a copy, because later delta frames keep changing the running pose.
        track.mFrames.push_back(current);
        track.mTimes.push_back(float(f32(times + 4 * size_t(frame))));
    }
    return track;
}

// The track's bone at time t, by the blend rule (double).
RefTransform EvaluateReference(const RefTrack& track, int32_t bone, float t) {
    // Halves the interval until lo and hi are neighbours, then blends the two frames. The loop
    // body also works for a single frame, where lo and hi are both 0. A time equal to a frame's
    // own time moves lo there, so that frame starts the pair unless it is the last.
    const int32_t f = int32_t(track.mTimes.size());
    int32_t lo = 0, hi = f - 1;
    do {
        const int32_t mid = (lo + hi) / 2;
        if (track.mTimes[size_t(mid)] > t)
            hi = mid;
        else
            lo = mid;
    } while (hi - lo > 1);
    const double gap = double(track.mTimes[size_t(hi)]) - double(track.mTimes[size_t(lo)]);
    // Frames less than a microsecond apart give fraction 0, the earlier frame, which avoids
    // dividing by almost nothing. The fraction is not clamped: with frames 1/30 apart up to 0.4,
    // time 0.6 uses the last pair and gives about 7, and time -0.1 gives about -3.
    const double frac = gap - 1e-6 >= 0 ? (double(t) - track.mTimes[size_t(lo)]) / gap : 0.0;
    // hi is 0 for a single frame, or for two frames asked before the first; both ends are then
    // frame 0.
    const RefTransform& a = track.mFrames[size_t(hi > 0 ? hi - 1 : 0)][size_t(bone)];
    const RefTransform& b = track.mFrames[size_t(hi)][size_t(bone)];
    RefTransform r;
    double dot = 0, len = 0;
    for (int c = 0; c < 4; ++c)
        dot += a.q[c] * b.q[c];
    for (int c = 0; c < 3; ++c)
        r.t[c] = a.t[c] + (b.t[c] - a.t[c]) * frac;
    for (int c = 0; c < 4; ++c) {
        // q and -q are the same rotation, so a negative dot flips the second one to blend the
        // shorter way round. The mix is not of unit length, hence the division below, whose floor
        // of 1e-6 prevents a division by zero.
        r.q[c] = a.q[c] * (1 - frac) + b.q[c] * (dot < 0 ? -frac : frac);
        len += r.q[c] * r.q[c];
    }
    for (int c = 0; c < 4; ++c)
        r.q[c] /= std::sqrt(std::max(len, 1e-6));
    return r;
}

// Compares component by component, so a quaternion of opposite sign fails even though it stands
// for the same rotation. The decoder therefore has to agree with the reference on sign as well.
void ExpectNearReference(const Transform& got, const RefTransform& want, double tolerance) {
    EXPECT_NEAR(got.mTrans.x, want.t[0], tolerance);
    EXPECT_NEAR(got.mTrans.y, want.t[1], tolerance);
    EXPECT_NEAR(got.mTrans.z, want.t[2], tolerance);
    EXPECT_NEAR(got.mRot.x, want.q[0], tolerance);
    EXPECT_NEAR(got.mRot.y, want.q[1], tolerance);
    EXPECT_NEAR(got.mRot.z, want.q[2], tolerance);
    EXPECT_NEAR(got.mRot.w, want.q[3], tolerance);
}

// A track of `bones` bones: frame kinds from the pattern ('A' absolute, 'd' delta), frame i at
// time i / 30, values varying by bone and frame.
std::vector<uint8_t> BuildTrack(int32_t bones, const std::string& pattern) {
    // Callers pass 4 or 8 bones, so no padding bones are added and track bone b is joint b.
    SkeletonPoseBlockEncoder encoder(Names(bones), TestRanges());
    for (size_t i = 0; i < pattern.size(); ++i) {
        const float time = float(i) / 30.0f;
        if (pattern[i] == 'A') {
            std::vector<Transform> frame;
            // The values fit what the format can hold. In the longest pattern the last absolute
            // frame is 8, where bone 7 turns 94 degrees: w is still positive, as the decoder
            // assumes, and y is -1.6, inside -4 to 4. The axis has x of at least 1, so its length
            // is not zero.
            for (int32_t b = 0; b < bones; ++b)
                frame.push_back({AxisAngle({1.0f + b, 0.5f, float(i)}, 10.0f * b + 3.0f * float(i)),
                                 {0.1f * b, -0.2f * float(i), 1.0f}});
            encoder.AddAbsoluteFrame(time, frame);
        } else {
            std::vector<Vector3> steps;
            std::vector<Quaternion> turns;
            // Kept small for the delta ranges: bone 7 turns 9 degrees, so its components stay
            // below 0.08 against a limit of 0.2.
            for (int32_t b = 0; b < bones; ++b) {
                steps.push_back({0.01f * b, 0.02f, -0.03f * float(i % 3)});
                turns.push_back(AxisAngle({0.0f, 1.0f, 0.2f * b}, 2.0f + b));
            }
            encoder.AddDeltaFrame(time, steps, turns);
        }
    }
    return encoder.Build();
}

// Supplies the controller on which the decode cursor is stored. Tests that use several values in a
// row clear the controller's object data between them.
class SkeletonPoseKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTypesForTests();
        mController = new PlaybackController();
        // A reference held by hand for the length of the test; TearDown gives it back before
        // purging, so that the controller then counts as unreferenced.
        ++mController->mRefCount;
    }
    void TearDown() override {
        --mController->mRefCount;
        PlaybackController::PurgeUnreferenced();
    }
    PlaybackController* mController = nullptr;
};

// ---- Encoder ---------------------------------------------------------------------------------------

TEST_F(SkeletonPoseKeysTest, EncoderLaysTheBlockOutAsHandMade) {
    // Eighteen different numbers, so that two swapped range fields would show up in the byte
    // comparison.
    SkeletonPoseBlockEncoder::Ranges ranges;
    ranges.mDeltaTransMin = {1, 2, 3};
    ranges.mDeltaTransRange = {4, 5, 6};
    ranges.mDeltaRotMin = {7, 8, 9};
    ranges.mDeltaRotRange = {10, 11, 12};
    ranges.mAbsTransMin = {13, 14, 15};
    ranges.mAbsTransRange = {16, 17, 18};
    SkeletonPoseBlockEncoder encoder({Symbol::FromCrc(0x1111), Symbol::FromCrc(0x2222)}, ranges);
    // Two names are padded to a full group of four.
    EXPECT_EQ(encoder.GetBoneCount(), 4);
    // Two words per bone for a delta frame and four for an absolute one, listed bone by bone. The
    // block stores them by lane instead, so the absolute words 1 to 8 come out as rows 1 5, 2 6, 3
    // 7 and 4 8, each followed by two zero lanes.
    encoder.AddDeltaWords(0.0f, {0xA0, 0xA1, 0xB0, 0xB1}); // bone 0: t, r; bone 1: t, r
    encoder.AddAbsoluteWords(0.5f, {1, 2, 3, 4, 5, 6, 7, 8});
    const std::vector<uint8_t> bytes = encoder.Build();

    std::vector<uint8_t> expected;
    // Each vector is padded to four floats, so six of them fill exactly the 96 bytes before the
    // counts.
    for (float v : {1.f,  2.f,  3.f,  0.f, 4.f,  5.f,  6.f,  0.f, 7.f,  8.f,  9.f,  0.f,
                    10.f, 11.f, 12.f, 0.f, 13.f, 14.f, 15.f, 0.f, 16.f, 17.f, 18.f, 0.f})
        Put(expected, v);
    for (int32_t v : {4, 2, 1, 2}) // B, F, K, R
        Put(expected, v);
    expected.resize(128, 0);
    for (uint64_t name : {0x1111ull, 0x2222ull, 0ull, 0ull})
        Put(expected, name);
    // Absolute frame, one group: translation low, high, rotation low, high; four lanes each.
    for (uint32_t w : {1u, 5u, 0u, 0u, 2u, 6u, 0u, 0u, 3u, 7u, 0u, 0u, 4u, 8u, 0u, 0u})
        Put(expected, w);
    // Delta frame: translations, then rotations.
    for (uint32_t w : {0xA0u, 0xB0u, 0u, 0u, 0xA1u, 0xB1u, 0u, 0u})
        Put(expected, w);
    // Times keep playing order, although the absolute frame at 0.5 is stored ahead of the delta
    // frame at 0.
    for (float t : {0.0f, 0.5f})
        Put(expected, t);
    // One delta before the absolute frame and none after it; the closing zero is written too,
    // which makes one run more than there are absolute frames.
    for (int32_t run : {1, 0})
        Put(expected, run);
    EXPECT_EQ(bytes, expected);
}

TEST_F(SkeletonPoseKeysTest, WordPackingMatchesTheFieldWidths) {
    // The three fields are tested one at a time to show that they do not overlap and together
    // cover all 32 bits.
    EXPECT_EQ(PackPoseWord(0x3FF, 0, 0), 0x000003FFu);
    EXPECT_EQ(PackPoseWord(0, 0x7FF, 0), 0x001FFC00u);
    EXPECT_EQ(PackPoseWord(0, 0, 0x7FF), 0xFFE00000u);
    EXPECT_EQ(PackPoseWord(0x7FF, 0xFFF, 0xFFF), 0xFFFFFFFFu); // masked to the widths
}

// ---- Decoding by hand ------------------------------------------------------------------------------

TEST_F(SkeletonPoseKeysTest, DecodesHandMadeAbsoluteAndDeltaWords) {
    SkeletonPoseBlockEncoder::Ranges ranges = TestRanges();
    SkeletonPoseBlockEncoder encoder(Names(4), ranges);
    // Bone 0: translation X = 2^20 - 1 (max), Y = 0 (min), Z = 2^21 (about the middle); rotation
    // X = 2^19 (qx about 0), Y = 2^21 (qy about 0), Z = 4194303 (qz = 1): a half turn about z.
    const uint32_t tx = 1048575, ty = 0, tz = 2097152, qx = 524288, qy = 2097152, qz = 4194303;
    // Four words for each of four bones; only bone 0 is filled in and checked.
    std::vector<uint32_t> words(16, 0);
    words[0] = PackPoseWord(tx, ty, tz);
    // The high word takes what the low word's field could not hold: x above 10 bits, y and z above
    // 11. For tz = 2^21 the low field is 0 and the high field is 1024.
    words[1] = PackPoseWord(tx >> 10, ty >> 11, tz >> 11);
    words[2] = PackPoseWord(qx, qy, qz);
    words[3] = PackPoseWord(qx >> 10, qy >> 11, qz >> 11);
    encoder.AddAbsoluteWords(0.0f, words);
    // Bone 0 delta: translation x step 1023 (+0.5), rotation fields at their lowest (-0.2 each).
    std::vector<uint32_t> delta(8, 0);
    // The same step means different amounts: 1023 is full scale for the 10-bit x, giving +0.5, but
    // about half scale for the 11-bit y and z, giving about -0.0002.
    delta[0] = PackPoseWord(1023, 1023, 1023);
    delta[1] = PackPoseWord(0, 0, 0);
    encoder.AddDeltaWords(1.0f, delta);
    const std::vector<uint8_t> block = encoder.Build();

    CompressedSkeletonPoseKeys keys;
    ASSERT_TRUE(keys.SetData(block.data(), int32_t(block.size())));
    auto skeleton = MakeSkeleton(Names(4));
    OwnedPose pose(skeleton.get(), false);
    keys.ComputeValue(&pose.mPose, mController, nullptr, 0.0f);
    const Transform first = pose.mPose.GetBone(0);
    EXPECT_NEAR(first.mTrans.x, 4.0f, 1e-5f);
    EXPECT_NEAR(first.mTrans.y, -4.0f, 1e-5f);
    EXPECT_NEAR(first.mTrans.z, -4.0f + 8.0f * 2097152.0f / 4194303.0f, 1e-5f);
    EXPECT_NEAR(first.mRot.x, 2.0f * 524288.0f / 1048575.0f - 1.0f, 1e-6f);
    EXPECT_NEAR(first.mRot.z, 1.0f, 1e-6f);
    // The tolerance is wide because w is the root of a difference close to zero, where a rounding
    // error of 1e-6 grows to 1e-3.
    EXPECT_NEAR(first.mRot.w, 0.0f, 2e-3f);

    keys.ComputeValue(&pose.mPose, mController, nullptr, 1.0f);
    const Transform second = pose.mPose.GetBone(0);
    EXPECT_NEAR(second.mTrans.x, 4.5f, 1e-5f);
    EXPECT_NEAR(second.mTrans.y, -4.0f - 0.5f + 1023.0f / 2047.0f, 1e-5f);
    // q' = q × r with r = (-0.2, -0.2, -0.2, sqrt(0.88)).
    const Quaternion r{-0.2f, -0.2f, -0.2f, std::sqrt(0.88f)};
    Quaternion q = first.mRot * r;
    // The evaluated rotation is of unit length, so the expected product has to be normalized
    // before comparing.
    q.Normalize();
    EXPECT_NEAR(second.mRot.x, q.x, 1e-5f);
    EXPECT_NEAR(second.mRot.y, q.y, 1e-5f);
    EXPECT_NEAR(second.mRot.z, q.z, 1e-5f);
    EXPECT_NEAR(second.mRot.w, q.w, 1e-5f);
}

// ---- Load checks -----------------------------------------------------------------------------------

TEST_F(SkeletonPoseKeysTest, EachBrokenRuleFailsTheBlock) {
    const std::vector<uint8_t> good = BuildTrack(4, "dAddAd"); // B 4, F 6, K 2, R 3: runs 1, 2, 1
    {
        CompressedSkeletonPoseKeys keys;
        // The unbroken block must load first; otherwise the failures below would prove nothing
        // about the single change made in each case.
        ASSERT_TRUE(keys.SetData(good.data(), int32_t(good.size())));
        EXPECT_EQ(keys.GetLayout().mRunCount, 3);
    }
    // Three int32 runs end the block, so the run table starts 12 bytes before its end.
    const size_t runs = good.size() - 12;
    struct Case {
        const char* mpName;
        std::function<void(std::vector<uint8_t>&)> mBreak;
    };
    // Offsets 96, 100, 104 and 108 hold the bone, frame, absolute and run counts. A first run of 5
    // asks for 5 + 2 + 1 = 8 deltas where 4 exist. A middle run of 1 leaves 3 deltas, so the six
    // frames would need 3 absolutes where 2 exist. The bone count 0x40000000 is a multiple of 4,
    // but its name table of 2^33 bytes wraps to 0 in 32 bits.
    const std::vector<Case> cases = {
        {"shorter than the header", [](std::vector<uint8_t>& b) { b.resize(127); }},
        {"bone count not a multiple of 4", [](std::vector<uint8_t>& b) { PutAt<int32_t>(b, 96, 3); }},
        {"negative bone count", [](std::vector<uint8_t>& b) { PutAt<int32_t>(b, 96, -4); }},
        {"negative frame count", [](std::vector<uint8_t>& b) { PutAt<int32_t>(b, 100, -1); }},
        {"negative absolute count", [](std::vector<uint8_t>& b) { PutAt<int32_t>(b, 104, -1); }},
        {"negative run count", [](std::vector<uint8_t>& b) { PutAt<int32_t>(b, 108, -1); }},
        {"more absolute frames than frames", [](std::vector<uint8_t>& b) { PutAt<int32_t>(b, 104, 7); }},
        {"sections past the size", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"huge counts overflow 32 bits", [](std::vector<uint8_t>& b) { PutAt<int32_t>(b, 96, 0x40000000); }},
        {"huge counts overflow 64 bits",
         [](std::vector<uint8_t>& b) {
             // Near 2^31 bones and 2^31 absolute frames at 16 bytes come to about 2^66 bytes,
             // beyond 64 bits. The frame count is raised as well, so that the absolute count does
             // not exceed it and trip the simpler rule instead.
             PutAt<int32_t>(b, 96, 0x7FFFFFFC);
             PutAt<int32_t>(b, 100, 0x7FFFFFFF);
             PutAt<int32_t>(b, 104, 0x7FFFFFFF);
         }},
        {"negative run", [runs](std::vector<uint8_t>& b) { PutAt<int32_t>(b, runs + 4, -1); }},
        {"runs ask for more deltas", [runs](std::vector<uint8_t>& b) { PutAt<int32_t>(b, runs, 5); }},
        {"runs ask for more absolutes", [runs](std::vector<uint8_t>& b) { PutAt<int32_t>(b, runs + 4, 1); }},
        {"no runs: every frame absolute", [](std::vector<uint8_t>& b) { PutAt<int32_t>(b, 108, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        std::vector<uint8_t> bytes = good;
        c.mBreak(bytes);
        CompressedSkeletonPoseKeys keys;
        EXPECT_FALSE(keys.SetData(bytes.data(), int32_t(bytes.size())));
        EXPECT_EQ(keys.GetData(), nullptr);

        // The same block in a file fails the load with one line.
        std::vector<uint8_t> body;
        // In a file the block is preceded by its byte count, which here matches the broken bytes,
        // so the rule under test is what fails.
        Put(body, int32_t(bytes.size()));
        body.insert(body.end(), bytes.begin(), bytes.end());
        Animation animation;
        // The real class refuses these bytes, so a stand-alone value writes the prepared body
        // under that class's type. The last argument rounds the size up to a multiple of 32, for
        // example 127 to 128.
        auto* value = new EncodedAnimationValue(GetTypeDescription<CompressedSkeletonPoseKeys>(),
                                                GetTypeDescription<SkeletonPose>(), body,
                                                int32_t((bytes.size() + 31) & ~size_t(31)));
        value->mName = Symbol("pose");
        animation.AddValue(value);
        const std::vector<uint8_t> file = animation.WriteFileBytes();
        ASSERT_FALSE(file.empty());
        // Starts after the file is written, so only lines from the load are counted.
        ConsoleCapture capture;
        Animation read;
        EXPECT_FALSE(read.ReadFileBytes(file.data(), file.size(), "bad.anm"));
        EXPECT_EQ(read.GetValueCount(), 0);
        EXPECT_EQ(capture.Count(), 1u);
    }
}

TEST_F(SkeletonPoseKeysTest, FileRoundTripKeepsTheBlock) {
    const std::vector<uint8_t> block = BuildTrack(8, "AddAd");
    Animation animation;
    auto* keys = new CompressedSkeletonPoseKeys();
    keys->mName = Symbol("body");
    keys->SetValueKind(eValueKindSkeletonPose);
    ASSERT_TRUE(keys->SetData(block.data(), int32_t(block.size())));
    animation.AddValue(keys);
    const std::vector<uint8_t> file = animation.WriteFileBytes();
    Animation read;
    ASSERT_TRUE(read.ReadFileBytes(file.data(), file.size(), "body.anm"));
    // The cast also checks that the file brought back the concrete class, not just some value.
    auto* loaded = dynamic_cast<CompressedSkeletonPoseKeys*>(read.GetValue(0));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->mDataSize, int32_t(block.size()));
    EXPECT_EQ(std::memcmp(loaded->GetData(), block.data(), block.size()), 0);
    // Written again (under the name it was read as), it reads and writes back the same.
    const std::vector<uint8_t> again = read.WriteFileBytes();
    Animation reread;
    ASSERT_TRUE(reread.ReadFileBytes(again.data(), again.size(), "body.anm"));
    EXPECT_EQ(reread.WriteFileBytes(), again);
}

// ---- Evaluation ------------------------------------------------------------------------------------

TEST_F(SkeletonPoseKeysTest, MatchesTheDoubleDecodeForwardAndBackward) {
    // Covers the ways runs can fall: a leading delta, three deltas in a row, two absolutes side by
    // side and a tail of deltas, giving runs 1, 3, 1, 0, 4.
    const std::vector<uint8_t> block = BuildTrack(8, "dAdddAdAAdddd");
    const RefTrack reference = DecodeReference(block);
    CompressedSkeletonPoseKeys keys;
    ASSERT_TRUE(keys.SetData(block.data(), int32_t(block.size())));
    auto skeleton = MakeSkeleton(Names(8));
    // The order matters, since one cursor serves all of them: forward to 0.45, back to 0.3 and
    // 0.02, forward again, then before the first frame and past the last at 0.4.
    const std::vector<float> times = {0.0f,  0.01f, 0.05f, 0.1f,  0.2f,  0.21f, 0.4f,
                                      0.45f, 0.3f,  0.02f, 0.39f, -0.1f, 0.6f};
    for (float t : times) {
        SCOPED_TRACE(t);
        // A new pose for each time keeps earlier results from hiding a bone that was not written;
        // the cursor stays on the controller.
        OwnedPose pose(skeleton.get(), false);
        keys.ComputeValue(&pose.mPose, mController, nullptr, t);
        for (int32_t b = 0; b < 8; ++b)
            ExpectNearReference(pose.mPose.GetBone(b), EvaluateReference(reference, b, t), 1e-5);
        EXPECT_EQ(pose.mPose.mCoverage, 1);
    }
}

TEST_F(SkeletonPoseKeysTest, EdgeCasesOfTheTimeSearch) {
    auto skeleton = MakeSkeleton(Names(4));
    struct Case {
        const char* mpName;
        std::string mPattern;
        std::vector<float> mTimes; // frame times (replacing i / 30)
        float mAt;
        int32_t mFrame; // the frame expected exactly
    };
    const std::vector<Case> cases = {
        {"one frame, before", "A", {1.0f}, -5.0f, 0},
        {"one frame, after", "A", {1.0f}, 5.0f, 0},
        {"at frame 1", "AdA", {0.0f, 1.0f, 2.0f}, 1.0f, 1},
        {"at the last frame", "AdA", {0.0f, 1.0f, 2.0f}, 2.0f, 2},
        {"frames 0.5 us apart", "AA", {1.0f, 1.0000005f}, 1.0000005f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        std::vector<uint8_t> block = BuildTrack(4, c.mPattern);
        // Counts back from the end of the block: one run more than there are absolute frames, and
        // before them the times. "AdA" has three of each, so its times start 24 bytes before the
        // end.
        const size_t times = block.size() - 4 * c.mTimes.size() -
                             4 * (size_t(std::count(c.mPattern.begin(), c.mPattern.end(), 'A')) + 1);
        for (size_t i = 0; i < c.mTimes.size(); ++i)
            PutAt(block, times + 4 * i, c.mTimes[i]);
        const RefTrack reference = DecodeReference(block);
        CompressedSkeletonPoseKeys keys;
        ASSERT_TRUE(keys.SetData(block.data(), int32_t(block.size())));
        OwnedPose pose(skeleton.get(), false);
        keys.ComputeValue(&pose.mPose, mController, nullptr, c.mAt);
        for (int32_t b = 0; b < 4; ++b) {
            // Taken straight from the decoded frames rather than EvaluateReference, so a mistake
            // in the reference's own time search cannot affect the result.
            const RefTransform& want = reference.mFrames[size_t(c.mFrame)][size_t(b)];
            ExpectNearReference(pose.mPose.GetBone(b), want, 1e-5);
        }
        // Drops the cursor left by this case's value before the next case brings another value to
        // the same controller.
        mController->DeleteAllObjData();
    }
}

TEST_F(SkeletonPoseKeysTest, DeltaChainSumsStepsAndMultipliesTurns) {
    SkeletonPoseBlockEncoder encoder(Names(4), TestRanges());
    encoder.AddAbsoluteFrame(0.0f, {Transform{Quaternion{}, {1.0f, 1.0f, 1.0f}}});
    const Quaternion turn = AxisAngle({0, 0, 1}, 10.0f);
    // The pose is later asked for once, at time 6, so a new cursor has to apply all six deltas in
    // a single call.
    for (int32_t i = 1; i <= 6; ++i)
        encoder.AddDeltaFrame(float(i), {Vector3{0.25f, 0.0f, -0.125f}}, {turn});
    const std::vector<uint8_t> block = encoder.Build();
    CompressedSkeletonPoseKeys keys;
    ASSERT_TRUE(keys.SetData(block.data(), int32_t(block.size())));
    auto skeleton = MakeSkeleton(Names(4));
    OwnedPose pose(skeleton.get(), false);
    keys.ComputeValue(&pose.mPose, mController, nullptr, 6.0f);
    const Transform end = pose.mPose.GetBone(0);
    // Rounding to a field step costs at most about 0.0005 in x, so six deltas can drift by 0.003,
    // within the tolerance.
    EXPECT_NEAR(end.mTrans.x, 1.0f + 6 * 0.25f, 6e-3f);
    EXPECT_NEAR(end.mTrans.z, 1.0f - 6 * 0.125f, 6e-3f);
    const Quaternion sixty = AxisAngle({0, 0, 1}, 60.0f);
    // The absolute value accepts either sign of the quaternion; a dot of 1 means the same
    // rotation.
    EXPECT_NEAR(std::fabs(Dot(end.mRot, sixty)), 1.0f, 1e-4f);
}

TEST_F(SkeletonPoseKeysTest, UnusedBonesNeverTouchThePose) {
    const std::vector<uint8_t> block = BuildTrack(4, "AdA");
    struct Case {
        const char* mpName;
        std::vector<Symbol> mSkeleton;
        float mWeight;
    };
    // Two separate reasons for a track to drive nothing: the joints exist but have weight 0, or
    // the skeleton's only joint has a name the track lacks.
    for (const Case& c : {Case{"all weights zero", Names(4), 0.0f}, Case{"no joint known", {Symbol("other")}, 1.0f}}) {
        SCOPED_TRACE(c.mpName);
        auto skeleton = MakeSkeleton(c.mSkeleton);
        OwnedPose pose(skeleton.get(), false);
        const std::vector<float> weights(size_t(pose.mPose.mBoneCount), c.mWeight);
        pose.mPose.mpBoneWeights = weights.data();
        // Set beforehand as a marker; finding 2 afterwards shows that the evaluation left the
        // coverage alone.
        pose.mPose.mCoverage = 2;
        CompressedSkeletonPoseKeys keys;
        ASSERT_TRUE(keys.SetData(block.data(), int32_t(block.size())));
        keys.ComputeValue(&pose.mPose, mController, nullptr, 0.04f);
        EXPECT_EQ(pose.mPose.mCoverage, 2);
        EXPECT_EQ(pose.mPose.GetBone(0), Transform{});
        EXPECT_EQ(pose.mPose.mpContribution[0], 0.0f);
        // A cursor is still made, but without lanes, so there is nothing for it to decode.
        ASSERT_NE(keys.FindContext(mController), nullptr);
        EXPECT_EQ(keys.FindContext(mController)->mLaneCount, 0);
        mController->DeleteAllObjData();
    }
}

TEST_F(SkeletonPoseKeysTest, ZeroWeightLanesAreSkippedWithinAGroup) {
    const std::vector<uint8_t> block = BuildTrack(8, "AA");
    auto skeleton = MakeSkeleton(Names(8));
    OwnedPose pose(skeleton.get(), false);
    std::vector<float> weights(8, 1.0f);
    // Bone 1 loses its weight inside a group that is otherwise used, while bones 4 to 7 empty the
    // whole second group.
    weights[1] = 0.0f;
    for (int32_t b = 4; b < 8; ++b)
        weights[size_t(b)] = 0.0f;
    pose.mPose.mpBoneWeights = weights.data();
    CompressedSkeletonPoseKeys keys;
    ASSERT_TRUE(keys.SetData(block.data(), int32_t(block.size())));
    keys.ComputeValue(&pose.mPose, mController, nullptr, 0.0f);
    CompressedSkeletonPoseContext* cursor = keys.FindContext(mController);
    ASSERT_NE(cursor, nullptr);
    // The first group keeps all four lanes, with bone 1 marked unused, and the second group is
    // left out entirely.
    EXPECT_EQ(cursor->mLaneCount, 4);
    EXPECT_EQ(cursor->mpLaneBones[1], CompressedSkeletonPoseContext::kUnusedLane);
    EXPECT_EQ(pose.mPose.mpContribution[0], 1.0f);
    EXPECT_EQ(pose.mPose.mpContribution[1], 0.0f);
    EXPECT_EQ(pose.mPose.mpContribution[5], 0.0f);
    EXPECT_EQ(pose.mPose.mCoverage, 2);
}

TEST_F(SkeletonPoseKeysTest, AdditiveTrackWritesTheAdditivePart) {
    const std::vector<uint8_t> block = BuildTrack(4, "AdA");
    const RefTrack reference = DecodeReference(block);
    auto skeleton = MakeSkeleton(Names(4));
    OwnedPose pose(skeleton.get(), true);
    // Starts at a value other than the expected 0, so the check below can tell that the evaluation
    // changed it.
    pose.mPose.mCoverage = 1;
    CompressedSkeletonPoseKeys keys;
    keys.mFlags = kAnimValueAdditive;
    ASSERT_TRUE(keys.SetData(block.data(), int32_t(block.size())));
    // Exactly the time of frame 1, so the result can be compared with that decoded frame without
    // blending.
    keys.ComputeValue(&pose.mPose, mController, nullptr, 1.0f / 30.0f);
    EXPECT_EQ(pose.mPose.mCoverage, 0);
    ExpectNearReference(pose.mPose.GetAdditiveBone(2), reference.mFrames[1][2], 1e-5);
    EXPECT_EQ(pose.mPose.GetBone(2), Transform{});
}

TEST_F(SkeletonPoseKeysTest, AnotherSkeletonRebuildsTheCursorAndCopiesStartOver) {
    const std::vector<uint8_t> block = BuildTrack(4, "AddA");
    const RefTrack reference = DecodeReference(block);
    CompressedSkeletonPoseKeys keys;
    ASSERT_TRUE(keys.SetData(block.data(), int32_t(block.size())));
    auto first = MakeSkeleton(Names(4));
    // The same joints in reverse, so joint 0 is bone 3 here. Lanes kept from the first skeleton
    // would write to the wrong bones.
    auto second = MakeSkeleton({BoneName(3), BoneName(2), BoneName(1), BoneName(0)});
    OwnedPose a(first.get(), false), b(second.get(), false);
    keys.ComputeValue(&a.mPose, mController, nullptr, 0.1f);
    keys.ComputeValue(&b.mPose, mController, nullptr, 0.1f);
    // The controller still holds one cursor: the second skeleton replaced its contents instead of
    // adding another beside it.
    EXPECT_EQ(mController->GetObjDataCount(), 1);
    EXPECT_EQ(keys.FindContext(mController)->mpSkeleton, second.get());
    ExpectNearReference(b.mPose.GetBone(3), EvaluateReference(reference, 0, 0.1f), 1e-5);
    ExpectNearReference(b.mPose.GetBone(0), EvaluateReference(reference, 3, 0.1f), 1e-5);

    // A copy takes over neither the ring nor the decode position, so it has to be set up before it
    // can decode.
    CompressedSkeletonPoseContext copy(*keys.FindContext(mController));
    EXPECT_FALSE(copy.mbSetUp);
    EXPECT_TRUE(copy.mpRing == nullptr);
    EXPECT_EQ(copy.mDecodedFrame, CompressedSkeletonPoseContext::kNewFrame);

    // Without a controller the value keeps a cursor of its own.
    OwnedPose c(first.get(), false);
    keys.ComputeValue(&c.mPose, nullptr, nullptr, 0.1f);
    ExpectNearReference(c.mPose.GetBone(1), EvaluateReference(reference, 1, 0.1f), 1e-5);
}

} // namespace skeleton_pose_keys_test
