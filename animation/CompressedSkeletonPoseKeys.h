#pragma once
// A whole-skeleton track in its packed form: B bones (a multiple of 4), F frames, each giving every
// bone's translation and rotation in 32-bit words; K absolute frames (20/22 bits per component)
// restart chains of delta frames (10/11 bits, relative to the previous frame). Run lengths say how
// many deltas come before each absolute frame. The data block (little-endian):
//   0..95   six Vector3 + pad: delta translation min, range; delta rotation min, range;
//           absolute translation min, range
//   96      B, F, K, R (i32 each), then 16 reserved bytes
//   128     B bone name CRCs (u64), K absolute frames (16 B bytes), F - K delta frames (8 B bytes),
//           F frame times (f32), R run lengths (i32)
// Frames are stored four bones per group: absolute groups are 64 bytes (translation low, high,
// rotation low, high: 4 words each), delta groups 32 (translation, rotation: 4 words each). A word
// packs x in bits 0-9, y in 10-20, z in 21-31.
//
// The block lives in the owning animation's key buffer; the value never owns it. A load checks the
// header, the sizes and a dry walk of the decode order, so evaluation never reads outside the block.
//
// Decoding is sequential, so each (value, controller) pair keeps a cursor in the controller's
// object data with the last four decoded frames; playing forward decodes only newly reached frames,
// going back restarts from frame 0. The cursor decodes only bones that the pose's skeleton has and
// weights above 0 when it is set up; a pose of another skeleton sets it up again.
#include "animation/AnimationValueInterface.h"
#include "animation/SkeletonPose.h"
#include "core/StdUniquePtr.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

class Skeleton;

// The parsed header of a valid block.
struct CompressedSkeletonPoseLayout {
    float mDeltaTransMin[3] = {};
    float mDeltaTransRange[3] = {};
    float mDeltaRotMin[3] = {};
    float mDeltaRotRange[3] = {};
    float mAbsTransMin[3] = {};
    float mAbsTransRange[3] = {};
    int32_t mBoneCount = 0;
    int32_t mFrameCount = 0;
    int32_t mAbsoluteCount = 0;
    int32_t mRunCount = 0;
    uint32_t mAbsoluteOffset = 0;
    uint32_t mDeltaOffset = 0;
    uint32_t mTimeOffset = 0;
    uint32_t mRunOffset = 0;

    static constexpr int32_t kHeaderBytes = 128;
    // False for a block that breaks a rule (header size, B % 4, negative counts, K > F, sections
    // past the size, negative runs, a decode order needing more absolute or delta frames than held).
    bool Parse(const uint8_t* data, int32_t size);
};

// The decode cursor of one value under one controller.
class CompressedSkeletonPoseContext {
public:
    static constexpr int32_t kNewFrame = 16777215;
    static constexpr uint16_t kUnusedLane = 0xFFFF;

    CompressedSkeletonPoseContext() = default;
    // A copy starts over: no tables, set up again on its next use.
    CompressedSkeletonPoseContext(const CompressedSkeletonPoseContext&) {}
    CompressedSkeletonPoseContext& operator=(const CompressedSkeletonPoseContext&) = delete;
    ~CompressedSkeletonPoseContext() = default;

    // Builds the lane tables for the pose's skeleton and weights; the frame state starts over.
    void SetUp(const uint8_t* data, const CompressedSkeletonPoseLayout& layout, const SkeletonPose& pose);
    // Frame state back to before frame 0 (ring slot 0 at rest).
    void Reset(const uint8_t* data, const CompressedSkeletonPoseLayout& layout);
    // Decodes frames until the newest is `frame`.
    void DecodeTo(const uint8_t* data, const CompressedSkeletonPoseLayout& layout, int32_t frame);

    float* GetSlot(int32_t slot) { return mpRing.get() + size_t(slot & 3) * size_t(mGroupCount) * 28; }
    // The blended frame of the last evaluation, after the four ring slots.
    float* GetBlend() { return mpRing.get() + size_t(4) * size_t(mGroupCount) * 28; }

    std::unique_ptr<uint16_t[]> mpLaneBones;
    std::unique_ptr<int32_t[]> mpGroupStarts;
    std::unique_ptr<float[]> mpRing; // 4 slots (+ the blend) × groups × 7 rows × 4 lanes
    int32_t mLaneCount = 0;
    int32_t mGroupCount = 0;
    int32_t mDecodedFrame = kNewFrame;
    int32_t mRingPosition = 0;
    int32_t mRunIndex = 0;
    int32_t mDeltasLeft = 0;
    int32_t mAbsoluteIndex = 0;
    int32_t mDeltaIndex = 0;
    const Skeleton* mpSkeleton = nullptr;
    bool mbSetUp = false;

private:
    void DecodeDelta(const uint8_t* data, const CompressedSkeletonPoseLayout& layout, const float* from, float* to);
    void DecodeAbsolute(const uint8_t* data, const CompressedSkeletonPoseLayout& layout, float* to);
};

class CompressedSkeletonPoseKeys : public AnimationValueInterfaceBase {
public:
    CompressedSkeletonPoseKeys() = default;
    // Both copies read the same block.
    CompressedSkeletonPoseKeys(const CompressedSkeletonPoseKeys& other);
    CompressedSkeletonPoseKeys& operator=(const CompressedSkeletonPoseKeys&) = delete;
    ~CompressedSkeletonPoseKeys() override;

    TypeDescription* GetValueDescription() override { return ::GetTypeDescription<SkeletonPose>(); }
    // Reads mDataSize and the block into the key buffer; false for a block Parse refuses. Writing
    // writes the same.
    bool Serialize(AnimationLoadContext* context) override;
    // result: SkeletonPose*; contribution: per pose bone. The controller holds the cursor (without
    // one the value keeps its own).
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override;
    TypeDescription* GetTypeDescription() override;
    void* GetObjectPointer() override { return this; }

    // Points the value at a block it does not own (tests, tools); false and empty when invalid.
    bool SetData(const uint8_t* data, int32_t size);
    const uint8_t* GetData() const { return mpData; }
    int32_t mDataSize = 0;
    const CompressedSkeletonPoseLayout& GetLayout() const { return mLayout; }
    // The cursor of this value under the controller, or null.
    CompressedSkeletonPoseContext* FindContext(PlaybackController* controller) const;

private:
    const uint8_t* mpData = nullptr;
    CompressedSkeletonPoseLayout mLayout;
    CompressedSkeletonPoseContext* mpOwnContext = nullptr; // for evaluation without a controller
};

QV_TYPE_NAME(CompressedSkeletonPoseKeys, "CompressedSkeletonPoseKeys");
QV_TYPE_NAME(CompressedSkeletonPoseContext, "CompressedSkeletonPoseContext");
QV_DECLARE_TYPE_DESCRIPTION(CompressedSkeletonPoseKeys);
QV_DECLARE_TYPE_DESCRIPTION(CompressedSkeletonPoseContext);
