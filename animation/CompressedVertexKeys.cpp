/*
 * Loads, checks and plays back vertex tracks whose keys are differences along one bit stream. Both
 * ways in, Serialize and SetStreams, set the buffers and counts and then run Validate, which on
 * success leaves the decoder on the first pair of keys. ComputeValue asks the time stream for a
 * key index and moves the pair there. mPrevious, mNext, mPairIndex and the read position in mBits
 * have to change together, because a delta only makes sense against the key just before it. The
 * rest builds the type descriptions and registers the classes.
 */
#include "animation/CompressedVertexKeys.h"

#include "animation/Animation.h"
#include "animation/AnimationValueReflection.h"
#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "animation/VertexAnimationValues.h"
#include "animation/VertexDeltaStream.h"
#include "meta/MetaStream.h"
#include "meta/RegisteredTypes.h"

#include <cstring>

QV_TYPE_NAME(CompressedVertexPositionKeys, "CompressedVertexPositionKeys");
QV_TYPE_NAME(CompressedVertexNormalKeys, "CompressedVertexNormalKeys");

namespace {

// One stride serves outputs and references alike, so a decoded key can be used directly as the
// reference for the next one.
constexpr int32_t kStride = 12;

// Sizes a sample's private block to n elements; null when memory runs out.
template <class Sample>
K3VertexSampleDataBase* SizedWritable(Sample& sample, int32_t n) {
    K3VertexSampleDataBase* block = sample.GetWritableData();
    return block && K3VertexSampleDataBase::Resize(block, n) ? block : nullptr;
}

template <bool Normals>
bool DecodeKey(K3VertexSampleDataBase* out, int32_t count, BitBuffer& bits) {
    return Normals ? DecodeVertexNormalKey(out->mpData, count, kStride, bits)
                   : DecodeVertexPositionKey(out->mpData, count, kStride, bits);
}

template <bool Normals>
bool DecodeDelta(K3VertexSampleDataBase* out, const K3VertexSampleDataBase* reference, int32_t count, BitBuffer& bits) {
    return Normals ? DecodeVertexNormalDelta(out->mpData, reference->mpData, count, kStride, kStride, bits)
                   : DecodeVertexPositionDelta(out->mpData, reference->mpData, count, kStride, kStride, bits);
}

void WriteU16(MetaStream& stream, uint16_t value) { stream.WriteBytes(&value, 2); }

} // namespace

template <class D>
void CompressedVertexKeys<D>::Clear() {
    // Only the pointer to the key bytes is dropped here; the memory stays with the animation or
    // with the caller of SetStreams.
    mBits.SetBuffer(nullptr, 0);
    mTimes.SetBytes(nullptr, 0);
    mPrevious.SetData(nullptr);
    mNext.SetData(nullptr);
    mKeyCount = 0;
    mVertexCount = 0;
    mPairIndex = 0;
}

template <class D>
void CompressedVertexKeys<D>::ResetDecoder() {
    // Rewinds to bit 0 and forgets an earlier overrun, so the result does not depend on how far
    // playback had got.
    mPairIndex = 0;
    mBits.SetBitPosition(0);
    mBits.ClearOverrun();
    K3VertexSampleDataBase* previous = SizedWritable(mPrevious, mVertexCount);
    if (mKeyCount == 0 || !previous)
        return;
    DecodeKey<kNormals>(previous, mVertexCount, mBits);
    if (mKeyCount == 1) {
        mNext.AssignData(mPrevious); // a lone key is also the last one
        return;
    }
    // The delta starts at the bit where key 0 ended, so it has to be decoded second. Afterwards
    // the read position stands at key 2, where DecodeNext picks up.
    if (K3VertexSampleDataBase* next = SizedWritable(mNext, mVertexCount))
        DecodeDelta<kNormals>(next, previous, mVertexCount, mBits);
}

template <class D>
bool CompressedVertexKeys<D>::DecodeNext() {
    // The later key becomes the reference and the older block is reused as the target, so a step
    // copies no vertices. With pair (1, 2), the swap puts key 2 in mPrevious and the delta then
    // fills mNext with key 3.
    mPrevious.Swap(mNext);
    // Copies of a track share their decoded keys, so the block must be made writable before it is
    // overwritten.
    K3VertexSampleDataBase* next = SizedWritable(mNext, mVertexCount);
    const K3VertexSampleDataBase* previous = mPrevious.GetData();
    ++mPairIndex;
    return next && previous && DecodeDelta<kNormals>(next, previous, mVertexCount, mBits);
}

