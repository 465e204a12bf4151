/*
 * Plays a skeleton pose track whose frames are stored either whole or as a change from the frame
 * before, in groups of four bones. SetData runs Parse, which checks the block and fixes the
 * section offsets that decoding relies on. ComputeValue finds the frames around a time, lets a
 * cursor decode up to the later one, blends the two and writes the bones into the pose. The cursor
 * holds the changing state and needs SetUp, then Reset, then DecodeTo; the key bytes stay
 * unchanged and are shared by copies.
 */
#include "animation/CompressedSkeletonPoseKeys.h"

#include "animation/AnimationValueReflection.h"
#include "animation/PlaybackController.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonPoseValue.h"
#include "animation/SkeletonPose_local.h"
#include "core/Symbol.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescriptionBuilder.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

template <class T>
T ReadAt(const uint8_t* data, uint64_t offset) {
    // Copying through memcpy allows offsets of any alignment. There is no bounds check here, so
    // the offset must already be known to lie inside the block.
    T value;
    std::memcpy(&value, data + offset, sizeof(T));
    return value;
}

// The rows of a decoded frame: per used group 7 rows of 4 lanes (translation x, y, z, rotation x,
// y, z, w), groups back to back.
constexpr int32_t kGroupFloats = 28;

void SetRest(float* group) {
    for (int32_t i = 0; i < kGroupFloats; ++i)
        group[i] = i >= 24 ? 1.0f : 0.0f;
}

// sqrt(max(0, 1 - x² - y² - z²)) per lane.
Lanes4 RestOfUnit(Lanes4 x, Lanes4 y, Lanes4 z) {
    // Rounding can push the sum of squares slightly above 1, and without the floor at 0 the root
    // would be NaN. The result is never negative, which loses nothing because q and -q are the
    // same rotation.
    const Lanes4 v = Max(Lanes4::Splat(1.0f) - x * x - y * y - z * z, Lanes4::Splat(0.0f));
    Lanes4 r{};
    for (int32_t l = 0; l < 4; ++l)
        r.v[l] = std::sqrt(v.v[l]);
    return r;
}

Lanes4 Field(const uint32_t* words, int32_t shift, uint32_t mask) {
    Lanes4 r{};
    for (int32_t l = 0; l < 4; ++l)
        r.v[l] = float((words[l] >> shift) & mask);
    return r;
}

Lanes4 Joined(const uint32_t* low, const uint32_t* high, int32_t shift, uint32_t mask, int32_t bits) {
    Lanes4 r{};
    // The high word carries the upper bits: low 5, high 3 and 10 bits give 3 · 1024 + 5 = 3077.
    // The callers' widest result has 22 bits, which a float holds exactly.
    for (int32_t l = 0; l < 4; ++l)
        r.v[l] = float((((high[l] >> shift) & mask) << bits) | ((low[l] >> shift) & mask));
    return r;
}

} // namespace

// ---- Layout ---------------------------------------------------------------------------------------

