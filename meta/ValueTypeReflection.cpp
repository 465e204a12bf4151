/*
 * Builds the runtime descriptions of the core value types and supplies the operations attached to
 * them. Each getter owns one static description, which a builder fills on the first call with
 * members and operation nodes; later calls return the filled one. The templates above the getters
 * implement the operations by treating an object as a plain run of floats, so one body serves
 * types of two, three or four components. Operations receive their argument through an untyped
 * userData pointer, whose real type depends on the operation: a stream, a String, or an
 * equivalence or conversion record.
 */
#include "meta/ValueTypeReflection.h"

#include "core/BoundingBox.h"
#include "core/Color.h"
#include "core/Flags.h"
#include "core/Polar.h"
#include "core/Quaternion.h"
#include "core/Rect.h"
#include "core/StringFilter.h"
#include "core/Transform.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/RectReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeTextForms.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Shared by the four plain float types below. Polar, Transform and StringFilter pass no flags to
// their builders, while BoundingBox and Flags pass kTypeNoSizeBlock alone.
constexpr uint32_t kValueTypeFlags = kTypeNoSizeBlock | kTypeIntrinsic;

// The value's floats in member order (the float value types are packed floats).
template <class T>
float* Components(void* object) {
    // Catches a type whose size is not a whole number of floats. It cannot notice a member of
    // another 4-byte type, so T must really hold nothing but floats.
    static_assert(sizeof(T) % sizeof(float) == 0, "packed floats");
    // Component i is the i-th float in memory, so reordering the members of a value type changes
    // its text form and its raw stream form as well.
    return reinterpret_cast<float*>(object);
}

// eMetaOpSerialize of Vector3 and Quaternion: each float as 4 little-endian bytes, no version record.
// A read takes the floats in one transfer: a stream that runs short delivers what it has and zeros
// after, as float-by-float reads would.
template <class T>
int32_t SerializeRawFloats(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // For this operation userData is the stream itself, and its mode alone decides the direction,
    // so one function both saves and loads.
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    float* components = Components<T>(object);
    constexpr size_t kCount = sizeof(T) / sizeof(float);
    uint8_t bytes[kCount * 4];
    if (stream.IsWriting()) {
        for (size_t i = 0; i < kCount; ++i) {
            // Going through an integer makes the byte order independent of the machine. For 1.0f
            // the bits are 0x3F800000, and the bytes written are 00 00 80 3F.
            uint32_t bits;
            std::memcpy(&bits, &components[i], 4);
            for (int b = 0; b < 4; ++b)
                bytes[b] = uint8_t(bits >> (8 * b));
            stream.WriteBytes(bytes, 4);
        }
    } else {
        stream.ReadBytes(bytes, sizeof(bytes));
        for (size_t i = 0; i < kCount; ++i) {
            const uint8_t* at = bytes + 4 * i;
            // Each byte is widened to uint32_t before the shift. Left as uint8_t it would be
            // promoted to a signed int, and a top byte of 0x80 or more would be shifted into the
            // sign bit.
            const uint32_t bits =
                uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
            // memcpy carries the bit pattern over unchanged, so negative zero and NaN payloads are
            // not put through any numeric conversion.
            std::memcpy(&components[i], &bits, 4);
        }
    }
    return eOpDone;
}

// eMetaOpToString: "%f" of each component, comma-separated.
template <class T>
int32_t ToText(void* object, TypeDescription*, MemberDescription*, void* userData) {
    *static_cast<String*>(userData) = FormatFloatComponents(Components<T>(object), int32_t(sizeof(T) / sizeof(float)));
    return eOpDone;
}

// eMetaOpFromString: never rejects text (ParseFloatComponents).
template <class T>
int32_t FromText(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // The parser fills every component, even from short text: "0.5" read into a Color sets r, g, b
    // and a all to 0.5, so alpha does not keep its earlier value.
    ParseFloatComponents(*static_cast<const String*>(userData), Components<T>(object),
                         int32_t(sizeof(T) / sizeof(float)));
    return eOpDone;
}

