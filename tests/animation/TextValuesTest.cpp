// Text and script-enumeration tracks (keyed, compressed, constant): the switch rules, the tangent
// resolution that differs between the two types, additive output, the compressed stream form with
// its heap-held texts, copies, and long texts.
#include "animation/AnimationWiring.h"
#include "common/TypeRegistrationForTests.h"
#include "animation/PlainStreamWriter.h"
#include "animation/TextValues.h"
#include "core/EngineHeap.h"
#include "core/FileInterface_MemBuffer.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace text_values_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Evaluates keyed, compressed and constant tracks of String and ScriptEnum and compares the
// results as plain text, so that one typed test can state the same expectation for both types.
// Small helpers build a value from text and take the text out of a computed value again.
// Compressed tracks are fed from hand-written bytes: WritePlainStream produces them, and a
// StreamReader hands them to Serialize through its load context. The fixture registers the types
// before a test body runs, which the tests that look up a type description rely on.
String Text(const std::string& text) { return String(text.c_str()); }
ScriptEnum Enum(const char* text) { return ScriptEnum{String(text)}; }
// The two overloads let Evaluate take the text from either type without branching on it.
const String& TextOf(const String& value) { return value; }
const String& TextOf(const ScriptEnum& value) { return value.mCurValue; }

template <class T>
T Make(const char* text) {
    // The branches return different types, so the choice has to be made at compile time; the
    // branch not taken is discarded for the given T.
    if constexpr (std::is_same_v<T, String>)
        return String(text);
    else
        return Enum(text);
}

template <class T>
std::string Evaluate(AnimationValueInterfaceBase& value, float time, float contribution = 1.0f,
                     float* written = nullptr) {
    ComputedValue<T> result;
    // No test passes a negative contribution, so a -1 that comes back would show that ComputeValue
    // left the field unwritten.
    result.mContribution = -1.0f;
    value.ComputeValue(&result, nullptr, &contribution, time);
    if (written)
        *written = result.mContribution;
    // An additive track puts its text in mAdditiveValue, so the flag decides which field is read.
    // The text is copied into a std::string because the result dies with this call.
    return TextOf(value.mFlags & kAnimValueAdditive ? result.mAdditiveValue : result.mValue).c_str();
}

} // namespace

class TextValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallAnimationFolder();
        RegisterTypesForTests();
    }
};

template <class T>
class TextTrackTest : public TextValuesTest {};
using TextTypes = ::testing::Types<String, ScriptEnum>;
TYPED_TEST_SUITE(TextTrackTest, TextTypes);

TYPED_TEST(TextTrackTest, KnotPairsSwitchAtTheMiddleAndSteppedKeysHold) {
    using T = TypeParam;
    struct Case {
        int32_t mFirstMode;
        float mTime;
        const char* mExpected;
    };
    // With a knot, smooth or flat first key the text switches halfway: 0.49 still gives the first
    // text, 0.5 the second. A stepped first key holds until the next key's time, so 0.99 gives the
    // first and 1.0 the second. Times outside the keys, -1 and 2, give the nearest key.
    const Case cases[] = {
        {eTangentKnot, -1.0f, "first"},    {eTangentKnot, 0.49f, "first"},   {eTangentKnot, 0.5f, "second"},
        {eTangentKnot, 2.0f, "second"},    {eTangentStepped, 0.5f, "first"}, {eTangentStepped, 0.99f, "first"},
        {eTangentStepped, 1.0f, "second"}, {eTangentSmooth, 0.49f, "first"}, {eTangentFlat, 0.75f, "second"},
    };
    for (const Case& c : cases) {
        KeyframedValue<T> track(Symbol("text"));
        track.AddKey(0.0f, Make<T>("first"), c.mFirstMode);
        track.AddKey(1.0f, Make<T>("second"), eTangentKnot);
        float written = 0.0f;
        EXPECT_EQ(Evaluate<T>(track, c.mTime, 0.7f, &written), c.mExpected) << c.mFirstMode << " at " << c.mTime;
        EXPECT_FLOAT_EQ(written, 0.7f);
    }
}

