#pragma once
// Compressed node tracks: rotations (CompressedQuaternionKeys2), positions (CompressedVector3Keys2)
// and rotation with translation (CompressedTransformKeys). Each keeps its keys as a bit stream of
// quantised deltas and its key times as a CompressedTimeStream, both in the key buffer of the
// animation that read it, and decodes forward while it plays, holding the last four keys in a ring
// for the cubic through the neighbours of an interval.
//
// Value stream: a header of 28 + 3N bits (N components: 4, 3 or 7) -- key count (14), one 3-bit
// width-field width per component, range-field width (4), range index (4; 15: a raw float per
// block), run-field width less one (3), initial tangent mode (2), per-block-mode bit (1) -- then
// blocks: relative (1), one width per component, run (0 means 256), the range when any width is not
// 0, the block's tangent mode when the header asks; then per key one field per component. Key k is
// key k - 1 plus the running delta: an absolute block's deltas replace it, a relative block's add
// to it. Key 0 adds to the default value (identity rotation, zero vector); rotations are
// renormalised after each key.
//
// A file's track is dry-decoded once when read: more than 32 bits in any field, or any read past
// its bytes, fails the load. At run time a read past the bytes gives 0. Writing emits an empty value
// stream and an empty time stream and leaves the track as it was. Main thread only: ComputeValue
// changes the decoding state.
#include "animation/AnimationValueInterface.h"
#include "animation/CompressedTimeStream.h"
#include "core/BitBuffer.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/Vector3.h"
#include "meta/TypeName.h"

#include <cstdint>

// What differs between the three classes: the value type, its components in stream order and the
// range limits of range indices 0 to 14.
struct CompressedQuaternionKeysSpec {
    using Value = Quaternion;
    static constexpr int32_t kComponents = 4;
    static constexpr int32_t kRotationComponents = 4; // normalised as one rotation
    static constexpr bool kReciprocalForm = false;
    static const float kRangeLimits[15];
};
struct CompressedVector3KeysSpec {
    using Value = Vector3;
    static constexpr int32_t kComponents = 3;
    static constexpr int32_t kRotationComponents = 0;
    static constexpr bool kReciprocalForm = false;
    static const float kRangeLimits[15];
};
struct CompressedTransformKeysSpec {
    using Value = Transform;
    static constexpr int32_t kComponents = 7; // mRot x, y, z, w, mTrans x, y, z
    static constexpr int32_t kRotationComponents = 4;
    static constexpr bool kReciprocalForm = true; // fma(2r·v, 1/mask, -r) per component
    static const float kRangeLimits[15];
};

template <class Spec>
class CompressedDeltaKeys : public AnimationValueInterfaceBase {
public:
    using Value = typename Spec::Value;
    static constexpr int32_t kComponents = Spec::kComponents;
    static constexpr uint32_t kHeaderBits = 28 + 3 * kComponents;
    static constexpr int32_t kMaxKeys = 16383;

    CompressedDeltaKeys();
    // The copy shares the key bytes and continues decoding from where the source stands.
    CompressedDeltaKeys(const CompressedDeltaKeys&) = default;
    CompressedDeltaKeys& operator=(const CompressedDeltaKeys&) = default;
    ~CompressedDeltaKeys() override = default;

    TypeDescription* GetValueDescription() override;
    // Reading: the value stream then the time stream, each behind its coded byte count, into the
    // context's key buffer; false (an empty track) when a count passes the bytes left or the dry
    // decoding fails. Writing: two empty streams; the track is unchanged.
    bool Serialize(AnimationLoadContext* context) override;
    // result is a ComputedValue<Value>; the controller is not read.
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override;
    void* GetObjectPointer() override { return this; }

    // Points the track at streams the caller keeps alive (tools, tests, benchmarks). False, with an
    // empty track, when the dry decoding fails.
    bool SetStreams(const uint8_t* values, uint32_t valueBytes, const uint8_t* times, uint32_t timeBytes);
    int32_t GetNumKeys() const { return mKeyCount; }
    // Decodes every key from the start into arrays of GetNumKeys() entries (any may be null): times
    // as Seek sees them, tangent modes (stepped 1 .. flat 4) and values. The track's own state is
    // untouched.
    void DecodeKeys(float* times, int32_t* tangentModes, Value* values) const;

protected:
    void ResetDecoder();
    void ReadBlockHeader();
    void DecodeStep();
    bool Validate();
    void Clear();
    Value RingValue(int32_t key) const;
    int32_t RingMode(int32_t key) const;
    uint32_t HeaderField(uint32_t position, uint32_t width);

    CompressedTimeStream mTimes;
    BitBuffer mBits;
    uint16_t mKeyCount = 0;
    float mRing[4][kComponents];
    float mAccumulator[kComponents];
    float mReciprocals[kComponents];
    uint32_t mModeRegister = 0;
    float mRange = 0.0f;
    int16_t mLast = -1;
    // From the header, cached when read.
    uint8_t mWidthFieldWidths[kComponents];
    uint8_t mRunFieldWidth = 1; // already plus one
    uint8_t mRangeFieldWidth = 0;
    uint8_t mRangeIndex = 0;
    bool mbPerBlockMode = false;
    uint8_t mInitialMode = 0;
    // The current block.
    bool mbRelative = false;
    uint8_t mWidths[kComponents];
    uint8_t mRun = 1;
    uint8_t mBlockMode = 0;
    uint8_t mKeysInBlock = 0;
    uint8_t mHead = 0;
    bool mbWideField = false; // a block asked for more than 32 bits (dry decoding)
};

class CompressedQuaternionKeys2 final : public CompressedDeltaKeys<CompressedQuaternionKeysSpec> {
public:
    TypeDescription* GetTypeDescription() override;
};
class CompressedVector3Keys2 final : public CompressedDeltaKeys<CompressedVector3KeysSpec> {
public:
    TypeDescription* GetTypeDescription() override;
};
class CompressedTransformKeys final : public CompressedDeltaKeys<CompressedTransformKeysSpec> {
public:
    TypeDescription* GetTypeDescription() override;
};

QV_TYPE_NAME(CompressedQuaternionKeys2, "CompressedQuaternionKeys2");
QV_TYPE_NAME(CompressedVector3Keys2, "CompressedVector3Keys2");
QV_TYPE_NAME(CompressedTransformKeys, "CompressedTransformKeys");
QV_DECLARE_TYPE_DESCRIPTION(CompressedQuaternionKeys2);
QV_DECLARE_TYPE_DESCRIPTION(CompressedVector3Keys2);
QV_DECLARE_TYPE_DESCRIPTION(CompressedTransformKeys);

extern template class CompressedDeltaKeys<CompressedQuaternionKeysSpec>;
extern template class CompressedDeltaKeys<CompressedVector3KeysSpec>;
extern template class CompressedDeltaKeys<CompressedTransformKeysSpec>;

// Gives meta's table of externally owned types the three classes' descriptions; called from the
// folder's install, before the type registration.
void InstallCompressedTrackTypes();
// Builds the descriptions and lets animation files hold the classes.
void RegisterCompressedTrackTypes();
