/*
 * Stores a track as samples ordered by time and evaluates it by holding, blending or cubic
 * interpolation between the two samples around the requested time. OnKeysChanged establishes what
 * evaluation depends on: time order, the reciprocal of each gap and a settled tangent mode.
 * ComputeValue runs Prepare first when the track is flagged for re-sorting, then evaluates and
 * writes the weighted result. Loading either reads the fields directly, when the stored version
 * matches, or goes through the general serialiser; both paths rebuild the reciprocals but leave
 * the samples in stored order.
 */
#include "animation/KeyframedValue.h"

#include "animation/AnimationValueReflection.h"
#include "animation/HandleValues.h"
#include "animation/PhonemeKey.h"
#include "animation/TextValues.h"
#include "animation/VertexAnimationValues.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeRegistry.h"
#include "meta/TypeVersionRecord.h"
#include "meta/ValueTypeReflection.h"

#include <algorithm>
#include <cmath>
#include <limits>

// ---- Track operations --------------------------------------------------------------------------

template <class T>
KeyframedValue<T>::KeyframedValue(const KeyframedValue& other)
    : KeyframedValueInterface(other), AnimatedValueInterface<T>(other), mMinVal(other.mMinVal), mMaxVal(other.mMaxVal),
      mSamples(other.mSamples) {}

template <class T>
void* KeyframedValue<T>::GetSample(int32_t index) {
    return mSamples.GetElement(index);
}

template <class T>
TypeDescription* KeyframedValue<T>::GetSampleDescription() {
    return ::GetTypeDescription<Sample>();
}

// The pointer leads into the sample array, so adding keys, which can move or reorder samples,
// makes it stale.
template <class T>
void* KeyframedValue<T>::GetKeyValuePtr(int32_t index) {
    Sample* sample = static_cast<Sample*>(mSamples.GetElement(index));
    return sample ? &sample->mValue : nullptr;
}

// Takes the first sample without searching, so the samples must already be in time order. An empty
// track gives 1000000 here and 0 from GetMaxTime, a minimum above its maximum.
template <class T>
float KeyframedValue<T>::GetMinTime() const {
    return mSamples.GetSize() ? mSamples[0].mTime : 1000000.0f;
}

template <class T>
float KeyframedValue<T>::GetMaxTime() const {
    return mSamples.GetSize() ? mSamples[mSamples.GetSize() - 1].mTime : 0.0f;
}

namespace {

// Times in a total order (NaN after everything), so that sorting any data is well defined.
float SortKey(float time) { return std::isnan(time) ? std::numeric_limits<float>::infinity() : time; }

// Stores the factor that turns a time offset into a 0 to 1 position within the gap, which saves a
// division at each evaluation. The last sample has no successor and gets 1; evaluation between two
// samples never uses it.
template <class T>
void DeriveReciprocals(DCArray<KeyframedValueSample<T>>& samples) {
    const int32_t n = samples.GetSize();
    for (int32_t i = 0; i + 1 < n; ++i)
        samples[i].mRecipTimeToNextSample = KeyGapReciprocal(samples[i + 1].mTime - samples[i].mTime);
    if (n > 0)
        samples[n - 1].mRecipTimeToNextSample = 1.0f;
}

} // namespace

template <class T>
void KeyframedValue<T>::OnKeysChanged() {
    if (mSamples.GetSize() == 0)
        return;
    // Raw NaN times would break the ordering that the sort requires, hence the key function.
    // Stability keeps keys with equal times in their existing order. The sort comes before the
    // reciprocals because they depend on which samples are neighbours.
    std::stable_sort(mSamples.begin(), mSamples.end(),
                     [](const Sample& a, const Sample& b) { return SortKey(a.mTime) < SortKey(b.mTime); });
    DeriveReciprocals(mSamples);
    // An unknown mode is settled from the interpolate flag, and explicit modes are kept. Bool is
    // the exception: it is forced to stepped whatever mode was given, since there is nothing
    // between false and true.
    for (Sample& sample : mSamples) {
        if constexpr (std::is_same_v<T, bool>)
            sample.mTangentMode = eTangentStepped;
        else if constexpr (std::is_same_v<T, String>) {
            if (sample.mTangentMode == eTangentUnknown) // texts never interpolate
                sample.mTangentMode = eTangentStepped;
        } else if (sample.mTangentMode == eTangentUnknown)
            sample.mTangentMode = sample.mbInterpolateToNextKey ? eTangentKnot : eTangentStepped;
    }
}

