/*
 * Plays back tracks of quantised deltas through one template that three specs configure. Reading a
 * track points it at its value and time bytes, then Validate parses the header and decodes
 * everything once before the track is accepted. ComputeValue asks the time stream for the
 * interval, steps the decoder until the ring holds the four keys around it, and blends them
 * according to the tangent modes of the two inner keys. Decoding only goes forward, so an earlier
 * interval resets the decoder to before key 0. The descriptions at the end make the concrete
 * classes known to the type system and to animation files.
 */
#include "animation/CompressedTracks.h"

#include "animation/Animation.h"
#include "animation/AnimationValueReflection.h"
#include "animation/Dequantize.h"
#include "animation/Interpolation.h"
#include "meta/ComputedValue.h"
#include "meta/MetaStream.h"
#include "meta/RegisteredTypes.h"
#include "meta/ValueTypeReflection.h"

#include <array>
#include <bit>
#include <cmath>

const float CompressedQuaternionKeysSpec::kRangeLimits[15] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                                                              2.0f,  2.5f,  3.0f, 4.0f, 5.0f, 6.0f, 8.0f};
const float CompressedVector3KeysSpec::kRangeLimits[15] = {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.5f, 2.0f,
                                                           2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f};
const float CompressedTransformKeysSpec::kRangeLimits[15] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                                                             2.0f,  3.0f,  4.0f, 5.5f, 7.0f, 8.5f, 10.0f};

namespace {

// This index has no entry in the 15-long limit tables, so it must be tested before they are
// indexed.
constexpr uint32_t kRawRangeIndex = 15;

// 1 / float(mask) by field width (widths above 32 share the 32-bit mask), made once: a block header
// takes one per component.
constexpr std::array<float, 33> kMaskReciprocals = [] {
    // Entry 0 stays 0, which avoids dividing by an empty mask; 8 bits give 1/255.
    std::array<float, 33> reciprocals{};
    for (uint32_t bits = 1; bits <= 32; ++bits)
        reciprocals[bits] = 1.0f / float(DequantizeFieldMask(bits));
    return reciprocals;
}();

// Components in stream order.
inline void FromValue(const Quaternion& q, float* c) { c[0] = q.x, c[1] = q.y, c[2] = q.z, c[3] = q.w; }
inline void FromValue(const Vector3& v, float* c) { c[0] = v.x, c[1] = v.y, c[2] = v.z; }
// The rotation has to come first: DecodeStep normalises components 0 to 3, and ToValue reads the
// same layout back.
inline void FromValue(const Transform& t, float* c) {
    FromValue(t.mRot, c);
    FromValue(t.mTrans, c + 4);
}
template <class T>
T ToValue(const float* c);
template <>
inline Quaternion ToValue<Quaternion>(const float* c) {
    Quaternion q;
    q.x = c[0], q.y = c[1], q.z = c[2], q.w = c[3];
    return q;
}
template <>
inline Vector3 ToValue<Vector3>(const float* c) {
    return Vector3{c[0], c[1], c[2]};
}
template <>
inline Transform ToValue<Transform>(const float* c) {
    Transform t;
    t.mRot = ToValue<Quaternion>(c);
    t.mTrans = ToValue<Vector3>(c + 4);
    return t;
}

// What a track without keys writes when not additive: the identity rotation, the zero vector, a
// transform of zeros.
inline Quaternion EmptyValue(const Quaternion*) { return Quaternion::Identity; }
inline Vector3 EmptyValue(const Vector3*) { return Vector3{}; }
inline Transform EmptyValue(const Transform*) { return AnimatedValueTraits<Transform>::Zero(); }

} // namespace

template <class Spec>
CompressedDeltaKeys<Spec>::CompressedDeltaKeys() {
    Clear();
}

// Also serves the constructor, since the arrays have no initialisers in the class. ResetDecoder
// comes last because it derives the block mode and the mode register from mInitialMode.
template <class Spec>
void CompressedDeltaKeys<Spec>::Clear() {
    mTimes = CompressedTimeStream();
    mBits.SetBuffer(nullptr, 0);
    mKeyCount = 0;
    for (int32_t i = 0; i < kComponents; ++i) {
        mAccumulator[i] = 0.0f;
        mReciprocals[i] = 0.0f;
        mWidthFieldWidths[i] = 0;
        mWidths[i] = 0;
    }
    mRunFieldWidth = 1;
    mRangeFieldWidth = 0;
    mRangeIndex = 0;
    mbPerBlockMode = false;
    mInitialMode = 0;
    mModeRegister = 0;
    mRange = 0.0f;
    mbRelative = false;
    mbWideField = false;
    ResetDecoder();
}