// Expects the buffers and both counts to be set already. It moves the read position of mBits, and
// after a failure it does not restore it; both callers answer false with Clear.
template <class D>
bool CompressedVertexKeys<D>::Validate() {
    if (mKeyCount > 0 && !mTimes.Validate(mKeyCount))
        return false;
    // Two scratch samples are enough for any number of keys, and mPrevious and mNext stay
    // untouched until the whole stream has passed.
    Sample a, b;
    K3VertexSampleDataBase* first = SizedWritable(a, mVertexCount);
    K3VertexSampleDataBase* second = SizedWritable(b, mVertexCount);
    if (!first || !second)
        return false;
    mBits.SetBitPosition(0);
    mBits.ClearOverrun();
    bool ok = mKeyCount == 0 || DecodeKey<kNormals>(first, mVertexCount, mBits);
    for (int32_t k = 1; ok && k < mKeyCount; ++k) {
        ok = DecodeDelta<kNormals>(second, first, mVertexCount, mBits);
        // Swapping the pointers makes the key just decoded the next reference. After k = 1, first
        // is key 1, and the block of key 0 is free to receive key 2.
        std::swap(first, second);
    }
    // The dry run left the read position behind the last key, so the decoder is rewound and the
    // first pair decoded for playback.
    if (ok)
        ResetDecoder();
    return ok;
}

template <class D>
bool CompressedVertexKeys<D>::Serialize(AnimationLoadContext* context) {
    if (!context || !context->mpStream)
        return false;
    MetaStream& stream = *context->mpStream;
    if (stream.IsWriting()) {
        // No key bytes are written, so no keys are announced either: the form reads back as an
        // empty track instead of failing the whole animation.
        WriteU16(stream, 0);
        WriteU16(stream, 0);
        WriteU16(stream, mVertexCount);
        const uint8_t emptyTimes = 0;
        stream.WriteBytes(&emptyTimes, 1);
        return !stream.HasError();
    }
    // Clearing before the first read means that each failure below leaves an empty track instead
    // of a mix of old and new state.
    Clear();
    uint16_t size = 0;
    stream.ReadBytes(&size, 2);
    // The size is compared with what the stream still holds before memory is requested, so a
    // damaged size cannot cause a pointless allocation.
    if (stream.HasError() || size > stream.GetBytesLeft())
        return false;
    uint8_t* bytes = size ? static_cast<uint8_t*>(context->Allocate(size)) : nullptr;
    if (size && !bytes)
        return false;
    if (size)
        stream.ReadBytes(bytes, size);
    uint16_t counts[2] = {0, 0};
    stream.ReadBytes(counts, 4);
    if (stream.HasError())
        return false;
    mBits.SetBuffer(bytes, size);
    mKeyCount = counts[0];
    mVertexCount = counts[1];
    // The time stream follows the counts in the file, so it loads now; Validate comes last because
    // it needs the value bits, the counts and the times together.
    if (!mTimes.Load(*context) || !Validate()) {
        Clear();
        return false;
    }
    return true;
}

template <class D>
bool CompressedVertexKeys<D>::SetStreams(const uint8_t* values, uint32_t valueBytes, uint16_t keyCount,
                                         uint16_t vertexCount, const uint8_t* times, uint32_t timeBytes) {
    Clear();
    // A length of 0 stores a null pointer whatever the caller passed, the same state Serialize
    // produces for an empty value stream.
    mBits.SetBuffer(valueBytes ? values : nullptr, valueBytes);
    mTimes.SetBytes(times, timeBytes);
    mKeyCount = keyCount;
    mVertexCount = vertexCount;
    if (!Validate()) {
        Clear();
        return false;
    }
    return true;
}

template <class D>
float CompressedVertexKeys<D>::GetMinTime() const {
    if (mKeyCount == 0)
        return AnimationValueInterfaceBase::GetMinTime();
    // Seeking works on a local copy, so asking for the range leaves the track's own time stream as
    // it was. The time lies far before any expected key, which makes t0 the first key's time.
    CompressedTimeStream times(mTimes);
    float t0 = 0.0f, t1 = 0.0f;
    times.Seek(mKeyCount, -1e30f, t0, t1);
    return t0;
}

template <class D>
float CompressedVertexKeys<D>::GetMaxTime() const {
    if (mKeyCount == 0)
        return AnimationValueInterfaceBase::GetMaxTime();
    CompressedTimeStream times(mTimes);
    float t0 = 0.0f, t1 = 0.0f;
    // The mirror of GetMinTime: a time far past the keys selects the end of the track, and t1 is
    // its last key time.
    times.Seek(mKeyCount, 1e30f, t0, t1);
    return t1;
}

