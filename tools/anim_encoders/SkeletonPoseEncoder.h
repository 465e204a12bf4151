#pragma once
// Encoders of the packed whole-skeleton track and the packed constants:
// - SkeletonPoseBlockEncoder builds a CompressedSkeletonPoseKeys data block from bone names and a
//   sequence of absolute and delta frames, quantised with the ranges the caller sets.
// - PackPoseWord, PackPositionWord: the 32-bit words of those forms.
#include "core/Quaternion.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/Vector3.h"

#include <cstdint>
#include <vector>

// x in bits 0-9, y in 10-20, z in 21-31 (each masked to its width).
uint32_t PackPoseWord(uint32_t x, uint32_t y, uint32_t z);
// A SingleVector3Value packed word: 10 bits per component within [-r, r], r = 1.0, 1.5, 2.0 for
// range index 0, 1, 2 (components clamped, rounded to the nearest step).
uint32_t PackPositionWord(const Vector3& position, uint32_t rangeIndex);

class SkeletonPoseBlockEncoder {
public:
    struct Ranges {
        Vector3 mDeltaTransMin, mDeltaTransRange{1.0f, 1.0f, 1.0f};
        Vector3 mDeltaRotMin{-1.0f, -1.0f, -1.0f}, mDeltaRotRange{2.0f, 2.0f, 2.0f};
        Vector3 mAbsTransMin, mAbsTransRange{1.0f, 1.0f, 1.0f};
    };

    // Bone names in track order; the count is raised to a multiple of 4 with empty names.
    explicit SkeletonPoseBlockEncoder(const std::vector<Symbol>& bones, const Ranges& ranges);

    int32_t GetBoneCount() const { return mBoneCount; }
    // One transform per bone given (missing ones at rest); rotations are taken with w >= 0.
    void AddAbsoluteFrame(float time, const std::vector<Transform>& bones);
    // Per bone a translation step and a rotation step (vector part kept, w >= 0 implied).
    void AddDeltaFrame(float time, const std::vector<Vector3>& translations, const std::vector<Quaternion>& rotations);
    // Raw words, for hand-made cases: per bone (translation low, high, rotation low, high) or
    // (translation, rotation).
    void AddAbsoluteWords(float time, const std::vector<uint32_t>& wordsPerBone);
    void AddDeltaWords(float time, const std::vector<uint32_t>& wordsPerBone);

    // The data block: header, names, absolute frames, delta frames, times, runs (R = K + 1: the
    // deltas before each absolute frame, then the deltas after the last).
    std::vector<uint8_t> Build() const;

private:
    struct Frame {
        bool mbAbsolute;
        float mTime;
        std::vector<uint32_t> mWords; // 4 (absolute) or 2 (delta) per bone, track order
    };
    Ranges mRanges;
    std::vector<uint64_t> mNames;
    int32_t mBoneCount = 0;
    std::vector<Frame> mFrames;
};