template <class Spec>
TypeDescription* CompressedDeltaKeys<Spec>::GetValueDescription() {
    return ::GetTypeDescription<Value>();
}

template <class Spec>
uint32_t CompressedDeltaKeys<Spec>::HeaderField(uint32_t position, uint32_t width) {
    uint32_t value = 0;
    const uint8_t w = uint8_t(width);
    mBits.ReadFields(position, &value, &w, 1);
    return value;
}

// Stands the decoder before key 0. A run of 1 with no keys counted makes the first DecodeStep read
// a block header, and the ring holds the default value for key 0 to add to. Multiplying a mode by
// 0x55 repeats its two bits four times, once per ring slot: mode 2 gives 0xAA. Older modes move up
// rather than vanish, so a caller wanting a blank register clears it beforehand.
template <class Spec>
void CompressedDeltaKeys<Spec>::ResetDecoder() {
    mBlockMode = mInitialMode;
    mLast = -1;
    mBits.SetBitPosition(kHeaderBits);
    float initial[kComponents];
    FromValue(AnimatedValueTraits<Value>::Default(), initial);
    for (auto& slot : mRing)
        for (int32_t i = 0; i < kComponents; ++i)
            slot[i] = initial[i];
    mModeRegister = (mModeRegister << 8) | (uint32_t(mBlockMode) * 0x55u);
    for (float& a : mAccumulator)
        a = 0.0f;
    mKeysInBlock = 0;
    mHead = 0;
    mRun = 1;
}

template <class Spec>
void CompressedDeltaKeys<Spec>::ReadBlockHeader() {
    mbRelative = mBits.ReadBit() != 0;
    bool any = false;
    uint32_t widths[kComponents];
    // ReadFields works from a given position and returns the one after the fields; the cursor has
    // to be set to it or the run would be read from the width bits.
    mBits.SetBitPosition(mBits.ReadFields(mBits.GetBitPosition(), widths, mWidthFieldWidths, kComponents));
    for (int32_t i = 0; i < kComponents; ++i) {
        const uint32_t width = widths[i];
        if (width > 32)
            mbWideField = true;
        mWidths[i] = uint8_t(width);
        // Capped because a width field can hold up to 127 while the table ends at 32.
        mReciprocals[i] = kMaskReciprocals[width < 32 ? width : 32];
        any = any || width != 0;
    }
    mRun = uint8_t(mBits.ReadBits(mRunFieldWidth));
    // With all widths 0 the stream holds no range; reading one anyway would shift every later
    // field.
    if (!any)
        mRange = 0.0f;
    else if (mRangeIndex == kRawRangeIndex)
        mRange = std::bit_cast<float>(mBits.ReadUInt32());
    else
        mRange =
            DequantizeUnsigned(mBits.ReadBits(mRangeFieldWidth), mRangeFieldWidth, Spec::kRangeLimits[mRangeIndex]);
    // Without a mode per block, the initial mode set by ResetDecoder stays in force.
    if (mbPerBlockMode)
        mBlockMode = uint8_t(mBits.ReadBits(2));
    // The key that triggered this header belongs to the block but counts as 0, so a run of 3
    // covers it and two more before the count reaches 3. Both numbers are bytes: for a run of 0
    // the count wraps back to 0 after 256 keys.
    mKeysInBlock = 0;
}

