/*
 * Exercises the constant animation track SingleValue<T>: evaluating it plainly and additively,
 * writing and reading it, and creating, copying and finding it through its type description. The
 * helpers form two paths. For streams, the value goes through its description's serialize
 * operation into a memory file, and the bytes are then either cut down to the body for comparison
 * or fed whole into another value's Serialize. For evaluation, one call to ComputeValue fills a
 * fresh record that the test inspects. The type descriptions live in a registry shared by the
 * tests, and the writing helper asks for registration itself before it uses them.
 */
#include "animation/AnimationWiring.h"
#include "common/TypeRegistrationForTests.h"
#include "animation/SingleValue.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/RegisterAllTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using SingleBytes = std::vector<uint8_t>;

// A plain stream that the single value wrote through its description.
template <class T>
SingleBytes WriteSingleStream(SingleValue<T>& value) {
    // Runs on each write, so it has to tolerate repeated calls. ReadSingle does not register
    // anything itself; in these tests its input comes from this function, which has therefore
    // already run.
    RegisterTypesForTests();
    FileMemory file;
    MetaStream stream;
    EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    EXPECT_TRUE(stream.SetWriteMagic(kMetaMagicSymbolPlain));
    EXPECT_EQ(PerformMetaOperation(&value, GetTypeDescription<SingleValue<T>>(), nullptr, eMetaOpSerialize, &stream),
              eOpDone);
    // The bytes are collected only after Close has reported 1, so the comparison sees the finished
    // stream and not a partly written one.
    EXPECT_EQ(stream.Close(), 1);
    SingleBytes bytes(size_t(file.GetSize()));
    // Writing has moved the file position, so it goes back to the start before the whole content
    // is read.
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

// The body: after the magic, the version count and 12 bytes per version entry.
SingleBytes SingleBodyOf(const SingleBytes& stream) {
    // The count sits in bytes 4 to 7, and memcpy reads it without alignment or aliasing trouble.
    // With one version entry the body starts at 8 + 12 * 1 = 20. The stream must hold at least the
    // full header, because nothing here checks its length.
    uint32_t versions = 0;
    memcpy(&versions, stream.data() + 4, 4);
    return SingleBytes(stream.begin() + 8 + 12 * versions, stream.end());
}

template <class T>
SingleBytes WriteSingleBody(SingleValue<T>& value) {
    return SingleBodyOf(WriteSingleStream(value));
}

// Reads a single value back from a whole stream's bytes through the animated-value Serialize.
template <class T>
bool ReadSingle(SingleBytes stream, SingleValue<T>& value) {
    // The stream parameter is taken by value, so its buffer outlives the file and reader that
    // point into it, and a caller can pass a temporary.
    FileInterface_MemBuffer file;
    file.Init(stream.data(), int32_t(stream.size()), 0, false);
    MetaStream reader;
    EXPECT_TRUE(reader.OpenFile(&file, MetaStream::eModeRead));
    AnimationLoadContext context;
    context.mpStream = &reader;
    // The result is returned and not expected here, because the truncated stream case needs to see
    // a false.
    return value.Serialize(&context);
}

// The contribution is handed over by address, as ComputeValue wants a pointer. The record is new
// on each call, so a test that needs leftover contents in it must call ComputeValue directly.
template <class T>
ComputedValue<T> EvaluateSingle(SingleValue<T>& value, float contribution, float time = 0.0f) {
    ComputedValue<T> result;
    value.ComputeValue(&result, nullptr, &contribution, time);
    return result;
}

// The angle is 2 * acos(|w|) in degrees: w = 0.9239 gives 45. The absolute value makes q and -q,
// which are the same rotation, agree. Capping at 1 keeps a slightly long quaternion from turning
// acos into NaN, but fmin also drops a NaN w, which then reads as 0 degrees.
float AngleDegrees(const Quaternion& q) { return 2.0f * std::acos(std::fmin(1.0f, std::fabs(q.w))) * 57.2957795f; }

} // namespace