// Leaves out the square root, so limits compared with the result must be squared too. A NaN in
// either operand makes the sum NaN, and any "less than" test on it then fails.
template <class T>
float SquaredDistance(const float* a, const float* b) {
    float sum = 0.0f;
    for (size_t i = 0; i < sizeof(T) / sizeof(float); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

// eMetaOpEquivalence, by squared distance (strictly below the limit).
template <class T, int kLimitExponent>
int32_t CloseEnough(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto& data = *static_cast<MetaEquivalenceData*>(userData);
    // mpOther carries no type here, so the caller must point it at another T; as many floats are
    // read from it as from the object.
    const float* other = static_cast<const float*>(data.mpOther);
    // The exponent applies to the squared distance: -8 means closer than 0.0001. Two Vector3
    // values 0.00005 apart give 2.5e-9 and count as equal, while 0.0002 apart gives 4e-8 and does
    // not.
    data.mbEqual = SquaredDistance<T>(Components<T>(object), other) < std::pow(10.0f, float(kLimitExponent));
    return eOpDone;
}

// eMetaOpEquivalence, component by component with float equality (0 equals -0, a NaN equals nothing).
template <class T>
int32_t ExactlyEqual(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto& data = *static_cast<MetaEquivalenceData*>(userData);
    const float* a = Components<T>(object);
    const float* b = static_cast<const float*>(data.mpOther);
    // Starts out true and can only turn false, so one differing component settles the answer
    // whatever the later ones hold.
    data.mbEqual = true;
    for (size_t i = 0; i < sizeof(T) / sizeof(float); ++i)
        data.mbEqual = data.mbEqual && a[i] == b[i];
    return eOpDone;
}

// eMetaOpEquivalence of Polar: each component within 0.000001, bounds included.
int32_t PolarEquivalence(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto& data = *static_cast<MetaEquivalenceData*>(userData);
    const float* a = Components<Polar>(object);
    const float* b = static_cast<const float*>(data.mpOther);
    data.mbEqual = true;
    // The three passes match mR, mTheta and mPhi, so the count must follow any change to Polar.
    // Angles are compared as plain numbers without wrapping: 0 and a full turn are different
    // values here. A NaN fails the comparison and makes the values unequal.
    for (int i = 0; i < 3; ++i)
        data.mbEqual = data.mbEqual && std::fabs(a[i] - b[i]) <= 0.000001f;
    return eOpDone;
}

// eMetaOpConvertFrom of Flags: only an int converts; the refusal text goes nowhere.
int32_t FlagsConvertFrom(void* object, TypeDescription* description, MemberDescription*, void* userData) {
    auto& data = *static_cast<MetaConvertFromData*>(userData);
    // Comparing addresses is enough to identify the type, provided the int getter hands out one
    // static description as the getters below do. A null source falls through to the refusal.
    if (data.mpSource && data.mpSourceDescription == GetTypeDescription<int>()) {
        // Copies the 32 bits as they are, so a negative int keeps its pattern and sets the high
        // flag bits.
        std::memcpy(&static_cast<Flags*>(object)->mFlags, data.mpSource, sizeof(int32_t));
        return eOpDone;
    }
    char text[1024];
    const char* source =
        data.mpSourceDescription && data.mpSourceDescription->mpName ? data.mpSourceDescription->mpName : "";
    const char* target = description && description->mpName ? description->mpName : "Flags";
    snprintf(text, sizeof(text), "Don't know how to convert from \"%s\" to \"%s\".\n", source, target);
    return eOpFailed;
}

} // namespace

// The pattern shared by most getters here: an initialised description is returned at once, which
// keeps members and operations from being added a second time. The member and operation records
// are static like the description, so they last beyond the call that registers them.
TypeDescription* TypeDescriptionGetter<Vector2>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Vector2> builder(sDescription, kValueTypeFlags);
    static MemberDescription sX, sY;
    QV_META_MEMBER(builder, sX, Vector2, x);
    QV_META_MEMBER(builder, sY, Vector2, y);
    static OperationNode sEquivalence;
    // Squared limit 1e-6, so vectors closer than 0.001 are equal. This is ten times looser in
    // distance than the limit used for Vector3.
    builder.InstallOperation(sEquivalence, eMetaOpEquivalence, &CloseEnough<Vector2, -6>);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<Vector3>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Vector3> builder(sDescription, kValueTypeFlags);
    static MemberDescription sX, sY, sZ;
    QV_META_MEMBER(builder, sX, Vector3, x);
    QV_META_MEMBER(builder, sY, Vector3, y);
    QV_META_MEMBER(builder, sZ, Vector3, z);
    static OperationNode sSerialize, sToText, sFromText, sEquivalence, sInterpolate;
    // With this operation a Vector3 is exactly 12 bytes in a stream. Adding a member would change
    // that size, and data already saved would no longer line up.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &SerializeRawFloats<Vector3>);
    builder.InstallOperation(sToText, eMetaOpToString, &ToText<Vector3>);
    builder.InstallOperation(sFromText, eMetaOpFromString, &FromText<Vector3>);
    builder.InstallOperation(sEquivalence, eMetaOpEquivalence, &CloseEnough<Vector3, -8>);
    builder.InstallOperation(sInterpolate, eMetaOpInterpolate, &InterpolateVector3);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<Quaternion>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Quaternion> builder(sDescription, kValueTypeFlags);
    static MemberDescription sX, sY, sZ, sW;
    QV_META_MEMBER(builder, sX, Quaternion, x);
    QV_META_MEMBER(builder, sY, Quaternion, y);
    QV_META_MEMBER(builder, sZ, Quaternion, z);
    QV_META_MEMBER(builder, sW, Quaternion, w);
    static OperationNode sSerialize, sToText, sFromText, sEquivalence, sInterpolate;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &SerializeRawFloats<Quaternion>);
    builder.InstallOperation(sToText, eMetaOpToString, &ToText<Quaternion>);
    builder.InstallOperation(sFromText, eMetaOpFromString, &FromText<Quaternion>);
    // Exact comparison also means that q and -q differ, although both describe the same rotation.
    builder.InstallOperation(sEquivalence, eMetaOpEquivalence, &ExactlyEqual<Quaternion>);
    builder.InstallOperation(sInterpolate, eMetaOpInterpolate, &InterpolateQuaternion);
    return builder.Get();
}