template <class D>
void CompressedVertexKeys<D>::ComputeValue(void* result, PlaybackController*, const float* contribution, float time) {
    auto& out = *static_cast<ComputedValue<Sample>*>(result);
    if (mKeyCount == 0) {
        out.mValue.SetData(nullptr);
        out.mContribution = 0.0f;
        return;
    }
    float t0 = 0.0f, t1 = 0.0f;
    const int32_t e = mTimes.Seek(mKeyCount, time, t0, t1);
    // Deltas only lead forward, so an earlier key can be reached only by decoding again from key
    // 0. Stepping backwards through a long track therefore costs much more than playing it
    // forward.
    if (e < mPairIndex)
        ResetDecoder();
    // The second condition stops at the last full pair. With 5 keys and the pair at 1, a seek to e
    // = 3 decodes twice and ends on keys 3 and 4; e = 4 decodes nothing more, since key 4 is
    // already in mNext.
    while (mPairIndex < e && mPairIndex + 2 < mKeyCount)
        DecodeNext();
    if (e + 1 < mKeyCount) {
        float u = time - t0;
        // Written as a negated test so that a NaN time also ends up as 0, which gives the pair's
        // first key.
        if (!(u > 0.0f))
            u = 0.0f;
        // Two keys at the same time would divide by zero, so that case uses the clamped difference
        // instead. Otherwise t0 = 2, t1 = 4 and time = 2.5 give u = 0.25.
        u = t1 == t0 ? (u < 1.0f ? u : 1.0f) : u / (t1 - t0);
        // Positions and normals alike move linearly here (normals are not renormalised).
        out.mValue.CopyThenLerp(mPrevious, mNext, u);
    } else {
        // At or past the last key there is nothing to blend toward. mNext holds that key, also for
        // a track of one key, where ResetDecoder assigned it from mPrevious.
        out.mValue.CopyDataFrom(mNext);
    }
    out.mContribution = contribution ? *contribution : 1.0f;
}

// The member definitions live in this source file, so these two instantiations are what other
// source files link against. Another sample type needs its own line here.
template class CompressedVertexKeys<K3PositionSampleData>;
template class CompressedVertexKeys<K3NormalSampleData>;

// ---- Descriptions ------------------------------------------------------------------------------

namespace {

template <class C>
TypeDescription* BuildTrackDescription(TypeDescription& description) {
    // The getters can be called repeatedly; only the first call that finds the description
    // uninitialised fills it in.
    if (description.IsInitialized())
        return &description;
    TypeDescriptionBuilder<C> builder(description);
    builder.SetFunctions(&kAnimationValueFunctionTable<C, &CastAnimationValueToConcrete>);
    // Static inside a template, so each track class has its own base entry, which lasts as long as
    // the description it is added to.
    static MemberDescription sBase;
    builder.template AddBase<AnimationValueInterfaceBase>(sBase, "Baseclass_AnimationValueInterfaceBase");
    return builder.Get();
}

} // namespace

TypeDescription* TypeDescriptionGetter<CompressedVertexPositionKeys>::Get() {
    static TypeDescription sDescription;
    return BuildTrackDescription<CompressedVertexPositionKeys>(sDescription);
}
TypeDescription* TypeDescriptionGetter<CompressedVertexNormalKeys>::Get() {
    static TypeDescription sDescription;
    return BuildTrackDescription<CompressedVertexNormalKeys>(sDescription);
}
TypeDescription* CompressedVertexPositionKeys::GetTypeDescription() {
    return ::GetTypeDescription<CompressedVertexPositionKeys>();
}
TypeDescription* CompressedVertexNormalKeys::GetTypeDescription() {
    return ::GetTypeDescription<CompressedVertexNormalKeys>();
}

void InstallVertexAnimationTypes() {
    // Getter addresses are passed, not finished descriptions, whereas the Register functions below
    // call GetTypeDescription themselves.
    SetExternalTypeGetter("CompressedVertexPositionKeys", &TypeDescriptionGetter<CompressedVertexPositionKeys>::Get);
    SetExternalTypeGetter("CompressedVertexNormalKeys", &TypeDescriptionGetter<CompressedVertexNormalKeys>::Get);
    SetExternalTypeGetter("KeyframedValue<K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>>",
                          &TypeDescriptionGetter<KeyframedValue<K3NormalSample>>::Get);
}

namespace {

template <class T>
void RegisterVertexFamily() {
    Animation::RegisterStoredValueClass(GetTypeDescription<KeyframedValue<T>>());
    Animation::RegisterStoredValueClass(GetTypeDescription<CompressedKeys<T>>());
    Animation::RegisterStoredValueClass(GetTypeDescription<SingleValue<T>>());
}

} // namespace

void RegisterCompressedVertexTypes() {
    Animation::RegisterStoredValueClass(GetTypeDescription<CompressedVertexNormalKeys>());
    Animation::RegisterStoredValueClass(GetTypeDescription<CompressedVertexPositionKeys>());
}

void RegisterVertexAnimationTypes() {
    RegisterVertexFamily<K3PositionSample>();
    RegisterVertexFamily<K3NormalSample>();
    RegisterCompressedVertexTypes();
}