// The key is appended and the whole track is then sorted again, so a key at an already used time
// lands after the existing ones. The interpolate flag keeps its default, which matters only when
// the mode passed in is unknown.
template <class T>
void KeyframedValue<T>::AddKey(float time, const T& value, int32_t tangentMode) {
    Sample sample;
    sample.mTime = time;
    sample.mTangentMode = tangentMode;
    sample.mValue = value;
    mSamples.Add(sample);
    OnKeysChanged();
}

// Needs at least two samples and a time from the first sample's up to, but not including, the last
// one's. The loop keeps samples[lo] at or before the time and samples[hi] after it. For times 0,
// 1, 2, 5 and time 1.5, mid 1 moves lo to 1, mid 2 moves hi to 2, and the result is 1.
template <class T>
int32_t KeyframedValue<T>::FindSegment(float time) const {
    const Sample* samples = mSamples.Data();
    int32_t lo = 0;
    int32_t hi = mSamples.GetSize() - 1;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) >> 1;
        // The strict comparison moves lo past equal times. With times 0, 1, 1, 2 and time 1 the
        // result is 2, so the later duplicate takes effect and the chosen gap isn't zero.
        if (samples[mid].mTime > time)
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

template <class T>
T KeyframedValue<T>::EvaluateSegment(int32_t lo, float time) const {
    const Sample* samples = mSamples.Data();
    const Sample& low = samples[lo];
    const Sample& high = samples[lo + 1];
    // Runs from 0 at the low sample towards 1 at the high one. With samples at 2 and 4, a
    // reciprocal of 0.5 and time 2.5, it is 0.25.
    const float f = (time - low.mTime) * low.mRecipTimeToNextSample;
    if (low.mTangentMode == eTangentKnot && high.mTangentMode == eTangentKnot)
        return Traits::Blend(low.mValue, high.mValue, f);
    // Only the low sample's mode can hold the value. A stepped high sample doesn't stop
    // interpolation towards it; it is handled below like a knot.
    if (low.mTangentMode == eTangentStepped)
        return low.mValue;
    // The cubic needs a value on each side of the segment, chosen by the mode at that end. Smooth
    // takes the real previous sample, or the low value itself at the start of the track. Flat uses
    // the high value, so the low sample has equal neighbours. Otherwise the segment is extended
    // backwards: with a linear blend, low 4 and high 6 give 2.
    T before;
    if (low.mTangentMode == eTangentSmooth)
        before = lo >= 1 ? samples[lo - 1].mValue : low.mValue;
    else if (low.mTangentMode == eTangentFlat)
        before = high.mValue;
    else
        before = Traits::Blend(high.mValue, low.mValue, 2.0f);
    // Mirrors the choice above for the far end, so the index check guards the end of the track.
    // Extending low 4 and high 6 forwards gives 8.
    T after;
    if (high.mTangentMode == eTangentFlat)
        after = low.mValue;
    else if (high.mTangentMode == eTangentSmooth)
        after = lo + 2 < mSamples.GetSize() ? samples[lo + 2].mValue : high.mValue;
    else
        after = Traits::Blend(low.mValue, high.mValue, 2.0f);
    return Traits::Cubic(before, low.mValue, high.mValue, after, f);
}