// Adds one key to the ring, overwriting the oldest. The new slot starts as a copy of the key
// before, because the stream codes differences.
template <class Spec>
void CompressedDeltaKeys<Spec>::DecodeStep() {
    const uint8_t previous = mHead;
    mHead = uint8_t((mHead + 1) & 3);
    float* key = mRing[mHead];
    for (int32_t i = 0; i < kComponents; ++i)
        key[i] = mRing[previous][i];
    mModeRegister <<= 2;
    ++mLast;
    ++mKeysInBlock;
    // Past the last key the copy stands as it is and no bits are read, so the last key repeats.
    // ComputeValue goes at most two keys beyond its interval's opening key, so mLast peaks at
    // 16384 and fits its 16 bits.
    if (mLast >= int32_t(mKeyCount)) {
        mModeRegister |= mBlockMode;
        return;
    }
    // The header has to be read before the fields, as it sets their widths and range.
    if (mKeysInBlock == mRun)
        ReadBlockHeader();
    uint32_t fields[kComponents];
    mBits.SetBitPosition(mBits.ReadFields(mBits.GetBitPosition(), fields, mWidths, kComponents));
    for (int32_t i = 0; i < kComponents; ++i) {
        // A width of 0 means no change to the coded delta: in a relative block the running delta
        // carries on, in an absolute one it becomes 0 and the component holds its value.
        float delta = 0.0f;
        if (mWidths[i] != 0) {
            // Both forms map the field onto -mRange to mRange. Each key builds on the one before,
            // so a change of rounding here would carry into later keys.
            if constexpr (Spec::kReciprocalForm)
                delta = std::fma(2.0f * mRange * float(fields[i] & DequantizeFieldMask(mWidths[i])), mReciprocals[i],
                                 -mRange);
            else
                delta = DequantizeSymmetric(fields[i], mWidths[i], mRange);
        }
        // An absolute delta of 0.1 moves the component by 0.1; a relative 0.05 in the next key
        // then moves it by 0.15.
        mAccumulator[i] = mbRelative ? mAccumulator[i] + delta : delta;
        key[i] += mAccumulator[i];
    }
    if constexpr (Spec::kRotationComponents == 4) {
        const float s = key[0] * key[0] + key[1] * key[1] + key[2] * key[2] + key[3] * key[3];
        // A rotation of almost zero length cannot be scaled to unit length and becomes the
        // identity; a NaN length fails the test and ends there too.
        if (s - 1e-20f >= 0.0f) {
            const float k = 1.0f / std::sqrt(s);
            for (int32_t i = 0; i < 4; ++i)
                key[i] *= k;
        } else {
            key[0] = key[1] = key[2] = 0.0f;
            key[3] = 1.0f;
        }
    }
    // Written after any block header, since that can change the mode; the shift above left these
    // two bits at 0.
    mModeRegister |= mBlockMode;
    // Key 0 fills the whole ring, so a smooth first interval that asks for key -1 gets key 0 and
    // its mode.
    if (mLast == 0) {
        for (auto& slot : mRing)
            for (int32_t i = 0; i < kComponents; ++i)
                slot[i] = key[i];
        mModeRegister = (mModeRegister << 8) | (uint32_t(mBlockMode) * 0x55u);
    }
}

// Valid for mLast - 3 to mLast; the 8 keeps the sum from going negative. With mHead 1 and mLast 5,
// key 3 gives 7 & 3, slot 3, two steps behind the head around the ring.
template <class Spec>
typename CompressedDeltaKeys<Spec>::Value CompressedDeltaKeys<Spec>::RingValue(int32_t key) const {
    return ToValue<Value>(mRing[(mHead + key - mLast + 8) & 3]);
}

// The newest key's mode sits in the lowest two bits: with mLast 5, key 3 is shifted down by 4. The
// result is one less than the eTangent constants, which is why they are compared minus 1.
template <class Spec>
int32_t CompressedDeltaKeys<Spec>::RingMode(int32_t key) const {
    return int32_t((mModeRegister >> (2 * (mLast - key))) & 3u);
}

// Reads the header, then decodes every key and time once: widths above 32 or reads past the
// bytes refuse the streams. The decoding state is reset afterwards.
template <class Spec>
bool CompressedDeltaKeys<Spec>::Validate() {
    mBits.ClearOverrun();
    mKeyCount = uint16_t(HeaderField(0, 14));
    for (int32_t i = 0; i < kComponents; ++i)
        mWidthFieldWidths[i] = uint8_t(HeaderField(14 + 3 * i, 3));
    // The fields after the component widths start here: bit 26 for a quaternion, whose 14
    // remaining bits end the header at 40.
    const uint32_t tail = 14 + 3 * kComponents;
    mRangeFieldWidth = uint8_t(HeaderField(tail, 4));
    mRangeIndex = uint8_t(HeaderField(tail + 4, 4));
    mRunFieldWidth = uint8_t(HeaderField(tail + 8, 3) + 1);
    mInitialMode = uint8_t(HeaderField(tail + 11, 2));
    mbPerBlockMode = HeaderField(tail + 13, 1) != 0;
    // A track without keys is valid, and this is how the two empty streams that Serialize writes
    // come back: their header reads as zeros. The time stream is not checked in this case.
    if (mKeyCount == 0) {
        mBits.ClearOverrun();
        ResetDecoder();
        return true;
    }
    bool ok = !mBits.HasOverrun() && mTimes.Validate(mKeyCount);
    mbWideField = false;
    ResetDecoder();
    for (int32_t k = 0; ok && k < mKeyCount; ++k) {
        DecodeStep();
        ok = !mbWideField && !mBits.HasOverrun();
    }
    mBits.ClearOverrun();
    mbWideField = false;
    // ResetDecoder would otherwise push the modes of the dry run up the register and keep them.
    mModeRegister = 0;
    ResetDecoder();
    return ok;
}

