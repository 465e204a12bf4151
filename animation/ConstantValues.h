#pragma once
// Constant rotations and positions in the packed forms animation files keep them in. They evaluate
// like SingleValue<Quaternion> and SingleValue<Vector3>; only the stream form differs:
// - SingleQuaternionValue: one 32-bit word, Quaternion::Pack32 / Unpack32.
// - SingleVector3Value: one 32-bit word; 0xFFFFFFFF is followed by the three floats, any other
//   word packs x, y, z in 10 bits each (bits 0-9, 10-19, 20-29) within a range r of 1.0, 1.5 or 2.0
//   chosen by bits 30-31 (index 3 is damaged data: the read fails). Written in the escape form.
#include "animation/AnimationValueInterface.h"
#include "core/Quaternion.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "meta/TypeName.h"

#include <cstdint>

class SingleQuaternionValue : public AnimationValueInterfaceBase {
public:
    SingleQuaternionValue() = default;
    SingleQuaternionValue(const SingleQuaternionValue&) = default;
    SingleQuaternionValue& operator=(const SingleQuaternionValue&) = default;
    ~SingleQuaternionValue() override = default;

    TypeDescription* GetValueDescription() override;
    // result: ComputedValue<Quaternion>; the controller and the time are not read.
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override;
    bool IsConstant() const override { return true; }
    TypeDescription* GetTypeDescription() override;
    void* GetObjectPointer() override { return this; }

    Quaternion mValue;
};

class SingleVector3Value : public AnimationValueInterfaceBase {
public:
    static constexpr uint32_t kEscapeWord = 0xFFFFFFFFu;

    SingleVector3Value() = default;
    SingleVector3Value(const SingleVector3Value&) = default;
    SingleVector3Value& operator=(const SingleVector3Value&) = default;
    ~SingleVector3Value() override = default;

    TypeDescription* GetValueDescription() override;
    // result: ComputedValue<Vector3>; the controller and the time are not read.
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override;
    bool IsConstant() const override { return true; }
    TypeDescription* GetTypeDescription() override;
    void* GetObjectPointer() override { return this; }

    // A packed word's position; false for the escape word and for range index 3.
    static bool UnpackPosition(uint32_t word, Vector3& position);

    Vector3 mValue;
};

QV_TYPE_NAME(SingleQuaternionValue, "SingleQuaternionValue");
QV_TYPE_NAME(SingleVector3Value, "SingleVector3Value");
QV_DECLARE_TYPE_DESCRIPTION(SingleQuaternionValue);
QV_DECLARE_TYPE_DESCRIPTION(SingleVector3Value);