template <class T>
T KeyframedValue<T>::Evaluate(float time) const {
    const int32_t n = mSamples.GetSize();
    if (n == 0)
        return Traits::Zero();
    const Sample* samples = mSamples.Data();
    // Outside the keyed range the nearest end value is held. These two tests also establish what
    // FindSegment needs, and a single sample never reaches code that reads a second one.
    if (n == 1 || time < samples[0].mTime)
        return samples[0].mValue;
    if (samples[n - 1].mTime <= time)
        return samples[n - 1].mValue;
    return EvaluateSegment(FindSegment(time), time);
}

template <class T>
void KeyframedValue<T>::ComputeValue(void* result, PlaybackController*, const float* contribution, float time) {
    // Must come before evaluation, since the binary search gives meaningless segments on unsorted
    // samples.
    if (this->mFlags & kAnimValueNeedsResort)
        this->Prepare();
    ComputedValue<T>& out = *static_cast<ComputedValue<T>*>(result);
    const bool additive = (this->mFlags & kAnimValueAdditive) != 0;
    if (mSamples.GetSize() == 0) {
        WriteComputedZero(out, additive);
        return;
    }
    // A null contribution counts as full weight, 1. An empty track has already returned above
    // without using the weight.
    WriteComputedValue(out, Evaluate(time), contribution ? *contribution : 1.0f, additive);
}

// Each output array may be null and is then skipped, so a call with three nulls just returns the
// count. Arrays that are passed must hold that many entries, and values must point to elements of
// T.
template <class T>
int32_t KeyframedValue<T>::GetKeyData(float* times, int32_t* tangentModes, void* values) {
    T* typedValues = static_cast<T*>(values);
    const int32_t n = mSamples.GetSize();
    for (int32_t i = 0; i < n; ++i) {
        const Sample& sample = mSamples[i];
        if (times)
            times[i] = sample.mTime;
        if (tangentModes)
            tangentModes[i] = sample.mTangentMode;
        if (typedValues)
            typedValues[i] = sample.mValue;
    }
    return n;
}

// ---- Serialisation -----------------------------------------------------------------------------

namespace {

// The smallest stored sample: time, flag byte, mode and a one-byte value.
constexpr uint32_t kMinStoredSampleBytes = 10;

uint32_t SkipWord(MetaStream& stream) {
    uint32_t word = 0;
    stream.ReadBytes(&word, 4);
    return word;
}

// The stored interpolate flag: '1' or '0', or the first byte of an older 32-bit form.
bool ReadInterpolateFlag(MetaStream& stream) {
    uint8_t first = 0;
    stream.ReadBytes(&first, 1);
    if (first == '1' || first == '0')
        return first == '1';
    // A first byte that is neither digit belongs to the 32-bit form, and the other three must be
    // consumed or each later field would shift. The bytes 1, 0, 0, 0 give true and four zeros give
    // false.
    uint8_t rest[3] = {};
    stream.ReadBytes(rest, 3);
    return (first | rest[0] | rest[1] | rest[2]) != 0;
}

// The samples read in place, for a stream holding the current version of the track type.
template <class T>
bool ReadKeyframedInPlace(KeyframedValue<T>& track, MetaStream& stream) {
    // The order and width of the reads below must match what the current version stores. Where the
    // stream has size blocks, their words are read only to step over them.
    const bool blocks = MetaStreamFileHasSizeBlocks(stream);
    if (blocks) {
        SkipWord(stream);
        SkipWord(stream);
    }
    TypeDescription* symbolType = GetTypeDescription<Symbol>();
    if (FindMetaOperation(symbolType, eMetaOpSerialize)(&track.mName, symbolType, nullptr, &stream) == eOpFailed)
        return false;
    stream.ReadBytes(&track.mFlags, 4);

    TypeDescription* valueType = GetTypeDescription<T>();
    MetaOperation readValue = FindMetaOperation(valueType, eMetaOpSerialize);
    // Value types marked as having no size block are stored without the extra word even in a
    // stream that uses them elsewhere, so skipping one for them would swallow part of the value.
    const bool valueBlocks = blocks && !(valueType->mFlags & kTypeNoSizeBlock);
    for (T* bound : {&track.mMinVal, &track.mMaxVal}) {
        if (valueBlocks)
            SkipWord(stream);
        if (readValue(bound, valueType, nullptr, &stream) == eOpFailed)
            return false;
    }
    if (blocks)
        SkipWord(stream);
    uint32_t count = 0;
    stream.ReadBytes(&count, 4);
    if (stream.HasError())
        return false;
    // Rejects an impossible count before any memory is requested. With 25 bytes left at most 2
    // samples can fit, so a count of 3 fails. Dividing the remainder avoids the overflow that
    // multiplying the count could cause.
    if (count > stream.GetBytesLeft() / kMinStoredSampleBytes) {
        stream.SetError();
        return false;
    }
    track.mSamples.ClearElements();
    if (count == 0)
        return true;
    track.mSamples.Resize(int32_t(count));
    // The array may end up smaller than requested if memory runs out, so its size is checked
    // instead of assumed.
    if (track.mSamples.GetSize() != int32_t(count)) {
        stream.SetError();
        return false;
    }
    for (KeyframedValueSample<T>& sample : track.mSamples) {
        stream.ReadBytes(&sample.mTime, 4);
        sample.mbInterpolateToNextKey = ReadInterpolateFlag(stream);
        stream.ReadBytes(&sample.mTangentMode, 4);
        if (valueBlocks)
            SkipWord(stream);
        // Stops at the first bad sample. Those already read stay in the track, and the caller
        // turns the result into a failed operation.
        if (readValue(&sample.mValue, valueType, nullptr, &stream) == eOpFailed || stream.HasError())
            return false;
    }
    return true;
}

} // namespace

