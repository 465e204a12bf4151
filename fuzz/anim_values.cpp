// Animated value classes read from untrusted bytes: byte 0 picks one of the 24 classes (keyed,
// compressed and constant tracks of the eight continuous and discrete value types), the rest is a
// stream file that the value reads through a load context with a bounded key buffer; a value that
// read cleanly is then evaluated at odd times and contributions, plain and additive, and keyed tracks
// again after their keys are resorted. Any fault or read outside the data traps under the sanitizers.
//
// MakeAnimValuesSeeds lays seeds with the engine's writer; tests/animation/AnimValuesFuzzReplayTest
// replays them.
#include "animation/AnimatedValueRegistration.h"
#include "animation/AnimationValueInterface.h"
#include "animation/KeyframedValue.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "core/Set.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeName.h"
#include "meta/TypeRegistry.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Turns one fuzz input into one animated value object and drives it, and also builds the matching
// seed inputs. The entry point registers the types once, maps the first byte to a class index and
// passes the rest to the dispatcher, which splits the index into a family and a value type. The
// templated runner then creates the object by its registered name, reads it from a memory stream,
// evaluates it and deletes it. The seed half goes the other way: it writes sample tracks and puts
// the class index in front, so both halves must number families and types alike.
std::vector<std::vector<uint8_t>> MakeAnimValuesSeeds();

namespace {

constexpr int32_t kAnimValuesTypeCount = 8;
// A class index is family * 8 + type, so 19 means family 2, type 3: SingleValue of Vector3.
constexpr int32_t kAnimValuesClassCount = 3 * kAnimValuesTypeCount;
constexpr int32_t kAnimValuesKeyBufferSize = 4096;
// The order matters: AnimValuesRun casts to KeyframedValue when the family is 0, and the seeds
// address SingleValue as family 2.
const char* const kAnimValuesFamilies[3] = {"KeyframedValue", "CompressedKeys", "SingleValue"};

// Joins the family and the type's name into the templated class name and looks that up, so the
// types must be registered first. AnimValuesRun handles a null answer.
template <class T>
TypeDescription* AnimValuesDescription(int32_t family) {
    const std::string name = std::string(kAnimValuesFamilies[family]) + "<" + TypeName<T>::Get() + ">";
    return FindTypeDescriptionBySymbol(Symbol(name.c_str()));
}

template <class T>
void AnimValuesEvaluate(AnimationValueInterfaceBase& value) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The first pass uses the additive flag as it was read, the second its opposite. The flag is
    // left flipped on return, so a second call on the same value starts from the other state.
    for (int32_t additive = 0; additive < 2; ++additive) {
        if (additive)
            value.mFlags ^= kAnimValueAdditive;
        // NaN compares false with any key time, so it tests a key search differently from the
        // out-of-range and infinite times.
        for (float time : {-1.0f, 0.0f, 0.37f, 1e30f, nan, inf, -inf}) {
            for (float contribution : {1.0f, 0.5f, nan}) {
                ComputedValue<T> result;
                value.ComputeValue(&result, nullptr, &contribution, time);
            }
        }
    }
    Set<Symbol> names;
    value.CollectNames(&names);
    (void)value.GetMinTime();
    (void)value.GetMaxTime();
    (void)value.IsConstant();
    (void)value.IsEmpty();
}