template <class Spec>
bool CompressedDeltaKeys<Spec>::Serialize(AnimationLoadContext* context) {
    if (!context || !context->mpStream)
        return false;
    MetaStream& stream = *context->mpStream;
    if (stream.IsWriting()) {
        const uint8_t empty[2] = {0, 0}; // no value bytes, no time bytes
        stream.WriteBytes(empty, 2);
        return !stream.HasError();
    }
    Clear();
    // The order follows the file, values before times, and Validate needs both. Any failure clears
    // whatever the earlier steps had set up.
    if (!LoadCompressedStream(*context, mBits) || !mTimes.Load(*context) || !Validate()) {
        Clear();
        return false;
    }
    return true;
}

template <class Spec>
bool CompressedDeltaKeys<Spec>::SetStreams(const uint8_t* values, uint32_t valueBytes, const uint8_t* times,
                                           uint32_t timeBytes) {
    Clear();
    mBits.SetBuffer(valueBytes ? values : nullptr, valueBytes);
    mTimes.SetBytes(times, timeBytes);
    if (!Validate()) {
        Clear();
        return false;
    }
    return true;
}

template <class Spec>
void CompressedDeltaKeys<Spec>::DecodeKeys(float* times, int32_t* tangentModes, Value* values) const {
    // Decoding moves the cursors and the ring, so it happens on a copy, which is what lets this
    // method be const.
    CompressedDeltaKeys copy(*this);
    const int32_t n = mKeyCount;
    copy.mTimes.Rewind();
    copy.mTimes.Next(n);
    copy.ResetDecoder();
    for (int32_t k = 0; k < n; ++k) {
        if (times)
            times[k] = copy.mTimes.GetCurrentKeyTime();
        // The time is taken before this call moves on to the next key; after the last key the call
        // leaves the time unchanged.
        copy.mTimes.Next(n);
        copy.DecodeStep();
        if (tangentModes)
            tangentModes[k] = copy.RingMode(k) + 1;
        if (values)
            values[k] = copy.RingValue(k);
    }
}

// Evaluates the track at one time, moving the decoding state along. Rising times cost only the
// newly reached keys, while a step back to an earlier interval decodes again from the start.
template <class Spec>
void CompressedDeltaKeys<Spec>::ComputeValue(void* result, PlaybackController*, const float* contribution, float time) {
    using Traits = AnimatedValueTraits<Value>;
    ComputedValue<Value>& out = *static_cast<ComputedValue<Value>*>(result);
    const bool additive = (mFlags & kAnimValueAdditive) != 0;
    if (mKeyCount == 0) {
        if (mFlags & kAnimValueNeedsResort)
            Prepare();
        if (additive)
            out.mAdditiveValue = Traits::Default();
        else
            out.mValue = EmptyValue(static_cast<const Value*>(nullptr));
        // A contribution of 0 goes with the placeholder value; the rotation's own contribution
        // exists only in some value types.
        out.mContribution = 0.0f;
        if constexpr (requires { out.mRotationContribution; })
            out.mRotationContribution = 0.0f;
        return;
    }
    float t0 = 0.0f, t1 = 0.0f;
    const int32_t e = mTimes.Seek(mKeyCount, time, t0, t1);
    // Once mLast equals e + 2, the ring covers e - 1 to e + 2, exactly the keys the cubic can ask
    // for. If mLast were further on, key e - 1 would already be overwritten, hence the reset.
    const int32_t target = e + 2;
    if (target < mLast)
        ResetDecoder();
    while (mLast < target)
        DecodeStep();
    float u = time - t0;
    if (u < 0.0f)
        u = 0.0f;
    // Equal times, as before the first key or past the last, leave nothing to divide by, so u is
    // the time since the key, at most 1. Otherwise u is the fraction of the interval: from 0.1 to
    // 0.3, time 0.15 gives 0.25.
    if (t1 == t0)
        u = u > 1.0f ? 1.0f : u;
    else
        u = u / (t1 - t0);
    const int32_t me = RingMode(e), mf = RingMode(e + 1);
    const Value a = RingValue(e), b = RingValue(e + 1);
    Value v;
    // Two knots make a straight blend; a stepped opening key holds its value whatever the closing
    // key's mode is.
    if (me == eTangentKnot - 1 && mf == eTangentKnot - 1) {
        v = Traits::Blend(a, b, u);
    } else if (me == eTangentStepped - 1) {
        v = a;
    } else {
        // The outer points shape the curve at each end. Flat repeats the opposite key, so the two
        // points around the end are equal; smooth takes the real neighbour; the remaining modes
        // extend the line past the end, so a linear blend with a = 3 and b = 5 puts p0 at 1. A
        // stepped closing key also falls into that last case.
        const Value p0 = me == eTangentFlat - 1     ? b
                         : me == eTangentSmooth - 1 ? RingValue(e - 1)
                                                    : Traits::Blend(b, a, 2.0f);
        const Value p3 = mf == eTangentFlat - 1     ? a
                         : mf == eTangentSmooth - 1 ? RingValue(e + 2)
                                                    : Traits::Blend(a, b, 2.0f);
        v = Traits::Cubic(p0, a, b, p3, u);
    }
    if (mFlags & kAnimValueNeedsResort)
        Prepare();
    // Only the first contribution is read, and null counts as full weight.
    WriteComputedValue(out, v, contribution ? *contribution : 1.0f, additive);
}