TYPED_TEST(TextTrackTest, EmptyTracksWriteTheEmptyTextAndAdditiveTracksWriteUnscaled) {
    using T = TypeParam;
    KeyframedValue<T> empty;
    float written = 1.0f;
    EXPECT_EQ(Evaluate<T>(empty, 0.3f, 1.0f, &written), "");
    // Zero rather than the -1 set in Evaluate shows that an empty track does write its
    // contribution.
    EXPECT_EQ(written, 0.0f);

    KeyframedValue<T> additive;
    additive.mFlags |= kAnimValueAdditive;
    additive.AddKey(0.0f, Make<T>("hello"));
    // A text cannot be scaled, so a contribution of 0.3 still yields the whole word, and the
    // contribution written is zero.
    EXPECT_EQ(Evaluate<T>(additive, 0.0f, 0.3f, &written), "hello");
    EXPECT_EQ(written, 0.0f);

    SingleValue<T> single(Symbol("single"), Make<T>("constant"));
    EXPECT_EQ(Evaluate<T>(single, 5.0f, 1.7f, &written), "constant");
    EXPECT_FLOAT_EQ(written, 1.7f) << "a constant writes any contribution, also above 1";
}

TEST_F(TextValuesTest, UnknownTangentsStepTextsButMakeEnumerationKnots) {
    KeyframedValue<String> text;
    KeyframedValue<ScriptEnum> choice;
    // The samples go straight into mSamples without AddKey, so no tangent mode is given;
    // OnKeysChanged below has to settle it.
    for (int32_t i = 0; i < 2; ++i) {
        KeyframedValueSample<String> a;
        a.mTime = float(i);
        a.mValue = Make<String>(i ? "b" : "a");
        text.mSamples.Add(a);
        KeyframedValueSample<ScriptEnum> b;
        b.mTime = float(i);
        b.mValue = Enum(i ? "b" : "a");
        choice.mSamples.Add(b);
    }
    text.OnKeysChanged();
    choice.OnKeysChanged();
    EXPECT_EQ(text.mSamples[0].mTangentMode, eTangentStepped);
    EXPECT_EQ(choice.mSamples[0].mTangentMode, eTangentKnot);
    // The same time shows the difference: at 0.5 a stepped key still holds "a", while a knot pair
    // has just switched to "b".
    EXPECT_EQ(Evaluate<String>(text, 0.5f), "a");
    EXPECT_EQ(Evaluate<String>(text, 1.0f), "b");
    EXPECT_EQ(Evaluate<ScriptEnum>(choice, 0.5f), "b");
}

TEST_F(TextValuesTest, CompressedTextsLiveOnTheHeapAndTimesAndCodesInTheKeyBuffer) {
    const char* const texts[5] = {"zero", "one", "", "three", "four"};
    const float times[5] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    // The stream holds a 2-byte key count, then for each key a 4-byte text length, the text
    // without a terminator and a 4-byte time. The tangent codes follow after the last key.
    const Bytes bytes = WritePlainStream([&](MetaStream& stream) {
        uint16_t count = 5;
        stream.WriteBytes(&count, 2);
        for (int32_t i = 0; i < 5; ++i) {
            const uint32_t length = uint32_t(strlen(texts[i]));
            stream.WriteBytes(&length, 4);
            stream.WriteBytes(texts[i], length);
            stream.WriteBytes(&times[i], 4);
        }
        // A code takes two bits, so five keys need 10 bits, which fill two bytes.
        const uint8_t codes[2] = {0x00, 0x00}; // all stepped
        stream.WriteBytes(codes, 2);
    });
    // Both objects are on the heap so that they can be destroyed before the copy is evaluated.
    auto reader = std::make_unique<StreamReader>(bytes);
    auto track = std::make_unique<CompressedKeys<String>>();
    ASSERT_TRUE(track->Serialize(&reader->mContext));
    EXPECT_EQ(reader->mContext.mUsed, 20 + 4) << "20 bytes of times and 2 of codes (taken as 4)";
    EXPECT_EQ(track->GetOwnership(), CompressedKeys<String>::kOwnsValues);
    // Half a second past its time a stepped key still holds. The last round asks for 4.5, beyond
    // the final key, and gets "four".
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(Evaluate<String>(*track, times[i] + 0.5f), texts[i]);

    // The copy owns its texts and its arrays: it outlives the source and the key buffer.
    CompressedKeys<String> copy(*track);
    track.reset();
    reader.reset();
    EXPECT_EQ(Evaluate<String>(copy, 3.9f), "three");

    // Writing emits the empty form and leaves the track alone.
    AnimationLoadContext writing;
    const Bytes written = WritePlainStream([&](MetaStream& stream) {
        // The stream is the one thing this context needs, as writing puts no keys in a key buffer.
        writing.mpStream = &stream;
        EXPECT_TRUE(copy.Serialize(&writing));
    });
    StreamReader back(written);
    CompressedKeys<String> reread;
    ASSERT_TRUE(reread.Serialize(&back.mContext));
    EXPECT_EQ(reread.GetNumKeys(), 0);
    EXPECT_EQ(copy.GetNumKeys(), 5);
}