template <class T>
int32_t KeyframedValueSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !description || !stream)
        return eOpFailed;
    auto& track = *static_cast<KeyframedValue<T>*>(object);
    if (stream->IsWriting()) {
        const int32_t result = TypeRegistry::DefaultSerialize(object, description, member, stream);
        return result != eOpFailed && !stream->HasError() ? eOpDone : eOpFailed;
    }
    const MetaStream::VersionInfo* stored = stream->GetVersionInfo(description);
    const TypeVersionRecord* current = GetTypeVersionRecord(description);
    bool ok;
    // The direct reader knows only the current layout, so it runs only when both version records
    // exist and their checksums agree. Everything else takes the general path.
    if (stored && current && stored->mVersionCrc == current->mVersionCrc)
        ok = ReadKeyframedInPlace(track, *stream);
    else
        ok = TypeRegistry::DefaultSerialize(object, description, member, stream) != eOpFailed;
    // The reciprocals aren't stored, so they are derived after either path. This happens even
    // after a failed read, so that the samples left in the track have matching factors.
    DeriveReciprocals(track.mSamples);
    return ok && !stream->HasError() ? eOpDone : eOpFailed;
}

// ---- Type descriptions -------------------------------------------------------------------------

template <class T>
TypeDescription* TypeDescriptionGetter<KeyframedValueSample<T>>::Get() {
    using Sample = KeyframedValueSample<T>;
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Sample> builder(sDescription);
    static MemberDescription sTime, sInterpolate, sMode, sValue, sRecip;
    QV_META_MEMBER(builder, sTime, Sample, mTime);
    QV_META_MEMBER(builder, sInterpolate, Sample, mbInterpolateToNextKey);
    QV_META_MEMBER(builder, sMode, Sample, mTangentMode, kMemberEnum);
    static EnumDescription sModes[5];
    // The position in this array is used as the enumerator's value, so the names must stay in the
    // order of the tangent constants.
    static const char* const kModeNames[5] = {"eTangentUnknown", "eTangentStepped", "eTangentKnot", "eTangentSmooth",
                                              "eTangentFlat"};
    for (int32_t i = 0; i < 5; ++i)
        sMode.AddEnumValue(sModes[i], kModeNames[i], i);
    QV_META_MEMBER(builder, sValue, Sample, mValue);
    // Left out of the stored form because it follows entirely from the sample times.
    QV_META_MEMBER(builder, sRecip, Sample, mRecipTimeToNextSample, kMemberNotSerialized | 0x20);
    return builder.Get();
}