template <class T>
void AnimValuesRun(int32_t family, const uint8_t* data, size_t size) {
    TypeDescription* description = AnimValuesDescription<T>(family);
    if (!description || !description->mpFunctions || !description->mpFunctions->mpNew)
        return;
    void* object = description->New();
    // The interface may sit at another address than the object, so both pointers are kept: this
    // one for the calls, the original for the KeyframedValue cast and for Delete.
    auto* value = static_cast<AnimationValueInterfaceBase*>(
        description->CastToBase(object, GetTypeDescription<AnimationValueInterfaceBase>()));
    if (value) {
        FileInterface_MemBuffer file;
        file.Init(const_cast<uint8_t*>(data), int32_t(size), 0, false);
        file.SetName("value.bin");
        MetaStream stream;
        if (stream.OpenFile(&file, MetaStream::eModeRead)) {
            // Being static in a template, the buffer exists once per value type and is not cleared
            // between inputs.
            alignas(32) static uint8_t sKeyBuffer[kAnimValuesKeyBufferSize];
            AnimationLoadContext context;
            context.mpStream = &stream;
            context.mpKeyBuffer = sKeyBuffer;
            context.mKeyBufferSize = kAnimValuesKeyBufferSize;
            // A refused read skips evaluation but still reaches Close and Delete below.
            if (value->Serialize(&context)) {
                AnimValuesEvaluate<T>(*value);
                if (family == 0) {
                    auto& track = *static_cast<KeyframedValue<T>*>(object);
                    // GetKeyData is given no lengths, so the three arrays must each hold
                    // GetNumKeys elements. The copied keys are not used afterwards; the call
                    // itself is what is exercised.
                    std::vector<float> times(size_t(track.GetNumKeys()));
                    std::vector<int32_t> modes(times.size());
                    // Not std::vector<T>: for bool it has no array of its elements.
                    std::unique_ptr<T[]> values(new T[times.size()]);
                    track.GetKeyData(times.data(), modes.data(), values.get());
                    track.OnKeysChanged();
                    AnimValuesEvaluate<T>(*value);
                }
            }
            stream.Close();
        }
    }
    description->Delete(object);
}