// The header declares these three as extern, so their code comes from here; another spec needs its
// own line, placed after the member definitions.
template class CompressedDeltaKeys<CompressedQuaternionKeysSpec>;
template class CompressedDeltaKeys<CompressedVector3KeysSpec>;
template class CompressedDeltaKeys<CompressedTransformKeysSpec>;

// ---- Descriptions ------------------------------------------------------------------------------

namespace {

// One member, the base part: the default serialisation is the base's; the track's data goes
// through its Serialize only.
template <class C>
TypeDescription* BuildTrackDescription() {
    // Each class gets its own statics from its own instantiation, and later calls return the
    // description already built.
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<C> builder(sDescription);
    builder.SetFunctions(&kAnimationValueFunctionTable<C, &CastAnimationValueToConcrete>);
    static MemberDescription sBase;
    builder.template AddBase<AnimationValueInterfaceBase>(sBase, "Baseclass_AnimationValueInterfaceBase");
    return builder.Get();
}

} // namespace

TypeDescription* TypeDescriptionGetter<CompressedQuaternionKeys2>::Get() {
    return BuildTrackDescription<CompressedQuaternionKeys2>();
}
TypeDescription* TypeDescriptionGetter<CompressedVector3Keys2>::Get() {
    return BuildTrackDescription<CompressedVector3Keys2>();
}
TypeDescription* TypeDescriptionGetter<CompressedTransformKeys>::Get() {
    return BuildTrackDescription<CompressedTransformKeys>();
}

// Overridden in each final class, so a call through the base reports the concrete type.
TypeDescription* CompressedQuaternionKeys2::GetTypeDescription() {
    return ::GetTypeDescription<CompressedQuaternionKeys2>();
}
TypeDescription* CompressedVector3Keys2::GetTypeDescription() { return ::GetTypeDescription<CompressedVector3Keys2>(); }
TypeDescription* CompressedTransformKeys::GetTypeDescription() {
    return ::GetTypeDescription<CompressedTransformKeys>();
}

// Hands over the getters only; no description is built at this point.
void InstallCompressedTrackTypes() {
    SetExternalTypeGetter("CompressedQuaternionKeys2", &TypeDescriptionGetter<CompressedQuaternionKeys2>::Get);
    SetExternalTypeGetter("CompressedVector3Keys2", &TypeDescriptionGetter<CompressedVector3Keys2>::Get);
    SetExternalTypeGetter("CompressedTransformKeys", &TypeDescriptionGetter<CompressedTransformKeys>::Get);
}

// Asking for each description builds it if no earlier call has.
void RegisterCompressedTrackTypes() {
    Animation::RegisterStoredValueClass(::GetTypeDescription<CompressedQuaternionKeys2>());
    Animation::RegisterStoredValueClass(::GetTypeDescription<CompressedVector3Keys2>());
    Animation::RegisterStoredValueClass(::GetTypeDescription<CompressedTransformKeys>());
}