template <class T>
TypeDescription* TypeDescriptionGetter<KeyframedValue<T>>::Get() {
    using Track = KeyframedValue<T>;
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Track> builder(sDescription);
    builder.SetFunctions(&kAnimationValueFunctionTable<Track, &CastKeyframedInterfaceToConcrete>);
    static MemberDescription sTyped, sKeyed, sMin, sMax, sSamples;
    builder.template AddBase<AnimatedValueInterface<T>>(sTyped, "Baseclass_AnimatedValueInterface<T>");
    builder.template AddBase<KeyframedValueInterface>(sKeyed, "Baseclass_KeyframedValueInterface");
    // ReadKeyframedInPlace repeats the stored order by hand: name and flags, then the two bounds,
    // then the samples. A member added or moved here must be matched there.
    QV_META_MEMBER(builder, sMin, Track, mMinVal);
    QV_META_MEMBER(builder, sMax, Track, mMaxVal);
    QV_META_MEMBER(builder, sSamples, Track, mSamples);
    static OperationNode sSerialize;
    // Replaces the serialise operation for the track type; KeyframedValueSerialize calls the
    // general serialiser directly for writing and for other stored versions.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &KeyframedValueSerialize<T>);
    return builder.Get();
}

// The template bodies are defined in this source, so each value type must be instantiated here for
// other sources to link against it.
#define QV_KEYFRAMED_VALUE_INSTANCE(Type)                                                                              \
    template class KeyframedValue<Type>;                                                                               \
    template struct TypeDescriptionGetter<KeyframedValue<Type>>;                                                       \
    template struct TypeDescriptionGetter<KeyframedValueSample<Type>>;                                                 \
    template struct TypeDescriptionGetter<AnimatedValueInterface<Type>>;                                               \
    template int32_t KeyframedValueSerialize<Type>(void*, TypeDescription*, MemberDescription*, void*);

// A new value type needs its own line here and traits that supply Zero, Blend and Cubic, because
// evaluation is compiled for types that normally hold their value too. For the two vertex sample
// types, copying a value shares its block instead of duplicating the vertices.
QV_KEYFRAMED_VALUE_INSTANCE(float)
QV_KEYFRAMED_VALUE_INSTANCE(bool)
QV_KEYFRAMED_VALUE_INSTANCE(int)
QV_KEYFRAMED_VALUE_INSTANCE(Vector3)
QV_KEYFRAMED_VALUE_INSTANCE(Quaternion)
QV_KEYFRAMED_VALUE_INSTANCE(Transform)
QV_KEYFRAMED_VALUE_INSTANCE(Color)
QV_KEYFRAMED_VALUE_INSTANCE(Polar)
QV_KEYFRAMED_VALUE_INSTANCE(Handle<D3DMesh>)
QV_KEYFRAMED_VALUE_INSTANCE(Handle<Dlg>)
QV_KEYFRAMED_VALUE_INSTANCE(Handle<Font>)
QV_KEYFRAMED_VALUE_INSTANCE(Handle<PhonemeTable>)
QV_KEYFRAMED_VALUE_INSTANCE(Handle<PropertySet>)
QV_KEYFRAMED_VALUE_INSTANCE(Handle<SoundData>)
QV_KEYFRAMED_VALUE_INSTANCE(Handle<K3Texture>)
QV_KEYFRAMED_VALUE_INSTANCE(Handle<Chore>)
QV_KEYFRAMED_VALUE_INSTANCE(AnimOrChore)
QV_KEYFRAMED_VALUE_INSTANCE(String)
QV_KEYFRAMED_VALUE_INSTANCE(ScriptEnum)
QV_KEYFRAMED_VALUE_INSTANCE(PhonemeKey)
QV_KEYFRAMED_VALUE_INSTANCE(K3PositionSample)
QV_KEYFRAMED_VALUE_INSTANCE(K3NormalSample)

#undef QV_KEYFRAMED_VALUE_INSTANCE
