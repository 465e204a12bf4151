// The hand-written operations of the scalar types and String: bytes, text forms, comparison,
// arithmetic, interpolation, conversion and checksums.
#include "MetaStreamTestUtil.h"

#include "core/CRC32.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/Vector3.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/TypeDescriptionBuilder.h"

#include <cfloat>
#include <cmath>
#include <string>

namespace {

// A stand-in with the name of the engine's flag word: conversion recognises it by name.
struct FlagWord {
    int mFlags = 0;
};

} // namespace

// The unnamed namespace closes before this line and reopens after Get, because the getter
// specialisation has to be defined in a namespace that encloses the primary template.
QV_TYPE_NAME(FlagWord, "Flags");
QV_DECLARE_TYPE_DESCRIPTION(FlagWord);
TypeDescription* TypeDescriptionGetter<FlagWord>::Get() {
    // One description serves the whole program. The first call builds it, and later calls leave at
    // the check below instead of running the builder over it again.
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<FlagWord> builder(sDescription, kTypeNoSizeBlock);
    return builder.Get();
}

namespace {

class IntrinsicOperationsTest : public MetaStreamFixture {};

// Takes the value by copy so that tests can pass literals, which have no address to hand over. The
// answer 1 is checked here, so a type without a text form fails in the helper too.
template <class T>
String ToText(T value) {
    String text;
    EXPECT_EQ(PerformMetaOperation(&value, GetTypeDescription<T>(), nullptr, eMetaOpToString, &text), 1);
    return text;
}

// The start argument is what the object holds before parsing. Passing something other than the
// expected result tells a handler that writes from one that leaves the object alone.
template <class T>
T FromText(const char* text, T start = T()) {
    String source(text);
    T value = start;
    EXPECT_EQ(PerformMetaOperation(&value, GetTypeDescription<T>(), nullptr, eMetaOpFromString, &source), 1);
    return value;
}

// Both operands are parameters of this function, and mpOther points at one of them, so callers may
// use only the flags of the returned data.
template <class T>
MetaComparisonData Compare(T a, T b) {
    MetaComparisonData data;
    data.mpOther = &b;
    EXPECT_EQ(PerformMetaOperation(&a, GetTypeDescription<T>(), nullptr, eMetaOpComparison, &data), 1);
    return data;
}

// The result goes to a third object and neither operand is the target. Its start value shows
// through when the handler writes nothing.
template <class T>
T Arithmetic(T a, T b, int32_t operation, T start = T()) {
    T result = start;
    MetaArithmeticData data{operation, &b, &result};
    EXPECT_EQ(PerformMetaOperation(&a, GetTypeDescription<T>(), nullptr, eMetaOpArithmetic, &data), 1);
    return result;
}

// The first operand is both the starting point and the destination, so the blended value is read
// back from a.
template <class T>
T Interpolate(T a, T b, float fraction) {
    MetaInterpolateData data{fraction, &b};
    EXPECT_EQ(PerformMetaOperation(&a, GetTypeDescription<T>(), nullptr, eMetaOpInterpolate, &data), 1);
    return a;
}

template <class T>
bool Equivalent(T a, T b) {
    MetaEquivalenceData data;
    data.mpOther = &b;
    EXPECT_EQ(PerformMetaOperation(&a, GetTypeDescription<T>(), nullptr, eMetaOpEquivalence, &data), 1);
    return data.mbEqual;
}

TEST_F(IntrinsicOperationsTest, BoolIsOneByteAndReadsTheTextsOfTrue) {
    bool value = true;
    std::vector<uint8_t> bytes = WriteObject(kMetaMagicSymbolPlain, value);
    // The expected stream is nine bytes: the magic, a count of zero version records, and one
    // character for the value. The count stays zero because a bool adds no record of its own.
    EXPECT_EQ(bytes, ByteBuilder().U32(kMetaMagicSymbolPlain).U32(0).U8(0x31).mBytes);
    value = false;
    EXPECT_EQ(WriteObject(kMetaMagicSymbolPlain, value).back(), 0x30);
    EXPECT_EQ(ToText(true), "True");
    EXPECT_EQ(ToText(false), "False");
    for (const char* text : {"true", "1", "True", "TRUE", "t", "T"})
        EXPECT_TRUE(FromText<bool>(text)) << text;
    // Each parse starts from true, so a false result proves that unknown text is written as false
    // and not ignored. The match is exact: mixed case such as "tRUE" and a trailing blank both
    // miss.
    for (const char* text : {"yes", "False", "", "tRUE", "true ", "2"})
        EXPECT_FALSE(FromText<bool>(text, true)) << text;
}

TEST_F(IntrinsicOperationsTest, ScalarsSerialiseInMemoryOrder) {
    uint16_t u16 = 0xBEEF;
    double d = 1.5;
    unsigned long long ull = 0x0102030405060708ULL;
    EXPECT_EQ(WriteObject(kMetaMagicSymbolPlain, u16).size(), 8u + 2u);
    std::vector<uint8_t> bytes = WriteObject(kMetaMagicSymbolPlain, ull);
    // The first eight bytes are the magic and the version count, so the comparison starts at the
    // value itself.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.end()), ByteBuilder().U64(ull).mBytes);
    bytes = WriteObject(kMetaMagicSymbolPlain, d);
    BytesReader reader(bytes);
    double read = 0;
    ReadObject(reader.mStream, read);
    EXPECT_EQ(read, 1.5);
}

TEST_F(IntrinsicOperationsTest, LongTypesHaveTextFormsButNoSerialiser) {
    EXPECT_EQ(GetTypeDescription<long>()->GetOperation(eMetaOpSerialize), nullptr);
    EXPECT_EQ(GetTypeDescription<unsigned long>()->GetOperation(eMetaOpSerialize), nullptr);
    // A size of 8 fits platforms where long is 64 bits wide, such as 64-bit Linux.
    EXPECT_EQ(GetTypeDescription<long>()->mSize, 8);
    EXPECT_EQ(GetTypeDescription<unsigned long>()->GetTypeName(), "unsignedlong");
    EXPECT_EQ(ToText(-5L), "-5");
    // The value is printed through the signed form: all 64 bits set reads as -1.
    EXPECT_EQ(ToText(0xFFFFFFFFFFFFFFFFUL), "-1");
    // 4000000000 is above the largest 32-bit signed value, 2147483647, so a parser limited to int
    // could not return it.
    EXPECT_EQ(FromText<unsigned long>("4000000000"), 4000000000UL);
}

TEST_F(IntrinsicOperationsTest, TextFormsTable) {
    EXPECT_EQ(ToText(-42), "-42");
    EXPECT_EQ(ToText(1.5f), "1.500000");
    EXPECT_EQ(ToText(uint8_t(200)), "200");
    EXPECT_EQ(ToText(uint16_t(65535)), "65535");
    EXPECT_EQ(ToText(18446744073709551615ULL), "18446744073709551615");
    EXPECT_EQ(ToText(-9000000000LL), "-9000000000");
    EXPECT_EQ(ToText(String("as is")), "as is");
    // The widest "%f" fits whole.
    String widest = ToText(-FLT_MAX);
    // The length is one sign, 39 digits, the point and six decimals: 1 + 39 + 1 + 6 = 47. A
    // shorter text would mean that a buffer had cut it.
    EXPECT_EQ(widest.size(), 47u);
    EXPECT_EQ(std::string(widest.c_str()).substr(0, 5), "-3402");

    // Parsing skips the leading blank and stops at the first character that is no digit. Text with
    // no number at all gives 0, still with answer 1.
    EXPECT_EQ(FromText<int>(" 12abc"), 12);
    EXPECT_EQ(FromText<int>("nonsense"), 0);
    EXPECT_EQ(FromText<float>("2.25"), 2.25f);
    // 1e300 is far above the largest float, about 3.4e38, so narrowing it gives infinity.
    EXPECT_TRUE(std::isinf(FromText<float>("1e300")));
    EXPECT_EQ(FromText<unsigned long long>("18446744073709551615"), 18446744073709551615ULL);
    EXPECT_EQ(FromText<unsigned long long>("12345678901234"), 12345678901234ULL);
    EXPECT_EQ(FromText<String>("copied"), "copied");
}

TEST_F(IntrinsicOperationsTest, UnsignedIntTextRoundTripsThroughTheSignedForm) {
    String text = ToText(4294967295u);
    EXPECT_EQ(text, "-1");
    // The text -1 taken modulo 2^32 is 4294967295 again, so the signed spelling loses nothing. The
    // unsigned spelling is accepted as well.
    EXPECT_EQ(FromText<unsigned int>(text.c_str()), 4294967295u);
    EXPECT_EQ(FromText<unsigned int>("4294967295"), 4294967295u);
}

TEST_F(IntrinsicOperationsTest, FloatEquivalenceIsBitwiseButComparisonIsNumeric) {
    // The two zeros differ in the sign bit alone, 0x00000000 against 0x80000000. That is enough
    // for a bitwise test to separate them, while the numeric comparison below calls them equal.
    EXPECT_FALSE(Equivalent(0.0f, -0.0f));
    MetaComparisonData zero = Compare(0.0f, -0.0f);
    EXPECT_TRUE(zero.mbEqual);
    EXPECT_FALSE(zero.mbLess || zero.mbGreater);
    // NaN is unordered, so all three flags stay false. Code that sorts by these flags cannot take
    // "not less and not greater" to mean equal.
    MetaComparisonData nan = Compare(NAN, 1.0f);
    EXPECT_FALSE(nan.mbEqual || nan.mbLess || nan.mbGreater);
    EXPECT_TRUE(Compare(1.0, 2.0).mbLess);
}

TEST_F(IntrinsicOperationsTest, ComparisonUsesEachTypesSignedness) {
    // Each pair here would come out the other way under the wrong signedness: as an unsigned byte,
    // char(-1) would be 255 and greater than 1, and uint8_t(255) read as signed would be -1.
    EXPECT_TRUE(Compare(char(-1), char(1)).mbLess);
    EXPECT_TRUE(Compare(uint8_t(255), uint8_t(1)).mbGreater);
    EXPECT_TRUE(Compare(short(-2), short(3)).mbLess);
    EXPECT_TRUE(Compare(uint16_t(65535), uint16_t(3)).mbGreater);
    EXPECT_TRUE(Compare(-5, 3).mbLess);
    EXPECT_TRUE(Compare(0xFFFFFFFFu, 3u).mbGreater);
    EXPECT_TRUE(Compare(7, 7).mbEqual);
}

TEST_F(IntrinsicOperationsTest, ArithmeticWrapsInTheTypesWidth) {
    EXPECT_EQ(Arithmetic(char(127), char(1), eArithmeticAdd), char(-128));
    EXPECT_EQ(Arithmetic(uint8_t(255), uint8_t(1), eArithmeticAdd), 0);
    // -32768 - 1 is -32769, which wraps in 16 bits to 32767.
    EXPECT_EQ(Arithmetic(short(-32768), short(1), eArithmeticSubtract), 32767);
    // Signed overflow is undefined in C++, so this wrap has to come from arithmetic that defines
    // it, such as adding as unsigned and converting back.
    EXPECT_EQ(Arithmetic(0x7FFFFFFF, 1, eArithmeticAdd), INT32_MIN);
    EXPECT_EQ(Arithmetic(0u, 1u, eArithmeticSubtract), 0xFFFFFFFFu);
    EXPECT_EQ(Arithmetic(1.5f, 0.25f, eArithmeticSubtract), 1.25f);
    EXPECT_EQ(Arithmetic(2.0, 0.5, eArithmeticAdd), 2.5);
    EXPECT_EQ(Arithmetic(5, 1, 7, 99), 99); // an unknown code writes nothing
}

TEST_F(IntrinsicOperationsTest, InterpolationTable) {
    // The scaled difference is cut toward zero before it is added: -10 * 0.55 = -5.5 becomes -5,
    // and 10 - 5 = 5. Cutting the sum 4.5 instead would give 4.
    EXPECT_EQ(Interpolate(10, 0, 0.55f), 5);
    EXPECT_EQ(Interpolate(0, 10, 0.55f), 5);
    // The true difference, 4294967295, does not fit an int. In 32 bits it wraps to -1, and
    // INT32_MIN - 1 wraps to INT32_MAX, the wanted end point.
    EXPECT_EQ(Interpolate(INT32_MIN, INT32_MAX, 1.0f), INT32_MAX);
    // Going down needs a signed difference even for an unsigned type: 10 + (-10 * 0.5) = 5.
    EXPECT_EQ(Interpolate(10UL, 0UL, 0.5f), 5UL);
    EXPECT_EQ(Interpolate(1.0f, 3.0f, 0.25f), 1.5f);
    // Strings and bools cannot blend, so they switch whole to the second value once the fraction
    // reaches 0.5.
    EXPECT_EQ(Interpolate(String("first"), String("second"), 0.49f), "first");
    EXPECT_EQ(Interpolate(String("first"), String("second"), 0.5f), "second");
    EXPECT_EQ(Interpolate(false, true, 0.49f), false);
    EXPECT_EQ(Interpolate(false, true, 0.5f), true);
    EXPECT_EQ(Interpolate(5, 0, 1e30f), INT32_MIN + 5); // a wild fraction saturates, then wraps
}

TEST_F(IntrinsicOperationsTest, GeometricInterpolation) {
    Vector3 a{0, 0, 0}, b{2, 4, -6};
    MetaInterpolateData data{0.5f, &b};
    // Called directly with no type and no member description, so the function has to work from the
    // object and the data alone.
    InterpolateVector3(&a, nullptr, nullptr, &data);
    EXPECT_EQ(a.x, 1.0f);
    EXPECT_EQ(a.y, 2.0f);
    EXPECT_EQ(a.z, -3.0f);

    Transform from, to;
    to.mTrans = Vector3{4, 0, 0};
    to.mRot = Quaternion{0, 1, 0, 0}; // half a turn about y
    MetaInterpolateData halfway{0.5f, &to};
    InterpolateTransform(&from, nullptr, nullptr, &halfway);
    EXPECT_NEAR(from.mTrans.x, 2.0f, 1e-6f);
    Quaternion expected;
    // The expected rotation comes from Slerp between the identity and the target, which ties the
    // transform's rotation to spherical blending. A component-wise average would give 0.5 for y
    // and w, not about 0.707.
    Quaternion::Slerp(expected, Quaternion(), to.mRot, 0.5f);
    EXPECT_NEAR(from.mRot.y, expected.y, 1e-6f);
    EXPECT_NEAR(from.mRot.w, expected.w, 1e-6f);
}

TEST_F(IntrinsicOperationsTest, ConversionTable) {
    unsigned int bits = 0xFFFFFFFFu;
    bool flag = true;
    float real = 2.5f;
    FlagWord flags{0x24};
    struct Case {
        const char* mWhat;
        TypeDescription* mTarget;
        const void* mSource;
        TypeDescription* mSourceType;
        int32_t mAnswer;
        // Refused rows expect 77, the value the target holds before the call, so a refusal must
        // also leave the target unwritten.
        uint32_t mResult;
    } cases[] = {
        {"uint to int", GetTypeDescription<int>(), &bits, GetTypeDescription<unsigned int>(), 1, 0xFFFFFFFFu},
        {"Flags to int", GetTypeDescription<int>(), &flags, GetTypeDescription<FlagWord>(), 1, 0x24},
        {"bool to int", GetTypeDescription<int>(), &flag, GetTypeDescription<bool>(), 1, 1},
        {"float to int", GetTypeDescription<int>(), &real, GetTypeDescription<float>(), 0, 77},
        {"int to uint", GetTypeDescription<unsigned int>(), &bits, GetTypeDescription<int>(), 1, 0xFFFFFFFFu},
        {"float to uint", GetTypeDescription<unsigned int>(), &real, GetTypeDescription<float>(), 0, 77},
    };
    for (const Case& c : cases) {
        // Set afresh for each row, so that a result left by an earlier conversion cannot pass for
        // a new one.
        uint32_t target = 77;
        MetaConvertFromData data{c.mSource, c.mSourceType};
        EXPECT_EQ(PerformMetaOperation(&target, c.mTarget, nullptr, eMetaOpConvertFrom, &data), c.mAnswer) << c.mWhat;
        EXPECT_EQ(target, c.mResult) << c.mWhat;
    }
    String text("keep");
    String source("other");
    MetaConvertFromData fromString{&source, GetTypeDescription<String>()};
    // String refuses conversion even from another String, and the old text survives.
    EXPECT_EQ(PerformMetaOperation(&text, GetTypeDescription<String>(), nullptr, eMetaOpConvertFrom, &fromString), 0);
    EXPECT_EQ(text, "keep");
}

TEST_F(IntrinsicOperationsTest, ChecksumsCoverTheValueBytesOnly) {
    // Thirty characters exceed the inline buffer of common string classes, while "inline" fits
    // one. Both must checksum the characters themselves and not the string object, whose bytes
    // would include a pointer. Length and terminator stay out of it.
    String longText(30, 'q');
    MetaStateChecksumData data;
    PerformMetaOperation(&longText, GetTypeDescription<String>(), nullptr, eMetaOpStateChecksum, &data);
    EXPECT_EQ(data.mCrc, CRC32(0, std::string(30, 'q').data(), 30));
    String shortText("inline");
    MetaStateChecksumData inlineData;
    PerformMetaOperation(&shortText, GetTypeDescription<String>(), nullptr, eMetaOpStateChecksum, &inlineData);
    EXPECT_EQ(inlineData.mCrc, CRC32(0, "inline", 6));
    double d = 0.75;
    MetaStateChecksumData doubleData;
    PerformMetaOperation(&d, GetTypeDescription<double>(), nullptr, eMetaOpStateChecksum, &doubleData);
    EXPECT_EQ(doubleData.mCrc, CRC32(0, &d, 8));
}

TEST_F(IntrinsicOperationsTest, StringEquivalenceComparesLengthAndBytes) {
    EXPECT_TRUE(Equivalent(String("abc"), String("abc")));
    EXPECT_FALSE(Equivalent(String("abc"), String("abcd")));
    // The texts differ only after an embedded zero byte. A C string comparison would stop there
    // and call them equal, so the explicit length of 3 matters on both sides.
    EXPECT_FALSE(Equivalent(String(std::string_view("a\0b", 3)), String(std::string_view("a\0c", 3))));
    EXPECT_TRUE(Equivalent(true, true));
    EXPECT_FALSE(Equivalent(1.0, 2.0));
}

TEST_F(IntrinsicOperationsTest, InstallingTwiceChangesNothing) {
    TypeDescription* intType = GetTypeDescription<int>();
    int count = 0;
    // Walks the list itself because a lookup by id could not show that the same operation had been
    // linked twice.
    for (OperationNode* node = intType->mpFirstOperation; node; node = node->mpNext)
        ++count;
    InstallIntrinsicOperations();
    int again = 0;
    for (OperationNode* node = intType->mpFirstOperation; node; node = node->mpNext)
        ++again;
    EXPECT_EQ(again, count);
    // Serialize, ToString, FromString, Reserved14, StateChecksum, Equivalence, Interpolate,
    // ConvertFrom, Comparison and Arithmetic.
    EXPECT_EQ(count, 10);
}

} // namespace