bool CompressedSkeletonPoseLayout::Parse(const uint8_t* data, int32_t size) {
    *this = CompressedSkeletonPoseLayout();
    if (!data || size < kHeaderBytes)
        return false;
    float* fields[6] = {mDeltaTransMin, mDeltaTransRange, mDeltaRotMin, mDeltaRotRange, mAbsTransMin, mAbsTransRange};
    for (int32_t i = 0; i < 6; ++i)
        for (int32_t c = 0; c < 3; ++c)
            fields[i][c] = ReadAt<float>(data, uint64_t(16 * i + 4 * c));
    const int64_t b = ReadAt<int32_t>(data, 96), f = ReadAt<int32_t>(data, 100);
    const int64_t k = ReadAt<int32_t>(data, 104), r = ReadAt<int32_t>(data, 108);
    if (b < 0 || b % 4 != 0 || f < 0 || k < 0 || r < 0 || k > f)
        return false;
    // Each count alone within the size first, so that the products below stay far from 2^63.
    if (8 * b > int64_t(size) || 4 * f > int64_t(size) || 4 * r > int64_t(size))
        return false;
    // Section order: header, 8-byte bone names, absolute frames at 16 bytes per bone, delta frames
    // at 8, frame times, run lengths. With 8 bones, 3 frames, 1 absolute and 1 run, the sections
    // after the names start at header + 64, + 192, + 320 and + 332, and the block ends at + 336.
    // Checking the last end covers the earlier sections, as the offsets do not decrease.
    const int64_t absolute = kHeaderBytes + 8 * b;
    const int64_t delta = absolute + 16 * b * k;
    const int64_t times = delta + 8 * b * (f - k);
    const int64_t runs = times + 4 * f;
    if (runs + 4 * r > int64_t(size))
        return false;
    // Dry walk of the decode order: it may take at most K absolute and F - K delta frames.
    int64_t deltasLeft = r > 0 ? ReadAt<int32_t>(data, uint64_t(runs)) : 0, takenAbsolute = 0, takenDelta = 0;
    for (int64_t i = 0; i < r; ++i)
        if (ReadAt<int32_t>(data, uint64_t(runs + 4 * i)) < 0)
            return false;
    // A run length says how many delta frames come before the next absolute one. Runs {0, 2} over
    // 4 frames give absolute, delta, delta, absolute; once the runs are used up, further frames
    // are absolute. The two limits add up to the frame count, so a walk that passes uses both
    // sections exactly. DecodeTo must step in this same order.
    for (int64_t frame = 0, run = 0; frame < f; ++frame) {
        if (deltasLeft > 0) {
            --deltasLeft;
            if (++takenDelta > f - k)
                return false;
        } else {
            if (++takenAbsolute > k)
                return false;
            if (++run < r)
                deltasLeft = ReadAt<int32_t>(data, uint64_t(runs + 4 * run));
        }
    }
    mBoneCount = int32_t(b);
    mFrameCount = int32_t(f);
    mAbsoluteCount = int32_t(k);
    mRunCount = int32_t(r);
    mAbsoluteOffset = uint32_t(absolute);
    mDeltaOffset = uint32_t(delta);
    mTimeOffset = uint32_t(times);
    mRunOffset = uint32_t(runs);
    return true;
}

// ---- Cursor ---------------------------------------------------------------------------------------

void CompressedSkeletonPoseContext::SetUp(const uint8_t* data, const CompressedSkeletonPoseLayout& layout,
                                          const SkeletonPose& pose) {
    mpLaneBones.reset();
    mpGroupStarts.reset();
    mpRing.reset();
    mLaneCount = mGroupCount = 0;
    mpSkeleton = pose.mpSkeleton;
    mbSetUp = true;
    // The run counters and the rest pose are not loaded here; Reset does that and must run before
    // the first DecodeTo.
    mDecodedFrame = kNewFrame;
    const int32_t groups = layout.mBoneCount / 4;
    const float* weights = pose.mpBoneWeights ? pose.mpBoneWeights : GetAnimationMixerUnitWeights();
    auto boneOf = [&](int32_t track) -> int32_t {
        if (!pose.mpSkeleton)
            return -1;
        const Symbol name = Symbol::FromCrc(
            ReadAt<uint64_t>(data, uint64_t(CompressedSkeletonPoseLayout::kHeaderBytes) + 8u * uint32_t(track)));
        const int32_t p = pose.mpSkeleton->FindEntryIndex(name);
        // A track takes part when its name is in the skeleton, the index lies within the pose and
        // the bone's weight is above zero.
        return p >= 0 && p < pose.mBoneCount && weights[p] > 0.0f ? p : -1;
    };
    int32_t used = 0;
    for (int32_t g = 0; g < groups; ++g)
        for (int32_t l = 0; l < 4; ++l)
            if (boneOf(4 * g + l) >= 0) {
                ++used;
                break;
            }
    // With nothing to decode the arrays stay null and mLaneCount stays 0, on which ComputeValue
    // returns early. mbSetUp is already true, so the search is not repeated for this skeleton.
    if (used == 0)
        return;
    mpLaneBones.reset(new uint16_t[size_t(used) * 4]);
    mpGroupStarts.reset(new int32_t[size_t(used)]);
    // Five slots: four for the ring of decoded frames and one for the blend. Three used groups
    // take 5 · 3 · 28 = 420 floats.
    mpRing.reset(new float[size_t(5) * size_t(used) * kGroupFloats]());
    int32_t at = 0;
    for (int32_t g = 0; g < groups; ++g) {
        int32_t lanes[4];
        bool any = false;
        for (int32_t l = 0; l < 4; ++l) {
            lanes[l] = boneOf(4 * g + l);
            any = any || lanes[l] >= 0;
        }
        if (!any)
            continue;
        // This is the number of the group's first track, not of a bone; the decoders divide it by
        // 4 to find the group within a frame.
        mpGroupStarts[size_t(at)] = 4 * g;
        for (int32_t l = 0; l < 4; ++l)
            mpLaneBones[size_t(4 * at + l)] = lanes[l] >= 0 ? uint16_t(lanes[l]) : kUnusedLane;
        ++at;
    }
    mGroupCount = used;
    mLaneCount = 4 * used;
    (void)layout;
}

