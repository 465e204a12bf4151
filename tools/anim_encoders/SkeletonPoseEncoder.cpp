/*
 * Quantises skeleton poses into packed 32-bit words and lays them out as one data block. Frames
 * are added in playing order, as transforms or as ready words; both ways end in the same list,
 * with four words per bone for an absolute frame and two for a delta. Build then sorts the frames
 * by kind and writes run counts from which the original order can be restored. The bone count is
 * fixed on construction and sizes every frame.
 */
#include "SkeletonPoseEncoder.h"

#include <cmath>
#include <cstring>

namespace {

// Maps min to min + range onto 0 to steps, rounding to the nearest and clamping at both ends; a
// range that is not positive gives 0. With min -1, range 2 and 1023 steps, 0.5 becomes 767.25 and
// is stored as 767. The largest step count used here, 4194303, is below 2^24 and so exact in a
// float.
uint32_t Quantise(float value, float min, float range, uint32_t steps) {
    if (!(range > 0.0f))
        return 0;
    const float q = std::round((value - min) / range * float(steps));
    return q <= 0.0f ? 0u : (q >= float(steps) ? steps : uint32_t(q));
}

void Append(std::vector<uint8_t>& out, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// The type of the argument decides how many bytes go out, which is why Build casts its sizes to
// int32_t: a plain size_t could write 8 bytes.
template <class T>
void AppendValue(std::vector<uint8_t>& out, T value) {
    Append(out, &value, sizeof(T));
}

// Takes 16 bytes: three floats and a zero word as padding.
void AppendVector(std::vector<uint8_t>& out, const Vector3& v) {
    AppendValue(out, v.x);
    AppendValue(out, v.y);
    AppendValue(out, v.z);
    AppendValue(out, 0u);
}

// q and -q are the same rotation, so the sign can be chosen to make w non-negative. Only x, y and
// z are stored, and w then follows from unit length without a sign bit.
Quaternion PositiveW(Quaternion q) { return q.w < 0.0f ? Quaternion{-q.x, -q.y, -q.z, -q.w} : q; }

} // namespace

// Bits above each field are dropped, not clamped; AddAbsoluteFrame relies on this to store the low
// part of a wider value.
uint32_t PackPoseWord(uint32_t x, uint32_t y, uint32_t z) {
    return (x & 0x3FFu) | ((y & 0x7FFu) << 10) | ((z & 0x7FFu) << 21);
}

// An index other than 0 or 1 takes the limit 2.0, and its low two bits land in bits 30 and 31.
// With index 1 an x of 0 is 511.5 steps, stored as 512.
uint32_t PackPositionWord(const Vector3& position, uint32_t rangeIndex) {
    const float r = rangeIndex == 0 ? 1.0f : (rangeIndex == 1 ? 1.5f : 2.0f);
    const uint32_t x = Quantise(position.x, -r, 2.0f * r, 1023);
    const uint32_t y = Quantise(position.y, -r, 2.0f * r, 1023);
    const uint32_t z = Quantise(position.z, -r, 2.0f * r, 1023);
    return x | (y << 10) | (z << 20) | ((rangeIndex & 3u) << 30);
}

SkeletonPoseBlockEncoder::SkeletonPoseBlockEncoder(const std::vector<Symbol>& bones, const Ranges& ranges)
    : mRanges(ranges) {
    for (const Symbol& bone : bones)
        mNames.push_back(bone.mCrc64);
    // Build writes whole groups of 4 bones, so 5 bones become 8, the last three with name 0.
    while (mNames.size() % 4 != 0)
        mNames.push_back(0);
    mBoneCount = int32_t(mNames.size());
}

void SkeletonPoseBlockEncoder::AddAbsoluteFrame(float time, const std::vector<Transform>& bones) {
    std::vector<uint32_t> words;
    const Ranges& r = mRanges;
    for (int32_t b = 0; b < mBoneCount; ++b) {
        // Padding bones and bones the caller left out take a default Transform; entries past the
        // bone count are ignored.
        const Transform t = size_t(b) < bones.size() ? bones[size_t(b)] : Transform{};
        const Quaternion q = PositiveW(t.mRot);
        // x gets 20 bits, y and z 22 each. The first word of a pair holds the low 10, 11 and 11
        // bits, the second the rest: a ty of 5000 splits into 904 and 2, as 2 * 2048 + 904 = 5000.
        const uint32_t tx = Quantise(t.mTrans.x, r.mAbsTransMin.x, r.mAbsTransRange.x, 1048575);
        const uint32_t ty = Quantise(t.mTrans.y, r.mAbsTransMin.y, r.mAbsTransRange.y, 4194303);
        const uint32_t tz = Quantise(t.mTrans.z, r.mAbsTransMin.z, r.mAbsTransRange.z, 4194303);
        const uint32_t qx = Quantise(q.x, -1.0f, 2.0f, 1048575);
        const uint32_t qy = Quantise(q.y, -1.0f, 2.0f, 4194303);
        const uint32_t qz = Quantise(q.z, -1.0f, 2.0f, 4194303);
        words.push_back(PackPoseWord(tx, ty, tz));
        words.push_back(PackPoseWord(tx >> 10, ty >> 11, tz >> 11));
        words.push_back(PackPoseWord(qx, qy, qz));
        words.push_back(PackPoseWord(qx >> 10, qy >> 11, qz >> 11));
    }
    AddAbsoluteWords(time, words);
}

void SkeletonPoseBlockEncoder::AddDeltaFrame(float time, const std::vector<Vector3>& translations,
                                             const std::vector<Quaternion>& rotations) {
    std::vector<uint32_t> words;
    const Ranges& r = mRanges;
    for (int32_t b = 0; b < mBoneCount; ++b) {
        const Vector3 d = size_t(b) < translations.size() ? translations[size_t(b)] : Vector3{};
        const Quaternion q = PositiveW(size_t(b) < rotations.size() ? rotations[size_t(b)] : Quaternion{});
        // A delta has a single word per vector, so its components get only 10, 11 and 11 bits.
        words.push_back(PackPoseWord(Quantise(d.x, r.mDeltaTransMin.x, r.mDeltaTransRange.x, 1023),
                                     Quantise(d.y, r.mDeltaTransMin.y, r.mDeltaTransRange.y, 2047),
                                     Quantise(d.z, r.mDeltaTransMin.z, r.mDeltaTransRange.z, 2047)));
        words.push_back(PackPoseWord(Quantise(q.x, r.mDeltaRotMin.x, r.mDeltaRotRange.x, 1023),
                                     Quantise(q.y, r.mDeltaRotMin.y, r.mDeltaRotRange.y, 2047),
                                     Quantise(q.z, r.mDeltaRotMin.z, r.mDeltaRotRange.z, 2047)));
    }
    AddDeltaWords(time, words);
}

void SkeletonPoseBlockEncoder::AddAbsoluteWords(float time, const std::vector<uint32_t>& wordsPerBone) {
    Frame frame{true, time, wordsPerBone};
    // Short input is filled with zero words and long input cut, so the indexing in Build stays
    // inside the frame.
    frame.mWords.resize(size_t(mBoneCount) * 4);
    mFrames.push_back(std::move(frame));
}

void SkeletonPoseBlockEncoder::AddDeltaWords(float time, const std::vector<uint32_t>& wordsPerBone) {
    Frame frame{false, time, wordsPerBone};
    frame.mWords.resize(size_t(mBoneCount) * 2);
    mFrames.push_back(std::move(frame));
}

std::vector<uint8_t> SkeletonPoseBlockEncoder::Build() const {
    // Starts with one entry, for deltas ahead of the first absolute frame. The order delta,
    // absolute, delta, delta, absolute gives runs of 1, 2 and 0.
    std::vector<int32_t> runs(1, 0);
    int32_t absolute = 0;
    for (const Frame& frame : mFrames) {
        if (frame.mbAbsolute) {
            ++absolute;
            runs.push_back(0);
        } else {
            ++runs.back();
        }
    }
    std::vector<uint8_t> out;
    const Ranges& r = mRanges;
    for (const Vector3* v : {&r.mDeltaTransMin, &r.mDeltaTransRange, &r.mDeltaRotMin, &r.mDeltaRotRange,
                             &r.mAbsTransMin, &r.mAbsTransRange})
        AppendVector(out, *v);
    AppendValue(out, mBoneCount);
    AppendValue(out, int32_t(mFrames.size()));
    AppendValue(out, absolute);
    AppendValue(out, int32_t(runs.size()));
    // Six padded vectors (96 bytes), four counts (16) and these 16 zero bytes put the names at
    // offset 128.
    out.resize(out.size() + 16, 0);
    for (uint64_t name : mNames)
        AppendValue(out, name);
    // Per group of 4 bones: each word kind for the 4 lanes together.
    for (int32_t pass = 0; pass < 2; ++pass) {
        const bool absolutePass = pass == 0;
        const int32_t kinds = absolutePass ? 4 : 2;
        for (const Frame& frame : mFrames) {
            if (frame.mbAbsolute != absolutePass)
                continue;
            // Words are regrouped from per bone to per kind across 4 lanes. In an absolute frame,
            // group 1, kind 3, lane 2 reads word (4 + 2) * 4 + 3 = 27.
            for (int32_t g = 0; g < mBoneCount / 4; ++g)
                for (int32_t kind = 0; kind < kinds; ++kind)
                    for (int32_t lane = 0; lane < 4; ++lane)
                        AppendValue(out, frame.mWords[size_t((4 * g + lane) * kinds + kind)]);
        }
    }
    // Times keep the order in which frames were added, unlike the words above, which are split by
    // kind.
    for (const Frame& frame : mFrames)
        AppendValue(out, frame.mTime);
    for (int32_t run : runs)
        AppendValue(out, run);
    return out;
}