TEST_F(TextValuesTest, CompressedEnumerationsReadThroughTheirOwnForm) {
    TypeDescription* enumType = GetTypeDescription<ScriptEnum>();
    const Bytes bytes = WritePlainStream([&](MetaStream& stream) {
        uint16_t count = 2;
        stream.WriteBytes(&count, 2);
        for (int32_t i = 0; i < 2; ++i) {
            ScriptEnum value = Enum(i ? "eOpen" : "eShut");
            // The enumeration is written by its registered serializer, not as a bare length and
            // text, so the bytes match what the track reads for this type.
            EXPECT_NE(SerializeThrough(enumType, &value, stream), eOpFailed);
            const float time = float(i);
            stream.WriteBytes(&time, 4);
        }
        // 0x5 is binary 0101: two 2-bit codes, both with the value 1.
        const uint8_t codes = 0x5; // knot, knot
        stream.WriteBytes(&codes, 1);
    });
    StreamReader reader(bytes);
    CompressedKeys<ScriptEnum> track;
    ASSERT_TRUE(track.Serialize(&reader.mContext));
    EXPECT_EQ(Evaluate<ScriptEnum>(track, 0.49f), "eShut");
    EXPECT_EQ(Evaluate<ScriptEnum>(track, 0.5f), "eOpen");
}

TEST_F(TextValuesTest, CutCompressedStreamsFailAndLeaveAnEmptyTrack) {
    const Bytes bytes = WritePlainStream([&](MetaStream& stream) {
        uint16_t count = 3;
        stream.WriteBytes(&count, 2);
        // The stream ends right after this length, so reading the first text must fail although
        // the count promised three keys.
        const uint32_t length = 1000; // far past the end
        stream.WriteBytes(&length, 4);
    });
    StreamReader reader(bytes);
    CompressedKeys<String> track;
    EXPECT_FALSE(track.Serialize(&reader.mContext));
    EXPECT_EQ(track.GetNumKeys(), 0);
}

TEST_F(TextValuesTest, KeyedTextsOfAnyLengthSurviveAWriteAndARead) {
    const std::string big(100 * 1024, 'x');
    KeyframedValue<String> track(Symbol("big"));
    // Stepped keys make the checks below exact: 0.5 must return all 102400 characters, and 1.5
    // lies past the last key.
    track.AddKey(0.0f, Text(big), eTangentStepped);
    track.AddKey(1.0f, Text("small"), eTangentStepped);
    TypeDescription* type = GetTypeDescription<KeyframedValue<String>>();
    const Bytes bytes =
        WritePlainStream([&](MetaStream& stream) { EXPECT_NE(SerializeThrough(type, &track, stream), eOpFailed); });
    StreamReader reader(bytes);
    auto read = std::make_unique<KeyframedValue<String>>();
    ASSERT_NE(SerializeThrough(type, read.get(), reader.mStream), eOpFailed);
    ASSERT_EQ(read->GetNumKeys(), 2);
    // A copy outlives its source.
    KeyframedValue<String> copy(*read);
    read.reset();
    EXPECT_EQ(Evaluate<String>(copy, 0.5f), big);
    EXPECT_EQ(Evaluate<String>(copy, 1.5f), "small");
    String values[2];
    // Null is passed for the outputs not wanted here; the array has room for exactly the two keys.
    ASSERT_EQ(copy.GetKeyData(nullptr, nullptr, values), 2);
    EXPECT_EQ(values[1], String("small"));
}

} // namespace text_values_test