void CompressedSkeletonPoseContext::Reset(const uint8_t* data, const CompressedSkeletonPoseLayout& layout) {
    // Stands before frame 0, so the next DecodeTo starts with it. The rest pose goes into slot 0
    // because the first run may begin with delta frames, which need a frame to build on.
    mDecodedFrame = -1;
    mRingPosition = 0;
    mRunIndex = 0;
    mAbsoluteIndex = 0;
    mDeltaIndex = 0;
    mDeltasLeft = layout.mRunCount > 0 ? ReadAt<int32_t>(data, layout.mRunOffset) : 0;
    float* slot = GetSlot(0);
    for (int32_t g = 0; g < mGroupCount; ++g)
        SetRest(slot + size_t(g) * kGroupFloats);
}

namespace {

QV_POSE_KERNEL void DecodeDeltaGroups(const uint8_t* data, const CompressedSkeletonPoseLayout& layout,
                                      const int32_t* groupStarts, int32_t groupCount, int32_t deltaIndex,
                                      const float* from, float* to) {
    // A delta frame takes 8 bytes per bone for all bones, used or not: with 8 bones, delta 3
    // starts 192 bytes into the section.
    const uint64_t frame = uint64_t(layout.mDeltaOffset) + uint64_t(deltaIndex) * 8u * uint64_t(layout.mBoneCount);
    const Lanes4 tMin[3] = {Lanes4::Splat(layout.mDeltaTransMin[0]), Lanes4::Splat(layout.mDeltaTransMin[1]),
                            Lanes4::Splat(layout.mDeltaTransMin[2])};
    // x has 10 bits and y and z have 11, hence the divisors. With minimum -0.1 and range 0.2, a
    // raw 0 gives -0.1 and a raw 1023 in x gives 0.1.
    const Lanes4 tMul[3] = {Lanes4::Splat(layout.mDeltaTransRange[0] / 1023.0f),
                            Lanes4::Splat(layout.mDeltaTransRange[1] / 2047.0f),
                            Lanes4::Splat(layout.mDeltaTransRange[2] / 2047.0f)};
    const Lanes4 rMin[3] = {Lanes4::Splat(layout.mDeltaRotMin[0]), Lanes4::Splat(layout.mDeltaRotMin[1]),
                            Lanes4::Splat(layout.mDeltaRotMin[2])};
    const Lanes4 rMul[3] = {Lanes4::Splat(layout.mDeltaRotRange[0] / 1023.0f),
                            Lanes4::Splat(layout.mDeltaRotRange[1] / 2047.0f),
                            Lanes4::Splat(layout.mDeltaRotRange[2] / 2047.0f)};
    for (int32_t g = 0; g < groupCount; ++g) {
        uint32_t words[8];
        std::memcpy(words, data + frame + 32u * uint64_t(groupStarts[g] / 4), sizeof(words));
        const float* a = from + size_t(g) * kGroupFloats;
        float* o = to + size_t(g) * kGroupFloats;
        const Lanes4 dt[3] = {MulAdd(Field(words, 0, 0x3FF), tMul[0], tMin[0]),
                              MulAdd(Field(words, 10, 0x7FF), tMul[1], tMin[1]),
                              MulAdd(Field(words, 21, 0x7FF), tMul[2], tMin[2])};
        for (int32_t r = 0; r < 3; ++r)
            (Lanes4::Load(a + 4 * r) + dt[r]).Store(o + 4 * r);
        Lanes4 dq[4] = {MulAdd(Field(words + 4, 0, 0x3FF), rMul[0], rMin[0]),
                        MulAdd(Field(words + 4, 10, 0x7FF), rMul[1], rMin[1]),
                        MulAdd(Field(words + 4, 21, 0x7FF), rMul[2], rMin[2]), Lanes4::Splat(0.0f)};
        dq[3] = RestOfUnit(dq[0], dq[1], dq[2]);
        const Lanes4 p[4] = {Lanes4::Load(a + 12), Lanes4::Load(a + 16), Lanes4::Load(a + 20), Lanes4::Load(a + 24)};
        Lanes4 q[4];
        // The order of the arguments matters: the older rotation comes first, the change second.
        // Rounding errors carried through a run end at the next absolute frame, which does not
        // build on its predecessor.
        QuatMul(p, dq, q);
        for (int32_t r = 0; r < 4; ++r)
            q[r].Store(o + 12 + 4 * r);
    }
}

QV_POSE_KERNEL void DecodeAbsoluteGroups(const uint8_t* data, const CompressedSkeletonPoseLayout& layout,
                                         const int32_t* groupStarts, int32_t groupCount, int32_t absoluteIndex,
                                         float* to) {
    const uint64_t frame =
        uint64_t(layout.mAbsoluteOffset) + uint64_t(absoluteIndex) * 16u * uint64_t(layout.mBoneCount);
    // Two parts of 10 bits make 20 for x, and two of 11 make 22 for y and z; these are the
    // reciprocals of the largest values, 2^20 - 1 and 2^22 - 1.
    const float scale[3] = {1.0f / 1048575.0f, 1.0f / 4194303.0f, 1.0f / 4194303.0f};
    for (int32_t g = 0; g < groupCount; ++g) {
        uint32_t words[16];
        // A group takes 64 bytes: low and high words of the translation, then low and high words
        // of the rotation, each with one word per lane.
        std::memcpy(words, data + frame + 64u * uint64_t(groupStarts[g] / 4), sizeof(words));
        float* o = to + size_t(g) * kGroupFloats;
        const Lanes4 t[3] = {Joined(words, words + 4, 0, 0x3FF, 10), Joined(words, words + 4, 10, 0x7FF, 11),
                             Joined(words, words + 4, 21, 0x7FF, 11)};
        const Lanes4 q[3] = {Joined(words + 8, words + 12, 0, 0x3FF, 10), Joined(words + 8, words + 12, 10, 0x7FF, 11),
                             Joined(words + 8, words + 12, 21, 0x7FF, 11)};
        Lanes4 rot[3];
        for (int32_t c = 0; c < 3; ++c) {
            MulAdd(t[c], Lanes4::Splat(layout.mAbsTransRange[c] * scale[c]), Lanes4::Splat(layout.mAbsTransMin[c]))
                .Store(o + 4 * c);
            // Rotation components use the fixed range -1 to 1, not one from the header: raw 0
            // gives -1 and the largest raw value gives 1.
            rot[c] = MulAdd(q[c], Lanes4::Splat(2.0f * scale[c]), Lanes4::Splat(-1.0f));
            rot[c].Store(o + 12 + 4 * c);
        }
        RestOfUnit(rot[0], rot[1], rot[2]).Store(o + 24);
    }
}

// Frames a (older) and b blended at f into out, group by group: translations linearly, rotations
// linearly on the nearer side and normalised.
QV_POSE_KERNEL void BlendGroups(const float* a, const float* b, int32_t groupCount, float f, float* out) {
    const Lanes4 fl = Lanes4::Splat(f);
    const Lanes4 keep = Lanes4::Splat(1.0f) - fl;
    for (int32_t g = 0; g < groupCount; ++g) {
        const float* ga = a + size_t(g) * kGroupFloats;
        const float* gb = b + size_t(g) * kGroupFloats;
        float* o = out + size_t(g) * kGroupFloats;
        for (int32_t r = 0; r < 3; ++r) {
            const Lanes4 ta = Lanes4::Load(ga + 4 * r);
            MulAdd(Lanes4::Load(gb + 4 * r) - ta, fl, ta).Store(o + 4 * r);
        }
        Lanes4 qa[4], qb[4], q[4];
        for (int32_t r = 0; r < 4; ++r) {
            qa[r] = Lanes4::Load(ga + 12 + 4 * r);
            qb[r] = Lanes4::Load(gb + 12 + 4 * r);
        }
        // A negative dot product means the two quaternions lie on opposite sides, so b is
        // subtracted instead of added; otherwise the blend would take the long way round.
        const Lanes4 s = fl * SignOf(QuatDot(qa, qb));
        for (int32_t r = 0; r < 4; ++r)
            q[r] = MulAdd(qb[r], s, qa[r] * keep);
        // A linear mix is shorter than its ends: halfway between two perpendicular quaternions the
        // length is 0.707.
        NormalizeQuat(q);
        for (int32_t r = 0; r < 4; ++r)
            q[r].Store(o + 12 + 4 * r);
    }
}

} // namespace

