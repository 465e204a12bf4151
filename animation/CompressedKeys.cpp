/*
 * Builds, loads, saves and samples key tracks held as three parallel arrays of values, times and
 * packed tangent codes. SetKeys and the copy constructor fill heap arrays, while Read takes arrays
 * from the load context where the value type allows it. Pointers, count and ownership bits have to
 * agree at each point where Release can run, because Release decides from them what to destroy and
 * free. ComputeValue finds the two keys around a time, picks hold, blend or cubic from their
 * tangent modes, and hands the value on with its contribution.
 */
#include "animation/CompressedKeys.h"

#include "animation/AnimationValueReflection.h"
#include "animation/HandleValues.h"
#include "animation/PhonemeKey.h"
#include "animation/TextValues.h"
#include "animation/VertexAnimationValues.h"
#include "animation/Interpolation.h"
#include "animation/SingleValue.h"
#include "core/EngineHeap.h"
#include "meta/ComputedValue.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaStream.h"
#include "meta/ValueTypeReflection.h"

#include <cstring>
#include <new>

template <class T>
struct TypeName<CompressedKeys<T>> {
    static const char* Get() { return ComposeTemplateTypeName<CompressedKeys<T>, T>("CompressedKeys"); }
};

namespace {

constexpr int32_t RoundUp4(int32_t size) { return (size + 3) & ~3; }
// Four 2-bit codes share a byte, so 4 keys take 1 byte and 5 keys take 2.
constexpr int32_t CodeBytes(int32_t count) { return (count + 3) / 4; }

// A heap block of count elements, 32-aligned; null for none.
template <class E>
E* AllocArray(int32_t count) {
    // Null stands for both an empty request and a failed one, so callers deal with a count of zero
    // before they treat null as out of memory.
    if (count <= 0)
        return nullptr;
    return static_cast<E*>(EngineHeap::AllocAligned(size_t(count) * sizeof(E), 32));
}

// One key's value in the stream: bool as a raw byte, every other type by its serialise operation.
template <class T, class Stored>
bool SerializeKeyValue(Stored& value, MetaStream& stream) {
    // A bool key is held as a uint8_t, so it bypasses the description of T, which describes a bool
    // and not the stored byte.
    if constexpr (std::is_same_v<T, bool>) {
        stream.SerializeBytes(&value, 1);
        return !stream.HasError();
    } else {
        return SerializeSingleValueBody(&value, ::GetTypeDescription<T>(), stream) != eOpFailed;
    }
}

} // namespace

template <class T>
CompressedKeys<T>::CompressedKeys(const CompressedKeys& other) : AnimationValueInterfaceBase(other) {
    if (other.mCount == 0)
        return;
    Stored* values = AllocArray<Stored>(other.mCount);
    float* times = AllocArray<float>(other.mCount);
    uint8_t* codes = AllocArray<uint8_t>(CodeBytes(other.mCount));
    // The members are still null and zero here, so leaving early yields a valid empty track; they
    // are set only once the three copies are complete.
    if (!values || !times || !codes) {
        EngineHeap::Free(values);
        EngineHeap::Free(times);
        EngineHeap::Free(codes);
        return;
    }
    // The block is raw memory and Stored may own references, so each value is copy-constructed in
    // place; times and codes are plain data and can be copied as bytes.
    for (int32_t i = 0; i < other.mCount; ++i)
        ::new (&values[i]) Stored(other.mpValues[i]);
    std::memcpy(times, other.mpTimes, size_t(other.mCount) * sizeof(float));
    std::memcpy(codes, other.mpCodes, size_t(CodeBytes(other.mCount)));
    mpValues = values;
    mpTimes = times;
    mpCodes = codes;
    mCount = other.mCount;
    mOwnership = kOwnsValues | kOwnsTimes | kOwnsCodes;
}

template <class T>
CompressedKeys<T>::~CompressedKeys() {
    Release();
}

