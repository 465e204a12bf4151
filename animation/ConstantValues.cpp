/*
 * Evaluates constant rotations and positions and converts them to and from their packed stream
 * words. ComputeValue hands the stored value, contribution and additive flag to
 * WriteComputedValue. The serialize functions work on the same mValue and are installed as the
 * serialize operation when the type descriptions are built, so loading reaches them through the
 * description and not through a virtual method.
 */
#include "animation/ConstantValues.h"

#include "animation/AnimationValueReflection.h"
#include "animation/Interpolation.h"
#include "meta/ComputedValue.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"

// ---- Evaluation -----------------------------------------------------------------------------------

TypeDescription* SingleQuaternionValue::GetValueDescription() { return ::GetTypeDescription<Quaternion>(); }
TypeDescription* SingleQuaternionValue::GetTypeDescription() { return ::GetTypeDescription<SingleQuaternionValue>(); }
TypeDescription* SingleVector3Value::GetValueDescription() { return ::GetTypeDescription<Vector3>(); }
TypeDescription* SingleVector3Value::GetTypeDescription() { return ::GetTypeDescription<SingleVector3Value>(); }

void SingleQuaternionValue::ComputeValue(void* result, PlaybackController*, const float* contribution, float) {
    // Pending preparation comes first and happens even when result is null.
    if (mFlags & kAnimValueNeedsResort)
        Prepare();
    // A missing contribution counts as full weight, 1. The additive flag is passed on, so it can
    // affect what is written.
    if (result)
        WriteComputedValue(*static_cast<ComputedValue<Quaternion>*>(result), mValue,
                           contribution ? *contribution : 1.0f, (mFlags & kAnimValueAdditive) != 0);
}

void SingleVector3Value::ComputeValue(void* result, PlaybackController*, const float* contribution, float) {
    if (mFlags & kAnimValueNeedsResort)
        Prepare();
    if (result)
        WriteComputedValue(*static_cast<ComputedValue<Vector3>*>(result), mValue, contribution ? *contribution : 1.0f,
                           (mFlags & kAnimValueAdditive) != 0);
}

bool SingleVector3Value::UnpackPosition(uint32_t word, Vector3& position) {
    const uint32_t range = word >> 30;
    // The escape word has both top bits set, so it would fail the range test too. On false,
    // position keeps its old value.
    if (word == kEscapeWord || range == 3)
        return false;
    const float r = range == 0 ? 1.0f : (range == 1 ? 1.5f : 2.0f);
    auto component = [r](uint32_t q) {
        // Maps 0 to -r and 1023 to +r. With r = 1, 511 gives about -0.001 and 512 about +0.001, so
        // no field yields exactly 0. The clamp below catches rounding past either end.
        const float v = -r + 2.0f * r * float(q) / 1023.0f;
        return v < -r ? -r : (v > r ? r : v);
    };
    position = {component(word & 0x3FFu), component((word >> 10) & 0x3FFu), component((word >> 20) & 0x3FFu)};
    return true;
}

// ---- Stream forms ---------------------------------------------------------------------------------

namespace {

int32_t SerializeQuaternionWord(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream)
        return eOpFailed;
    auto& value = *static_cast<SingleQuaternionValue*>(object);
    uint32_t word = 0;
    if (stream->IsWriting()) {
        // Packs a copy, so writing leaves mValue itself unchanged.
        Quaternion q = value.mValue;
        word = Quaternion::Pack32(q);
    }
    stream->SerializeUInt32(word);
    // Checked before unpacking, so a failed read keeps the previous rotation.
    if (stream->HasError())
        return eOpFailed;
    if (stream->IsReading())
        value.mValue = Quaternion::Unpack32(word);
    return eOpDone;
}

int32_t SerializeVector3Word(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream)
        return eOpFailed;
    auto& value = *static_cast<SingleVector3Value*>(object);
    // Presetting the escape word serves both directions: writing emits it and goes on to the three
    // floats, while reading replaces it with the stored word. A packed word is therefore only ever
    // decoded here, never produced.
    uint32_t word = SingleVector3Value::kEscapeWord;
    stream->SerializeUInt32(word);
    if (stream->HasError())
        return eOpFailed;
    if (word == SingleVector3Value::kEscapeWord) {
        stream->SerializeBytes(&value.mValue.x, 4);
        stream->SerializeBytes(&value.mValue.y, 4);
        stream->SerializeBytes(&value.mValue.z, 4);
        return stream->HasError() ? eOpFailed : eOpDone;
    }
    return SingleVector3Value::UnpackPosition(word, value.mValue) ? eOpDone : eOpFailed;
}

template <class T, MetaOperation Serialize>
TypeDescription* BuildConstantDescription(TypeDescription& description) {
    if (description.IsInitialized())
        return &description;
    TypeDescriptionBuilder<T> builder(description);
    builder.SetFunctions(&kAnimationValueFunctionTable<T, &CastAnimationValueToConcrete>);
    static MemberDescription sBase;
    builder.template AddBase<AnimationValueInterfaceBase>(sBase, "Baseclass_AnimationValueInterfaceBase");
    // One node per value class, static so that it outlives this call along with the description it
    // is installed in.
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, Serialize);
    return builder.Get();
}

} // namespace

TypeDescription* TypeDescriptionGetter<SingleQuaternionValue>::Get() {
    static TypeDescription sDescription;
    return BuildConstantDescription<SingleQuaternionValue, &SerializeQuaternionWord>(sDescription);
}

TypeDescription* TypeDescriptionGetter<SingleVector3Value>::Get() {
    static TypeDescription sDescription;
    return BuildConstantDescription<SingleVector3Value, &SerializeVector3Word>(sDescription);
}