// Expects an index from 0 to 23. For example, 12 gives family 1 and case 4, a CompressedKeys of
// Quaternion.
void AnimValuesDispatch(int32_t index, const uint8_t* data, size_t size) {
    const int32_t family = index / kAnimValuesTypeCount;
    switch (index % kAnimValuesTypeCount) {
    case 0:
        AnimValuesRun<float>(family, data, size);
        break;
    case 1:
        AnimValuesRun<bool>(family, data, size);
        break;
    case 2:
        AnimValuesRun<int>(family, data, size);
        break;
    case 3:
        AnimValuesRun<Vector3>(family, data, size);
        break;
    case 4:
        AnimValuesRun<Quaternion>(family, data, size);
        break;
    case 5:
        AnimValuesRun<Transform>(family, data, size);
        break;
    case 6:
        AnimValuesRun<Color>(family, data, size);
        break;
    // The remainder is at most 7 here, so this case is exactly type 7.
    default:
        AnimValuesRun<Polar>(family, data, size);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initializer runs on the first call, before any description is looked up by name.
    static const bool sRegistered = [] {
        InstallIntrinsicOperations();
        RegisterAnimatedValueTypes();
        return true;
    }();
    (void)sRegistered;
    if (size < 1)
        return 0;
    // The modulo lets any byte choose a class: 200 becomes 8, family 1 with float. A one-byte
    // input leaves an empty stream.
    AnimValuesDispatch(data[0] % kAnimValuesClassCount, data + 1, size - 1);
    return 0;
}

namespace {

// Has no general body, so a value type without its own specialization fails to link.
template <class T>
T AnimValuesSampleValue(int32_t i);
template <>
float AnimValuesSampleValue<float>(int32_t i) {
    return 0.5f * float(i) - 1.0f;
}
template <>
bool AnimValuesSampleValue<bool>(int32_t i) {
    return (i & 1) != 0;
}
template <>
int AnimValuesSampleValue<int>(int32_t i) {
    return 3 * i - 2;
}
template <>
Vector3 AnimValuesSampleValue<Vector3>(int32_t i) {
    return {float(i), 1.0f, -float(i)};
}
template <>
Quaternion AnimValuesSampleValue<Quaternion>(int32_t i) {
    // The constant w of 1 keeps the length above zero for any i, so normalizing is well defined.
    return Normalized({0.2f * float(i), 0.1f, 0.0f, 1.0f});
}
template <>
Transform AnimValuesSampleValue<Transform>(int32_t i) {
    return {Normalized({0.0f, 0.3f * float(i), 0.0f, 1.0f}), {float(i), 0.0f, 2.0f}};
}
template <>
Color AnimValuesSampleValue<Color>(int32_t i) {
    return {0.25f * float(i), 0.5f, 1.0f, 1.0f};
}
template <>
Polar AnimValuesSampleValue<Polar>(int32_t i) {
    return {1.0f + float(i), 0.5f * float(i), -0.25f};
}

// The stream file the engine's writer makes of one object, behind the class index.
std::vector<uint8_t> AnimValuesWrite(int32_t index, void* object, TypeDescription* description) {
    FileMemory file;
    {
        MetaStream stream;
        // The magic is set before anything is serialized.
        if (!stream.OpenFile(&file, MetaStream::eModeWrite) || !stream.SetWriteMagic(kMetaMagicSymbolPlain))
            return {};
        if (PerformMetaOperation(object, description, nullptr, eMetaOpSerialize, &stream) == eOpFailed)
            return {};
        if (stream.Close() != 1)
            return {};
    }
    // The extra leading byte holds the class index, which the entry point strips again with data +
    // 1.
    std::vector<uint8_t> bytes(size_t(file.GetSize()) + 1);
    bytes[0] = uint8_t(index);
    // Rewinds so that the read starts at the first byte written.
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data() + 1, file.GetSize());
    return bytes;
}

// A keyed track with every tangent mode, named and of kind 5.
template <class T>
void AnimValuesAddSeeds(int32_t typeIndex, std::vector<std::vector<uint8_t>>& seeds) {
    KeyframedValue<T> track(Symbol("Light Intensity"));
    track.SetValueKind(eValueKindProperty);
    track.mMinVal = AnimValuesSampleValue<T>(0);
    // Sample 5 lies one step past the last key's value, since the keys use samples 0 to 4.
    track.mMaxVal = AnimValuesSampleValue<T>(5);
    const int32_t modes[] = {eTangentKnot, eTangentSmooth, eTangentFlat, eTangentStepped, eTangentKnot};
    for (int32_t i = 0; i < 5; ++i) {
        KeyframedValueSample<T> sample;
        // Times run from 0 to 1 in quarters, so the evaluation time 0.37 falls between the second
        // and third keys.
        sample.mTime = 0.25f * float(i);
        sample.mTangentMode = modes[i];
        sample.mValue = AnimValuesSampleValue<T>(i);
        track.mSamples.Add(sample);
    }
    seeds.push_back(AnimValuesWrite(typeIndex, &track, GetTypeDescription<KeyframedValue<T>>()));
    // The same track, additive, read by the class of the third family (whatever that reads).
    track.mFlags |= kAnimValueAdditive;
    seeds.push_back(AnimValuesWrite(typeIndex, &track, GetTypeDescription<KeyframedValue<T>>()));
    std::vector<uint8_t> other = seeds.back();
    // Only the class byte changes: for type 3 it goes from 3 to 19, while the stream still holds a
    // keyed track.
    other[0] = uint8_t(2 * kAnimValuesTypeCount + typeIndex);
    seeds.push_back(other);
}

} // namespace

std::vector<std::vector<uint8_t>> MakeAnimValuesSeeds() {
    InstallIntrinsicOperations();
    RegisterAnimatedValueTypes();
    std::vector<std::vector<uint8_t>> seeds;
    // These numbers must match the cases in AnimValuesDispatch, or a seed would be read as another
    // value type.
    AnimValuesAddSeeds<float>(0, seeds);
    AnimValuesAddSeeds<bool>(1, seeds);
    AnimValuesAddSeeds<int>(2, seeds);
    AnimValuesAddSeeds<Vector3>(3, seeds);
    AnimValuesAddSeeds<Quaternion>(4, seeds);
    AnimValuesAddSeeds<Transform>(5, seeds);
    AnimValuesAddSeeds<Color>(6, seeds);
    AnimValuesAddSeeds<Polar>(7, seeds);
    return seeds;
}