template <class T>
void CompressedKeys<T>::Release() {
    // Destructors run before the block is freed and rely on mCount being the number of constructed
    // values. Values in the key buffer need none, as Read admits only trivially copyable types
    // there.
    if ((mOwnership & kOwnsValues) && mpValues) {
        for (int32_t i = 0; i < mCount; ++i)
            mpValues[i].~Stored();
        EngineHeap::Free(mpValues);
    }
    if (mOwnership & kOwnsTimes)
        EngineHeap::Free(mpTimes);
    if (mOwnership & kOwnsCodes)
        EngineHeap::Free(mpCodes);
    // Clearing the state makes a second Release harmless, such as the destructor's after a failed
    // Read.
    mpValues = nullptr;
    mpTimes = nullptr;
    mpCodes = nullptr;
    mCount = 0;
    mOwnership = 0;
}

template <class T>
TypeDescription* CompressedKeys<T>::GetValueDescription() {
    return ::GetTypeDescription<T>();
}

template <class T>
TypeDescription* CompressedKeys<T>::GetTypeDescription() {
    return ::GetTypeDescription<CompressedKeys<T>>();
}

template <class T>
int32_t CompressedKeys<T>::GetKeyBufferBytes(int32_t count) {
    if (count <= 0)
        return 0;
    // Five float keys take 20 bytes of values, 20 of times and 2 of codes raised to 4, 44 in all;
    // five Transform keys take 24, as their values are on the heap.
    const int32_t values = kValuesOnHeap ? 0 : RoundUp4(count * int32_t(sizeof(Stored)));
    return values + RoundUp4(count * 4) + RoundUp4(CodeBytes(count));
}

template <class T>
bool CompressedKeys<T>::SetKeys(const float* times, const int32_t* tangentModes, const T* values, int32_t count) {
    // The upper limit is the largest count that the 16-bit mCount can hold.
    if (count < 0 || count > 65535 || (count > 0 && (!times || !tangentModes || !values)))
        return false;
    // The new keys are assembled in a local track, so a failed allocation leaves the present keys
    // untouched.
    CompressedKeys built;
    if (count > 0) {
        built.mpValues = AllocArray<Stored>(count);
        built.mpTimes = AllocArray<float>(count);
        built.mpCodes = AllocArray<uint8_t>(CodeBytes(count));
        built.mOwnership = kOwnsValues | kOwnsTimes | kOwnsCodes;
        if (!built.mpValues || !built.mpTimes || !built.mpCodes)
            return false; // built frees what it got (count 0: no values to destroy)
        // The loop below ORs codes into these bytes, so they must start at zero.
        std::memset(built.mpCodes, 0, size_t(CodeBytes(count)));
        for (int32_t i = 0; i < count; ++i) {
            ::new (&built.mpValues[i]) Stored(values[i]);
            built.mpTimes[i] = times[i];
            const int32_t mode = tangentModes[i];
            const int32_t code = mode >= eTangentStepped && mode <= eTangentFlat ? mode - 1 : eTangentKnot - 1;
            // Key 5 with mode 4 has code 3 and goes into byte 1, shifted left by 2, which sets the
            // bits of 12.
            built.mpCodes[i >> 2] = uint8_t(built.mpCodes[i >> 2] | (code << ((i & 3) * 2)));
        }
        built.mCount = uint16_t(count);
    }
    Release();
    mpValues = built.mpValues;
    mpTimes = built.mpTimes;
    mpCodes = built.mpCodes;
    mCount = built.mCount;
    mOwnership = built.mOwnership;
    // Ownership has moved to this track; without the reset, the destructor of built would free the
    // arrays just taken over.
    built.mpValues = nullptr;
    built.mpTimes = nullptr;
    built.mpCodes = nullptr;
    built.mCount = 0;
    built.mOwnership = 0;
    return true;
}

template <class T>
bool CompressedKeys<T>::Serialize(AnimationLoadContext* context) {
    if (!context || !context->mpStream)
        return false;
    return context->mpStream->IsWriting() ? Write(*context) : Read(*context);
}

