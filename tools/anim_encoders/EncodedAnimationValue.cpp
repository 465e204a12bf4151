/*
 * Wraps an encoded key track as an animation value that a writer can store under an engine class.
 * The Make functions differ only in the pair of types they pass to MakeTrackValue, which joins the
 * value and time streams into one body. Serialize later copies that body out unchanged and adds
 * the key buffer space worked out at construction.
 */
#include "EncodedAnimationValue.h"

#include "CodedByteCount.h"
#include "animation/CompressedTracks.h"
#include "meta/MetaStream.h"
#include "meta/ValueTypeReflection.h"

#include <utility>

EncodedAnimationValue::EncodedAnimationValue(TypeDescription* storedClass, TypeDescription* valueType,
                                             std::vector<uint8_t> body, int32_t keyBufferBytes)
    : mpStoredClass(storedClass), mpValueType(valueType), mBody(std::move(body)), mKeyBufferBytes(keyBufferBytes) {}

bool EncodedAnimationValue::Serialize(AnimationLoadContext* context) {
    if (!context || !context->mpStream || !context->mpStream->IsWriting())
        return false;
    context->mpStream->WriteBytes(mBody.data(), uint32_t(mBody.size()));
    // This is the space for the keys alone; the coded counts inside mBody are not part of it.
    context->mUsed += mKeyBufferBytes;
    return !context->mpStream->HasError();
}

namespace {

int32_t RoundUp4(size_t size) { return int32_t((size + 3) & ~size_t(3)); }

EncodedAnimationValue* MakeTrackValue(TypeDescription* storedClass, TypeDescription* valueType,
                                      const EncodedKeyTrack& track, const Symbol& name, int32_t flags) {
    std::vector<uint8_t> body;
    // Values go before times. If either is too long, the half-built body is local and simply
    // dropped.
    if (!AppendCodedStream(body, track.mValues) || !AppendCodedStream(body, track.mTimes))
        return nullptr;
    // Each stream is rounded up by itself: 5 and 6 bytes take 8 + 8 = 16, where rounding their sum
    // would give only 12.
    auto* value = new EncodedAnimationValue(storedClass, valueType, std::move(body),
                                            RoundUp4(track.mValues.size()) + RoundUp4(track.mTimes.size()));
    value->mName = name;
    value->mFlags = flags;
    return value;
}

} // namespace

EncodedAnimationValue* MakeCompressedQuaternionValue(const EncodedKeyTrack& track, const Symbol& name, int32_t flags) {
    return MakeTrackValue(GetTypeDescription<CompressedQuaternionKeys2>(), GetTypeDescription<Quaternion>(), track,
                          name, flags);
}

EncodedAnimationValue* MakeCompressedVector3Value(const EncodedKeyTrack& track, const Symbol& name, int32_t flags) {
    return MakeTrackValue(GetTypeDescription<CompressedVector3Keys2>(), GetTypeDescription<Vector3>(), track, name,
                          flags);
}

EncodedAnimationValue* MakeCompressedTransformValue(const EncodedKeyTrack& track, const Symbol& name, int32_t flags) {
    return MakeTrackValue(GetTypeDescription<CompressedTransformKeys>(), GetTypeDescription<Transform>(), track, name,
                          flags);
}
