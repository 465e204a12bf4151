#pragma once
// Compressed vertex tracks: CompressedVertexPositionKeys and CompressedVertexNormalKeys. The keys
// are whole vertex arrays coded as one bit stream (VertexDeltaStream.h): key 0 on its own, every
// later key against the one before, back to back. The track keeps only the decoded pair of keys
// around the last evaluated time; playing forward decodes one key per step, and a time before the
// pair decodes again from key 0.
//
// Stored form: u16 value-stream size n, n bytes (taken into the animation's key buffer), u16 key
// count, u16 vertex count, then the coded time stream. Reading dry-decodes every key once: a key
// running past the stream, or a time stream that cannot hold the keys, rejects the track. Writing
// emits the empty form (size 0, key count 0, the vertex count, an empty time stream), which reads
// back as a track without keys, and leaves the track as it was.
//
// Evaluation writes mValue (a private copy of the pair's first key blended toward the second) and
// the contribution whatever the additive flag says. A track without keys yields the empty sample
// with contribution 0; a track of one key yields that key at every time. Main thread only.
#include "animation/AnimationValueInterface.h"
#include "animation/CompressedTimeStream.h"
#include "animation/K3VertexSampleData.h"
#include "core/BitBuffer.h"

#include <cstdint>

template <class D>
class CompressedVertexKeys : public AnimationValueInterfaceBase {
public:
    using Sample = K3VertexBufferSample<D, K3HeapAllocator>;
    static constexpr bool kNormals = std::is_same_v<D, K3NormalSampleData>;

    CompressedVertexKeys() = default;
    // Shares the stream bytes and both decoded keys.
    CompressedVertexKeys(const CompressedVertexKeys&) = default;
    CompressedVertexKeys& operator=(const CompressedVertexKeys&) = delete;
    ~CompressedVertexKeys() override = default;

    TypeDescription* GetValueDescription() override { return ::GetTypeDescription<Sample>(); }
    bool Serialize(AnimationLoadContext* context) override;
    // result is a ComputedValue<Sample>; the controller is not read.
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override;
    float GetMinTime() const override;
    float GetMaxTime() const override;
    void* GetObjectPointer() override { return this; }

    // Points the track at streams the caller keeps alive (tools, tests, benchmarks). False, with an
    // empty track, when the dry decoding fails.
    bool SetStreams(const uint8_t* values, uint32_t valueBytes, uint16_t keyCount, uint16_t vertexCount,
                    const uint8_t* times, uint32_t timeBytes);
    int32_t GetNumKeys() const { return mKeyCount; }
    int32_t GetNumVerts() const { return mVertexCount; }
    int32_t GetPairIndex() const { return mPairIndex; }

protected:
    // Decodes keys 0 and 1 from the start of the value stream.
    void ResetDecoder();
    bool DecodeNext();
    // Decodes every key once and checks the time stream.
    bool Validate();
    void Clear();

    CompressedTimeStream mTimes;
    BitBuffer mBits;
    Sample mPrevious;
    Sample mNext;
    uint16_t mKeyCount = 0;
    uint16_t mVertexCount = 0;
    uint16_t mPairIndex = 0;
};

class CompressedVertexPositionKeys final : public CompressedVertexKeys<K3PositionSampleData> {
public:
    TypeDescription* GetTypeDescription() override;
};

class CompressedVertexNormalKeys final : public CompressedVertexKeys<K3NormalSampleData> {
public:
    TypeDescription* GetTypeDescription() override;
};

QV_DECLARE_TYPE_DESCRIPTION(CompressedVertexPositionKeys);
QV_DECLARE_TYPE_DESCRIPTION(CompressedVertexNormalKeys);

// Names the vertex value classes to the type registry (CompressedVertexPositionKeys,
// CompressedVertexNormalKeys, the normal keyframed track) for lookups by name.
void InstallVertexAnimationTypes();
// The two compressed vertex classes (normals, then positions): descriptions built and storable in
// animation files.
void RegisterCompressedVertexTypes();
// The keyed, compact and constant families of position samples, then of normal samples, each
// storable in animation files; then RegisterCompressedVertexTypes.
void RegisterVertexAnimationTypes();