template <class T>
bool CompressedKeys<T>::Read(AnimationLoadContext& context) {
    static_assert(kValuesOnHeap || (std::is_trivially_copyable_v<Stored> && alignof(Stored) <= 4),
                  "values in the key buffer are plain data on 4-byte boundaries");
    MetaStream& stream = *context.mpStream;
    // The old keys go before anything is read, so a failure further on leaves an empty track
    // rather than the previous one.
    Release();
    uint16_t count = 0;
    stream.ReadBytes(&count, 2);
    if (stream.HasError())
        return false;
    if (count == 0)
        return true;
    // Checked before anything is taken: every key needs its value and time, plus the code bytes.
    const uint64_t needed = uint64_t(count) * (uint64_t(kMinStoredBytes) + 4u) + uint64_t(CodeBytes(count));
    // Three float keys need at least 3 * (4 + 4) + 1 = 25 bytes. A count too large for the stream
    // is thus refused before it can cause an allocation.
    if (needed > uint64_t(stream.GetBytesLeft()))
        return false;

    Stored* values;
    if constexpr (kValuesOnHeap)
        values = AllocArray<Stored>(count);
    else
        values = static_cast<Stored*>(context.Allocate(int32_t(count) * int32_t(sizeof(Stored))));
    if (!values)
        return false;
    // Every value is constructed before mCount is set, so Release can destroy them all if a later
    // step fails, and reading a key writes into a live object.
    for (int32_t i = 0; i < count; ++i)
        ::new (&values[i]) Stored(AnimatedValueTraits<T>::Default());
    mpValues = values;
    mCount = count;
    // Zero makes Release merely drop pointers into the key buffer, whose memory belongs to the
    // context.
    mOwnership = kValuesOnHeap ? kOwnsValues : 0;
    mpTimes = static_cast<float*>(context.Allocate(int32_t(count) * 4));
    // Codes are requested only when the times were obtained, so the single null test below covers
    // both requests.
    mpCodes = mpTimes ? static_cast<uint8_t*>(context.Allocate(CodeBytes(count))) : nullptr;
    if (!mpCodes) {
        Release();
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (!SerializeKeyValue<T>(mpValues[i], stream))
            break;
        stream.ReadBytes(&mpTimes[i], 4);
    }
    stream.ReadBytes(mpCodes, uint32_t(CodeBytes(count)));
    if (stream.HasError()) {
        Release();
        return false;
    }
    return true;
}

template <class T>
bool CompressedKeys<T>::Write(AnimationLoadContext& context) {
    MetaStream& stream = *context.mpStream;
    uint16_t count = mCount;
    // A zero count is the whole record for these types. The context's used count stays as it is,
    // which matches Read taking no memory for an empty track.
    if constexpr (kWritesEmptyForm) {
        count = 0;
        stream.WriteBytes(&count, 2);
        return !stream.HasError();
    }
    stream.WriteBytes(&count, 2);
    for (int32_t i = 0; i < mCount; ++i) {
        // Serialising takes a modifiable reference, so a copy is passed and the track's own key
        // stays unchanged. For bool, any non-zero byte is written as 1.
        Stored value = mpValues[i];
        if constexpr (std::is_same_v<T, bool>)
            value = value != 0 ? 1 : 0;
        SerializeKeyValue<T>(value, stream);
        float time = mpTimes[i];
        stream.WriteBytes(&time, 4);
    }
    // An empty track ends after its count, where Read also stops.
    if (mCount > 0)
        stream.WriteBytes(mpCodes, uint32_t(CodeBytes(mCount)));
    context.mUsed += GetKeyBufferBytes(mCount);
    return !stream.HasError();
}