// Has text forms and an exact comparison but installs neither a serialise nor an interpolate
// operation, unlike Vector3 and Quaternion.
TypeDescription* TypeDescriptionGetter<Color>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Color> builder(sDescription, kValueTypeFlags);
    static MemberDescription sR, sG, sB, sA;
    QV_META_MEMBER(builder, sR, Color, r);
    QV_META_MEMBER(builder, sG, Color, g);
    QV_META_MEMBER(builder, sB, Color, b);
    QV_META_MEMBER(builder, sA, Color, a);
    static OperationNode sToText, sFromText, sEquivalence;
    builder.InstallOperation(sToText, eMetaOpToString, &ToText<Color>);
    builder.InstallOperation(sFromText, eMetaOpFromString, &FromText<Color>);
    builder.InstallOperation(sEquivalence, eMetaOpEquivalence, &ExactlyEqual<Color>);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<Polar>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // No flags are passed, so Polar is not marked intrinsic although its operations also treat it
    // as packed floats.
    TypeDescriptionBuilder<Polar> builder(sDescription);
    static MemberDescription sR, sTheta, sPhi;
    QV_META_MEMBER(builder, sR, Polar, mR);
    QV_META_MEMBER(builder, sTheta, Polar, mTheta);
    QV_META_MEMBER(builder, sPhi, Polar, mPhi);
    static OperationNode sToText, sFromText, sEquivalence;
    builder.InstallOperation(sToText, eMetaOpToString, &ToText<Polar>);
    builder.InstallOperation(sFromText, eMetaOpFromString, &FromText<Polar>);
    builder.InstallOperation(sEquivalence, eMetaOpEquivalence, &PolarEquivalence);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<Transform>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Transform> builder(sDescription);
    static MemberDescription sRot, sTrans;
    QV_META_MEMBER(builder, sRot, Transform, mRot);
    QV_META_MEMBER(builder, sTrans, Transform, mTrans);
    static OperationNode sInterpolate;
    // Transform installs interpolation alone; it gets no equivalence or text operation of its own
    // here.
    builder.InstallOperation(sInterpolate, eMetaOpInterpolate, &InterpolateTransform);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<BoundingBox>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<BoundingBox> builder(sDescription, kTypeNoSizeBlock); // written without a size block
    static MemberDescription sMin, sMax;
    QV_META_MEMBER(builder, sMin, BoundingBox, mMin);
    QV_META_MEMBER(builder, sMax, BoundingBox, mMax);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<Rect>::Get() {
    static TypeDescription sDescription;
    // No initialised test stands here, so the helper runs on every call and has to cope with a
    // description that is already filled.
    return DescribeRectEdges<Rect>(sDescription);
}

TypeDescription* TypeDescriptionGetter<StringFilter>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<StringFilter> builder(sDescription);
    static MemberDescription sStrings;
    QV_META_MEMBER(builder, sStrings, StringFilter, mFilterStrings);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<Flags>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // Leaves out kTypeIntrinsic, which the float types above carry.
    TypeDescriptionBuilder<Flags> builder(sDescription, kTypeNoSizeBlock);
    static MemberDescription sFlags;
    QV_META_MEMBER(builder, sFlags, Flags, mFlags);
    static OperationNode sConvertFrom, sReserved4;
    // Lets a plain int be turned into Flags; a source of any other type is answered with
    // eOpFailed.
    builder.InstallOperation(sConvertFrom, eMetaOpConvertFrom, &FlagsConvertFrom);
    builder.InstallOperation(sReserved4, eMetaOpReserved4, &MetaOperation_AnswerDone);
    return builder.Get();
}
