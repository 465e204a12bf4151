#pragma once
// A value that writes bytes already encoded in the stored form of an engine class: the engine's own
// animation writer stores it under that class, so a file written through Animation::WriteFileBytes
// (or any writer that asks values to serialise themselves) carries compressed tracks the engine
// itself never writes. It is never evaluated and reads nothing.
#include "KeyStreamEncoder.h"
#include "animation/AnimationValueInterface.h"

#include <cstdint>
#include <vector>

class EncodedAnimationValue final : public AnimationValueInterfaceBase {
public:
    // storedClass: the engine class the bytes belong to (a class animation files may store).
    // keyBufferBytes: what the reader takes from the animation's key buffer for them (each request
    // raised to a multiple of 4).
    EncodedAnimationValue(TypeDescription* storedClass, TypeDescription* valueType, std::vector<uint8_t> body,
                          int32_t keyBufferBytes);

    TypeDescription* GetValueDescription() override { return mpValueType; }
    // Writing: the bytes, and the key buffer's share added to the context's used count. Reading:
    // refused.
    bool Serialize(AnimationLoadContext* context) override;
    void ComputeValue(void*, PlaybackController*, const float*, float) override {}
    TypeDescription* GetTypeDescription() override { return mpStoredClass; }
    void* GetObjectPointer() override { return this; }

    const std::vector<uint8_t>& GetBody() const { return mBody; }

private:
    TypeDescription* mpStoredClass;
    TypeDescription* mpValueType;
    std::vector<uint8_t> mBody;
    int32_t mKeyBufferBytes;
};

// The stored form of a compressed rotation, position or transform track: each stream behind its
// coded byte count. Name and flags (value kind included) as given. Null when a stream is longer
// than 65535 bytes. The caller (or the Animation it is added to) owns the value.
EncodedAnimationValue* MakeCompressedQuaternionValue(const EncodedKeyTrack& track, const Symbol& name, int32_t flags);
EncodedAnimationValue* MakeCompressedVector3Value(const EncodedKeyTrack& track, const Symbol& name, int32_t flags);
EncodedAnimationValue* MakeCompressedTransformValue(const EncodedKeyTrack& track, const Symbol& name, int32_t flags);