template <class T>
void CompressedKeys<T>::ComputeValue(void* result, PlaybackController*, const float* contribution, float time) {
    using Traits = AnimatedValueTraits<T>;
    if (mFlags & kAnimValueNeedsResort)
        Prepare();
    ComputedValue<T>& out = *static_cast<ComputedValue<T>*>(result);
    const bool additive = (mFlags & kAnimValueAdditive) != 0;
    const float c = contribution ? *contribution : 1.0f;
    const int32_t n = mCount;
    if (n == 0) {
        WriteComputedZero(out, additive);
        return;
    }
    auto value = [this](int32_t i) { return T(mpValues[i]); };
    T v;
    // A lone key holds at any time. With more keys, a NaN time fails both comparisons and goes on
    // to the search, which then ends at the last pair.
    if (n == 1 || time < mpTimes[0]) {
        v = value(0);
    } else if (mpTimes[n - 1] <= time) {
        v = value(n - 1);
    } else {
        // Stays inside the keys whatever the times hold (unordered or NaN): lo < hi = lo + 1 < n.
        int32_t lo = 0, hi = n - 1;
        // For times 0, 1, 2, 3 and time 1.5 the pair narrows from (0, 3) to (1, 3) to (1, 2). An
        // equal time moves lo up, so among keys with the same time the last one becomes the low
        // key.
        while (hi - lo > 1) {
            const int32_t mid = (lo + hi) >> 1;
            if (mpTimes[mid] > time)
                hi = mid;
            else
                lo = mid;
        }
        const float gap = mpTimes[hi] - mpTimes[lo];
        // Keys no more than 0.0001 apart give u = 0 for finite times instead of dividing by a tiny
        // or zero gap.
        const float u = (time - mpTimes[lo]) * (gap > 0.0001f ? 1.0f / gap : 0.0f);
        const int32_t loMode = GetKeyTangentMode(lo);
        const int32_t hiMode = GetKeyTangentMode(hi);
        const T low = value(lo), high = value(hi);
        if (loMode == eTangentKnot && hiMode == eTangentKnot) {
            v = Traits::Blend(low, high, u);
        } else if (loMode == eTangentStepped) {
            // Only the low key's stepped mode holds the value; a knot followed by a stepped key
            // still goes through the cubic.
            v = low;
        } else {
            // The cubic's slope at low is (high - p0) / 2. Flat takes p0 = high for a slope of 0;
            // smooth takes the previous key, or low itself at the start. A knot extrapolates to 2
            // * low - high: for floats 1 and 3, p0 is -1 and the slope is 2, that of the straight
            // line.
            const T p0 = loMode == eTangentSmooth ? (lo >= 1 ? value(lo - 1) : low)
                         : loMode == eTangentFlat ? high
                                                  : Traits::Blend(high, low, 2.0f);
            // The same choice mirrored at high, with slope (p3 - low) / 2. A stepped high key is
            // treated as a knot here, so floats 1 and 3 give p3 = 5.
            const T p3 = hiMode == eTangentFlat     ? low
                         : hiMode == eTangentSmooth ? (hi + 1 < n ? value(hi + 1) : high)
                                                    : Traits::Blend(low, high, 2.0f);
            v = Traits::Cubic(p0, low, high, p3, u);
        }
    }
    WriteComputedValue(out, v, c, additive);
}

template <class T>
TypeDescription* TypeDescriptionGetter<CompressedKeys<T>>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<CompressedKeys<T>> builder(sDescription);
    builder.SetFunctions(&kAnimationValueFunctionTable<CompressedKeys<T>, &CastAnimationValueToConcrete>);
    static MemberDescription sBase;
    builder.template AddBase<AnimationValueInterfaceBase>(sBase, "Baseclass_AnimationValueInterfaceBase");
    return builder.Get();
}

// The member templates are defined only in this source file, so a value type used elsewhere must
// be listed below or its track will not link.
#define QV_COMPRESSED_KEYS(Type)                                                                                       \
    template class CompressedKeys<Type>;                                                                               \
    template struct TypeDescriptionGetter<CompressedKeys<Type>>;

QV_COMPRESSED_KEYS(float)
QV_COMPRESSED_KEYS(bool)
QV_COMPRESSED_KEYS(int)
QV_COMPRESSED_KEYS(Vector3)
QV_COMPRESSED_KEYS(Quaternion)
QV_COMPRESSED_KEYS(Transform)
QV_COMPRESSED_KEYS(Color)
QV_COMPRESSED_KEYS(Polar)
QV_COMPRESSED_KEYS(Handle<D3DMesh>)
QV_COMPRESSED_KEYS(Handle<Dlg>)
QV_COMPRESSED_KEYS(Handle<Font>)
QV_COMPRESSED_KEYS(Handle<PhonemeTable>)
QV_COMPRESSED_KEYS(Handle<PropertySet>)
QV_COMPRESSED_KEYS(Handle<SoundData>)
QV_COMPRESSED_KEYS(Handle<K3Texture>)
QV_COMPRESSED_KEYS(AnimOrChore)
QV_COMPRESSED_KEYS(String)
QV_COMPRESSED_KEYS(ScriptEnum)
QV_COMPRESSED_KEYS(PhonemeKey)
QV_COMPRESSED_KEYS(K3PositionSample)
QV_COMPRESSED_KEYS(K3NormalSample)

#undef QV_COMPRESSED_KEYS