// Plain values pass the contribution through unclamped; additive ones scale below 0.99999.
TEST(SingleValueTest, FloatContributionAndAdditiveScaling) {
    struct Case {
        bool mbAdditive;
        float mContribution;
        float mValue;
        float mAdditive;
        float mReported;
    };
    // Additive 0.4 gives 3.0 * 0.4 = 1.2. The row at exactly 0.99999 pins the limit as exclusive,
    // since the value is already whole there, and a contribution of 3.0 still gives 3.0, not 9.0.
    // Additive rows expect mValue and the reported contribution to be 0.
    const Case cases[] = {
        {false, 0.4f, 3.0f, 0.0f, 0.4f},    {false, 3.0f, 3.0f, 0.0f, 3.0f}, {true, 0.4f, 0.0f, 1.2f, 0.0f},
        {true, 0.99999f, 0.0f, 3.0f, 0.0f}, {true, 1.0f, 0.0f, 3.0f, 0.0f},  {true, 3.0f, 0.0f, 3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SingleValue<float> value(Symbol("x"), 3.0f);
        if (c.mbAdditive)
            value.mFlags |= kAnimValueAdditive;
        // The arbitrary time shows that the result does not depend on when the track is sampled.
        ComputedValue<float> result = EvaluateSingle(value, c.mContribution, 123.0f);
        EXPECT_FLOAT_EQ(result.mValue, c.mValue) << c.mbAdditive << " " << c.mContribution;
        EXPECT_FLOAT_EQ(result.mAdditiveValue, c.mAdditive) << c.mbAdditive << " " << c.mContribution;
        // Compared exactly, because the contribution is passed on or zeroed, never calculated.
        EXPECT_EQ(result.mContribution, c.mReported);
        EXPECT_EQ(result.mMixScale, 1.0f);
    }
}

// An additive Transform of 90° about z and (2, 0, 0) at 0.5: 45°, (1, 0, 0), both contributions 0.
TEST(SingleValueTest, AdditiveTransformScalesRotationAndTranslation) {
    SingleValue<Transform> value(Symbol("root"));
    Quaternion::SetEuler(value.mValue.mRot, 0.0f, 0.0f, 3.14159265f / 2.0f);
    value.mValue.mTrans = {2.0f, 0.0f, 0.0f};
    value.mFlags |= kAnimValueAdditive;
    ComputedValue<Transform> result;
    // Both fields start at 9 so that the zeros expected below prove ComputeValue writes them; a
    // default record could hide a field left untouched.
    result.mContribution = result.mRotationContribution = 9.0f;
    const float half = 0.5f;
    value.ComputeValue(&result, nullptr, &half, 0.0f);
    EXPECT_NEAR(AngleDegrees(result.mAdditiveValue.mRot), 45.0f, 1e-3f);
    // AngleDegrees ignores axis and sign, so this checks them: a turn of 45° about +z has z =
    // sin(22.5°), about 0.3827.
    EXPECT_NEAR(result.mAdditiveValue.mRot.z, std::sin(3.14159265f / 8.0f), 1e-5f);
    EXPECT_NEAR(result.mAdditiveValue.mTrans.x, 1.0f, 1e-6f);
    EXPECT_EQ(result.mContribution, 0.0f);
    EXPECT_EQ(result.mRotationContribution, 0.0f);

    // The same record is reused without the additive flag, so the plain path has to overwrite the
    // zeros left in both contributions with 0.7.
    value.mFlags &= ~kAnimValueAdditive;
    const float seven = 0.7f;
    value.ComputeValue(&result, nullptr, &seven, 0.0f);
    EXPECT_EQ(result.mValue, value.mValue);
    EXPECT_EQ(result.mContribution, 0.7f);
    EXPECT_EQ(result.mRotationContribution, 0.7f);
}

// New values hold the start values; every single value is constant, never empty, with no time range.
TEST(SingleValueTest, StartValuesAndInterfaceAnswers) {
    SingleValue<Transform> transform;
    EXPECT_EQ(EvaluateSingle(transform, 1.0f).mValue, Transform());
    EXPECT_EQ(SingleValue<float>().mValue, 0.0f);
    EXPECT_EQ(SingleValue<bool>().mValue, false);
    EXPECT_EQ(SingleValue<int>().mValue, 0);
    // Polar and Color do not start as all zeros: the first Polar field and the last Color field
    // are 1.
    EXPECT_EQ(SingleValue<Polar>().mValue, (Polar{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(SingleValue<Color>().mValue, (Color{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(SingleValue<Quaternion>().mValue, Quaternion());
    EXPECT_TRUE(transform.IsConstant());
    EXPECT_FALSE(transform.IsEmpty());
    // The minimum lies above the maximum on purpose of having no range: folding it into a real
    // range such as 2 to 5 with min and max leaves 2 to 5.
    EXPECT_EQ(transform.GetMinTime(), 10000.0f);
    EXPECT_EQ(transform.GetMaxTime(), 0.0f);
    EXPECT_EQ(transform.mName, Symbol());
    EXPECT_EQ(transform.mFlags, 0);
    // This is the description of the held type, not of the SingleValue around it.
    EXPECT_EQ(transform.GetValueDescription(), GetTypeDescription<Transform>());
}

// Discrete and unscaled types keep their value whatever the additive contribution.
TEST(SingleValueTest, UnscaledTypesStayWholeWhenAdditive) {
    SingleValue<int> number(Symbol("n"), 40);
    SingleValue<bool> flag(Symbol("b"), true);
    SingleValue<Color> tint(Symbol("c"), Color{0.5f, 0.5f, 0.5f, 1.0f});
    SingleValue<Vector3> offset(Symbol("v"), Vector3{2.0f, 4.0f, 6.0f});
    // The list type is spelled out because the four pointers have different types, from which the
    // loop could not deduce a common one.
    for (AnimationValueInterfaceBase* value :
         std::initializer_list<AnimationValueInterfaceBase*>{&number, &flag, &tint, &offset})
        value->mFlags |= kAnimValueAdditive;
    EXPECT_EQ(EvaluateSingle(number, 0.5f).mAdditiveValue, 40);
    EXPECT_EQ(EvaluateSingle(flag, 0.5f).mAdditiveValue, true);
    EXPECT_EQ(EvaluateSingle(tint, 0.5f).mAdditiveValue, (Color{0.5f, 0.5f, 0.5f, 1.0f}));
    // Vector3 is the contrast to the three above: it does scale, so (2, 4, 6) at 0.5 becomes (1,
    // 2, 3), while Color stays whole although its fields are floats.
    EXPECT_EQ(EvaluateSingle(offset, 0.5f).mAdditiveValue, (Vector3{1.0f, 2.0f, 3.0f}));
}

// NaN and infinite contributions, times and values give a record, never a fault.
TEST(SingleValueTest, NonFiniteInputsStaySafe) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    SingleValue<Quaternion> rotation(Symbol("q"), Quaternion{kNaN, 0.0f, 0.0f, 1.0f});
    rotation.mFlags |= kAnimValueAdditive;
    for (float c : {kNaN, kInf, -kInf, 0.0f}) {
        ComputedValue<Quaternion> result = EvaluateSingle(rotation, c, kNaN);
        // Only the contribution is compared. The rotation holds a NaN, which is unequal even to
        // itself, so an equality check on it could not pass.
        EXPECT_EQ(result.mContribution, 0.0f);
    }
    SingleValue<float> number(Symbol("f"), kInf);
    // Without the additive flag the value is not multiplied by the NaN contribution, so infinity
    // comes out unchanged and compares equal.
    EXPECT_EQ(EvaluateSingle(number, kNaN, kInf).mValue, kInf);
}

// The stream form is the value alone in its type's form; it reads back through Serialize.
TEST(SingleValueTest, StreamFormIsTheValueAlone) {
    SingleValue<float> number(Symbol("ignored"), 1.5f);
    // The name and the flags are set to something other than their defaults, so the four-byte body
    // shows that neither is written, and the flags of the value read back remain 0.
    number.mFlags = 0x5000000;
    SingleBytes body = WriteSingleBody(number);
    // 1.5f is 0x3FC00000, stored with the lowest byte first.
    EXPECT_EQ(body, (SingleBytes{0x00, 0x00, 0xC0, 0x3F}));
    SingleValue<float> readNumber;
    ASSERT_TRUE(ReadSingle(WriteSingleStream(number), readNumber));
    EXPECT_EQ(readNumber.mValue, 1.5f);
    EXPECT_EQ(readNumber.mFlags, 0);

    SingleValue<bool> flag(Symbol("b"), true);
    // A bool is written as the character '1', not as a byte of value 1.
    EXPECT_EQ(WriteSingleBody(flag), (SingleBytes{'1'}));

    SingleValue<Transform> transform(Symbol("t"), Transform{{0.0f, 0.6f, 0.0f, 0.8f}, {1.0f, 2.0f, 3.0f}});
    SingleValue<Transform> readTransform;
    ASSERT_TRUE(ReadSingle(WriteSingleStream(transform), readTransform));
    EXPECT_EQ(readTransform.mValue, transform.mValue);

    SingleValue<Polar> polar(Symbol("p"), Polar{2.0f, 0.5f, -0.5f});
    SingleValue<Polar> readPolar;
    ASSERT_TRUE(ReadSingle(WriteSingleStream(polar), readPolar));
    EXPECT_EQ(readPolar.mValue, polar.mValue);

    SingleValue<float> shortRead;
    SingleBytes truncated = WriteSingleStream(number);
    // Dropping two bytes leaves the header whole and the float half present, so the stream still
    // opens and it is Serialize that has to report the failure.
    truncated.resize(truncated.size() - 2);
    EXPECT_FALSE(ReadSingle(truncated, shortRead));
}

// Descriptions by canonical name: the base member, New and CopyConstruct.
TEST(SingleValueTest, DescriptionsMakeAndCopyValues) {
    struct Case {
        TypeDescription* mpDescription;
        const char* mpName;
    };
    const Case cases[] = {
        {GetTypeDescription<SingleValue<float>>(), "SingleValue<float>"},
        {GetTypeDescription<SingleValue<bool>>(), "SingleValue<bool>"},
        {GetTypeDescription<SingleValue<int>>(), "SingleValue<int>"},
        {GetTypeDescription<SingleValue<Vector3>>(), "SingleValue<Vector3>"},
        {GetTypeDescription<SingleValue<Quaternion>>(), "SingleValue<Quaternion>"},
        {GetTypeDescription<SingleValue<Transform>>(), "SingleValue<Transform>"},
        {GetTypeDescription<SingleValue<Color>>(), "SingleValue<Color>"},
        {GetTypeDescription<SingleValue<Polar>>(), "SingleValue<Polar>"},
    };
    for (const Case& c : cases) {
        // An ASSERT, since the following lines dereference the pointer.
        ASSERT_NE(c.mpDescription, nullptr);
        EXPECT_STREQ(c.mpDescription->mpName, c.mpName);
        EXPECT_EQ(c.mpDescription->mNameSymbol, Symbol(c.mpName));
        ASSERT_NE(c.mpDescription->GetMemberDescription("Baseclass_AnimationValueInterfaceBase"), nullptr);
        EXPECT_NE(c.mpDescription->GetOperation(eMetaOpSerialize), nullptr);
        void* made = c.mpDescription->New();
        ASSERT_NE(made, nullptr);
        // New returns a void pointer, so this cast is valid only while the interface base sits at
        // the very start of each SingleValue.
        auto* value = static_cast<AnimationValueInterfaceBase*>(made);
        EXPECT_TRUE(value->IsConstant());
        // The object leads back to the description that made it, which ties each table row to the
        // right type.
        EXPECT_EQ(value->GetTypeDescription(), c.mpDescription);
        c.mpDescription->Delete(made);
    }

    SingleValue<Vector3> source(Symbol("offset"), Vector3{1.0f, 2.0f, 3.0f});
    source.SetValueKind(eValueKindProperty);
    // Raw storage with the type's size and alignment, because CopyConstruct builds the object in
    // place and expects no live object there.
    alignas(SingleValue<Vector3>) unsigned char memory[sizeof(SingleValue<Vector3>)];
    GetTypeDescription<SingleValue<Vector3>>()->CopyConstruct(memory, &source);
    auto* copy = reinterpret_cast<SingleValue<Vector3>*>(memory);
    EXPECT_EQ(copy->mName, source.mName);
    EXPECT_EQ(copy->mFlags, source.mFlags);
    EXPECT_EQ(copy->mValue, source.mValue);
    // Destroy is used and not Delete, because the storage is on the stack and must not be freed.
    GetTypeDescription<SingleValue<Vector3>>()->Destroy(copy);
}

// Start-up registration through the animation folder's services: the compressed and constant tracks
// of the eight value types are found by canonical name, each once, and the value types have their
// computed-value operation.
TEST(SingleValueTest, StartUpRegistersBothFamiliesOfEveryValueType) {
    InstallAnimationFolder();
    RegisterTypesForTests();
    for (const char* type : {"bool", "Color", "float", "int", "Quaternion", "Transform", "Vector3", "Polar"}) {
        for (const char* family : {"CompressedKeys", "SingleValue"}) {
            // Builds names such as "CompressedKeys<bool>", without spaces, since the lookup goes
            // by the symbol of the exact text.
            const std::string name = std::string(family) + "<" + type + ">";
            TypeDescription* found = FindTypeDescription(Symbol(name.c_str()));
            ASSERT_NE(found, nullptr) << name;
            EXPECT_EQ(found->GetTypeName(), name.c_str());
            int32_t copies = 0;
            // A lookup returns a single description and would not reveal a second one of the same
            // name, so the whole linked list is walked and the matches are counted.
            for (TypeDescription* d = TypeRegistry::GetFirst(); d; d = d->mpNext)
                copies += d->mNameSymbol == found->mNameSymbol ? 1 : 0;
            EXPECT_EQ(copies, 1) << name;
        }
        EXPECT_NE(FindTypeDescription(Symbol(type))->GetOperation(eMetaOpCreateComputedValue), nullptr) << type;
    }
}