void CompressedSkeletonPoseContext::DecodeDelta(const uint8_t* data, const CompressedSkeletonPoseLayout& layout,
                                                const float* from, float* to) {
    DecodeDeltaGroups(data, layout, mpGroupStarts.get(), mGroupCount, mDeltaIndex, from, to);
}

void CompressedSkeletonPoseContext::DecodeAbsolute(const uint8_t* data, const CompressedSkeletonPoseLayout& layout,
                                                   float* to) {
    DecodeAbsoluteGroups(data, layout, mpGroupStarts.get(), mGroupCount, mAbsoluteIndex, to);
}

void CompressedSkeletonPoseContext::DecodeTo(const uint8_t* data, const CompressedSkeletonPoseLayout& layout,
                                             int32_t frame) {
    const size_t slotFloats = size_t(mGroupCount) * kGroupFloats;
    while (mDecodedFrame < frame) {
        // The older slot is taken before the position moves on, since a delta is applied to it.
        // After a Reset, frames 0, 1 and 2 land in slots 1, 2 and 3, and frame 3 wraps to slot 0.
        const float* previous = GetSlot(mRingPosition);
        mRingPosition = (mRingPosition + 1) & 3;
        float* next = GetSlot(mRingPosition);
        ++mDecodedFrame;
        // The load's dry walk keeps both indices within their sections; the checks only stop a
        // cursor that somehow ran ahead.
        if (mDeltasLeft > 0) {
            if (mDeltaIndex >= layout.mFrameCount - layout.mAbsoluteCount)
                return;
            DecodeDelta(data, layout, previous, next);
            ++mDeltaIndex;
            --mDeltasLeft;
        } else {
            if (mAbsoluteIndex >= layout.mAbsoluteCount)
                return;
            DecodeAbsolute(data, layout, next);
            ++mAbsoluteIndex;
            if (++mRunIndex < layout.mRunCount)
                mDeltasLeft = ReadAt<int32_t>(data, uint64_t(layout.mRunOffset) + 4u * uint32_t(mRunIndex));
        }
        // Frame 0 fills the other slots too, so that the slot before it, which ComputeValue blends
        // from, holds frame 0 instead of the rest pose.
        if (mDecodedFrame == 0)
            for (int32_t s = 1; s < 4; ++s)
                std::memcpy(GetSlot(mRingPosition + s), next, slotFloats * sizeof(float));
    }
}

// ---- Value ----------------------------------------------------------------------------------------

CompressedSkeletonPoseKeys::CompressedSkeletonPoseKeys(const CompressedSkeletonPoseKeys& other)
    : AnimationValueInterfaceBase(other), mDataSize(other.mDataSize), mpData(other.mpData), mLayout(other.mLayout) {}

// Deletes the cursor used without a controller. The key bytes are not freed here, as they belong
// to the load context or the caller and copies share them.
CompressedSkeletonPoseKeys::~CompressedSkeletonPoseKeys() { delete mpOwnContext; }

bool CompressedSkeletonPoseKeys::SetData(const uint8_t* data, int32_t size) {
    if (!mLayout.Parse(data, size)) {
        mpData = nullptr;
        mDataSize = 0;
        return false;
    }
    mpData = data;
    mDataSize = size;
    delete mpOwnContext;
    mpOwnContext = nullptr;
    return true;
}

bool CompressedSkeletonPoseKeys::Serialize(AnimationLoadContext* context) {
    if (!context || !context->mpStream)
        return false;
    MetaStream& stream = *context->mpStream;
    // Rounded up to a multiple of 32: 100 becomes 128 and 128 stays. The 64-bit sum cannot
    // overflow for sizes near 2^31.
    const int64_t taken = (int64_t(mDataSize) + 31) & ~int64_t(31);
    if (stream.IsWriting()) {
        int32_t size = mpData ? mDataSize : 0;
        stream.SerializeInt32(size);
        if (size > 0)
            stream.WriteBytes(mpData, uint32_t(size));
        context->mUsed += int32_t(size > 0 ? taken : 0);
        return !stream.HasError();
    }
    int32_t size = 0;
    stream.SerializeInt32(size);
    // The lower limit comes before the unsigned comparison and also refuses negative sizes. Both
    // tests precede the allocation, so a size larger than the stream reserves no memory.
    if (stream.HasError() || size < CompressedSkeletonPoseLayout::kHeaderBytes ||
        uint32_t(size) > stream.GetBytesLeft())
        return false;
    auto* block = static_cast<uint8_t*>(context->Allocate(int32_t((int64_t(size) + 31) & ~int64_t(31))));
    if (!block)
        return false;
    stream.ReadBytes(block, uint32_t(size));
    if (stream.HasError())
        return false;
    return SetData(block, size);
}

// Each controller keeps its own cursor for this track, keyed by the object's address, so players
// at different times do not force each other to restart.
CompressedSkeletonPoseContext* CompressedSkeletonPoseKeys::FindContext(PlaybackController* controller) const {
    if (!controller)
        return mpOwnContext;
    return controller->GetObjData<CompressedSkeletonPoseContext>(Symbol::FromCrc(uint64_t(uintptr_t(this))), false);
}

void CompressedSkeletonPoseKeys::ComputeValue(void* result, PlaybackController* controller, const float* contribution,
                                              float time) {
    if (mFlags & kAnimValueNeedsResort)
        Prepare();
    const int32_t frames = mLayout.mFrameCount;
    if (!result || !mpData || frames == 0)
        return;
    SkeletonPose& pose = *static_cast<SkeletonPose*>(result);
    CompressedSkeletonPoseContext* cursor = FindContext(controller);
    if (!cursor) {
        cursor = new CompressedSkeletonPoseContext();
        if (controller)
            cursor = controller->AddObjData(cursor, Symbol::FromCrc(uint64_t(uintptr_t(this))));
        else
            mpOwnContext = cursor;
        if (!cursor)
            return;
    }
    if (!cursor->mbSetUp || cursor->mpSkeleton != pose.mpSkeleton)
        cursor->SetUp(mpData, mLayout, pose);
    if (cursor->mLaneCount == 0)
        return;

    auto timeAt = [&](int32_t i) { return ReadAt<float>(mpData, uint64_t(mLayout.mTimeOffset) + 4u * uint32_t(i)); };
    // Bisection for neighbouring frames: with times 0, 0.1, 0.2, 0.3 and time 0.25 it ends at lo =
    // 2, hi = 3. With a single frame, or with two when the time is before the first, both end at
    // 0.
    int32_t lo = 0, hi = frames - 1;
    do {
        const int32_t mid = (lo + hi) / 2;
        if (timeAt(mid) > time)
            hi = mid;
        else
            lo = mid;
    } while (hi - lo > 1);
    // Deltas build on the frame before and the counters run forward, so a step back replays from
    // frame 0.
    if (hi < cursor->mDecodedFrame)
        cursor->Reset(mpData, mLayout);
    cursor->DecodeTo(mpData, mLayout, hi);

    const float gap = timeAt(hi) - timeAt(lo);
    // Frames less than a millionth apart, including lo equal to hi, skip the division and give 0.
    // For frame times 0.2 and 0.3, time 0.25 gives 0.5.
    const float f = gap - 1e-6f >= 0.0f ? (time - timeAt(lo)) / gap : 0.0f;
    // The blend goes to a fifth slot kept after the ring (no allocation per evaluation).
    float* blended = cursor->GetBlend();
    BlendGroups(cursor->GetSlot(cursor->mRingPosition - 1), cursor->GetSlot(cursor->mRingPosition), cursor->mGroupCount,
                f, blended);
    const float* c = contribution ? contribution : GetAnimationMixerUnitWeights();
    const bool additive = (mFlags & kAnimValueAdditive) != 0;
    float sum = 0.0f;
    for (int32_t g = 0; g < cursor->mGroupCount; ++g) {
        const float* rows = blended + size_t(g) * kGroupFloats;
        for (int32_t l = 0; l < 4; ++l) {
            const uint16_t bone = cursor->mpLaneBones[size_t(4 * g + l)];
            // An index with its top bit set is skipped, which leaves 15 bits for bone numbers. The
            // range test covers a pose with fewer bones than the one SetUp saw.
            if (bone & 0x8000u || int32_t(bone) >= pose.mBoneCount)
                continue;
            Transform value;
            value.mTrans = {rows[l], rows[4 + l], rows[8 + l]};
            value.mRot = {rows[12 + l], rows[16 + l], rows[20 + l], rows[24 + l]};
            const float w = c[bone];
            // An additive track writes a weighted offset: at w = 0.5 a translation of (2, 0, 0)
            // becomes (1, 0, 0). The normal path stores the value unscaled and puts the weight in
            // mpContribution.
            if (additive) {
                if (pose.mpAdditive)
                    pose.SetAdditiveBone(bone, {SlerpFromIdentity(value.mRot, w),
                                                {value.mTrans.x * w, value.mTrans.y * w, value.mTrans.z * w}});
                continue;
            }
            pose.SetBone(bone, value);
            pose.mpContribution[bone] = w;
            sum += w;
        }
    }
    if (additive)
        pose.mCoverage = 0;
    else
        pose.UpdateCoverage(sum);
}

// ---- Descriptions ---------------------------------------------------------------------------------

TypeDescription* TypeDescriptionGetter<CompressedSkeletonPoseKeys>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<CompressedSkeletonPoseKeys> builder(sDescription);
    builder.SetFunctions(&kAnimationValueFunctionTable<CompressedSkeletonPoseKeys, &CastAnimationValueToConcrete>);
    static MemberDescription sBase, sSize;
    builder.AddBase<AnimationValueInterfaceBase>(sBase, "Baseclass_AnimationValueInterfaceBase");
    QV_META_MEMBER(builder, sSize, CompressedSkeletonPoseKeys, mDataSize);
    return builder.Get();
}

TypeDescription* CompressedSkeletonPoseKeys::GetTypeDescription() {
    return ::GetTypeDescription<CompressedSkeletonPoseKeys>();
}

TypeDescription* TypeDescriptionGetter<CompressedSkeletonPoseContext>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // The cursor is working state rebuilt from the key bytes, so its type is marked as not
    // serialized.
    TypeDescriptionBuilder<CompressedSkeletonPoseContext> builder(sDescription, kTypeNotSerialized);
    return builder.Get();
}
