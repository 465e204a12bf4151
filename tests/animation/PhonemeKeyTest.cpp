// Phoneme keys and their four track forms: the step rules of keyed and compressed-keys tracks, the
// constant, the bit-packed stream (block headers, dequantisation, seeking back, rejected streams),
// the text form and the equivalence.
#include "animation/AnimationWiring.h"
#include "common/TypeRegistrationForTests.h"
#include "animation/CompressedKeys.h"
#include "animation/CompressedPhonemeKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/PlainStreamWriter.h"
#include "animation/SingleValue.h"
#include "CodedByteCount.h"
#include "PhonemeStreamEncoder.h"
#include "TimeStreamEncoder.h"
#include "core/EngineHeap.h"
#include "core/FileInterface_MemBuffer.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace phoneme_key_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The defaults stand for no fades and a full target, which is also what a text holding just a name
// parses to.
PhonemeKey Key(const char* phoneme, float in = 0.0f, float hold = 0.0f, float out = 0.0f, float target = 1.0f) {
    return PhonemeKey(Symbol(phoneme), in, hold, out, target);
}

// Runs one track on its own and returns the output it is meant to fill: the additive value when
// the track's additive flag is set, the plain value otherwise. The contribution the track reports
// goes to `written` if the caller asks for it.
PhonemeKey Evaluate(AnimationValueInterfaceBase& value, float time, float* written = nullptr,
                    float contribution = 1.0f) {
    ComputedValue<PhonemeKey> result;
    // Both outputs start as a recognisable key, so a track that writes nothing, or fills the other
    // output, fails the caller's comparison instead of passing on a default.
    result.mValue = Key("untouched");
    result.mAdditiveValue = Key("untouched");
    value.ComputeValue(&result, nullptr, &contribution, time);
    if (written)
        *written = result.mContribution;
    return value.mFlags & kAnimValueAdditive ? result.mAdditiveValue : result.mValue;
}

// With the default tolerance of 0 the four numbers must match exactly. Pass a tolerance for values
// that went through quantisation; the phoneme is compared exactly in either case.
void ExpectKey(const PhonemeKey& key, const PhonemeKey& expected, float tolerance = 0.0f) {
    EXPECT_EQ(key.mPhoneme, expected.mPhoneme);
    EXPECT_NEAR(key.mFadeInTime, expected.mFadeInTime, tolerance);
    EXPECT_NEAR(key.mHoldTime, expected.mHoldTime, tolerance);
    EXPECT_NEAR(key.mFadeOutTime, expected.mFadeOutTime, tolerance);
    EXPECT_NEAR(key.mTargetContribution, expected.mTargetContribution, tolerance);
}

// The stored form of a bit-packed track: both streams behind their coded byte counts.
Bytes StoredForm(const EncodedKeyTrack& track) {
    // Values come before times, the same order in which SetStreams takes them.
    return WritePlainStream([&](MetaStream& stream) {
        Bytes body;
        EXPECT_TRUE(AppendCodedStream(body, track.mValues));
        EXPECT_TRUE(AppendCodedStream(body, track.mTimes));
        stream.WriteBytes(body.data(), uint32_t(body.size()));
    });
}

} // namespace

class PhonemeKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallAnimationFolder();
        RegisterTypesForTests();
    }
};

TEST_F(PhonemeKeyTest, TheDefaultKeyIsNeutralWithFullTarget) {
    ExpectKey(PhonemeKey(), Key("Neutral", 0, 0, 0, 1.0f));
    // Spot checks of the table that turns a stream's phoneme index into a name. Index 12 is also
    // the highest one the damaged-stream test sees accepted; 13 is refused there.
    EXPECT_EQ(GetStreamPhoneme(0), Symbol("AA"));
    EXPECT_EQ(GetStreamPhoneme(12), Symbol("Neutral"));
}

TEST_F(PhonemeKeyTest, KeyedTracksYieldTheEarlierKeyOrTheDefault) {
    struct Case {
        int32_t mFirstMode, mSecondMode;
        float mTime;
        const char* mExpected;
    };
    // Between the keys AA is held for knot then knot and for stepped then flat. A smooth, flat or
    // unknown first key, or a smooth second one, gives the default Neutral key instead. Before the
    // first key the first is used, and at time 1.0 exactly the second has already taken over.
    const Case cases[] = {
        {eTangentKnot, eTangentKnot, -1.0f, "AA"},        {eTangentKnot, eTangentKnot, 0.5f, "AA"},
        {eTangentKnot, eTangentKnot, 1.0f, "MM"},         {eTangentKnot, eTangentKnot, 3.0f, "MM"},
        {eTangentStepped, eTangentFlat, 0.5f, "AA"},      {eTangentSmooth, eTangentKnot, 0.5f, "Neutral"},
        {eTangentFlat, eTangentKnot, 0.5f, "Neutral"},    {eTangentKnot, eTangentSmooth, 0.5f, "Neutral"},
        {eTangentUnknown, eTangentKnot, 0.5f, "Neutral"},
    };
    for (const Case& c : cases) {
        KeyframedValue<PhonemeKey> track(Symbol("Phoneme"));
        KeyframedValueSample<PhonemeKey> a, b;
        a.mTime = 0.0f, a.mTangentMode = c.mFirstMode, a.mValue = Key("AA", 0.1f);
        b.mTime = 1.0f, b.mTangentMode = c.mSecondMode, b.mValue = Key("MM");
        track.mSamples.Add(a);
        track.mSamples.Add(b);
        // The samples are added straight to the array and not through AddKey, so the reciprocal of
        // the gap is filled in by hand: 1 / (1.0 - 0.0) = 1.
        track.mSamples[0].mRecipTimeToNextSample = 1.0f;
        EXPECT_EQ(Evaluate(track, c.mTime).mPhoneme, Symbol(c.mExpected))
            << c.mFirstMode << "/" << c.mSecondMode << " at " << c.mTime;
    }
}

TEST_F(PhonemeKeyTest, EmptySingleAndAdditiveTracks) {
    KeyframedValue<PhonemeKey> empty;
    float written = 1.0f;
    // An empty track still writes a value, the default key, but reports contribution 0, so
    // `written` must drop from its preset 1.
    ExpectKey(Evaluate(empty, 0.0f, &written), PhonemeKey());
    EXPECT_EQ(written, 0.0f);

    KeyframedValue<PhonemeKey> one;
    // With one key there is no interval to judge, so the key holds before, at and after its time.
    one.AddKey(2.0f, Key("EE", 0.1f));
    for (float t : {-5.0f, 2.0f, 9.0f})
        EXPECT_EQ(Evaluate(one, t).mPhoneme, Symbol("EE"));

    KeyframedValue<PhonemeKey> additive;
    additive.mFlags |= kAnimValueAdditive;
    additive.AddKey(0.0f, Key("FV", 0.1f, 0.2f, 0.3f, 0.4f));
    // ComputeValue is called directly here because Evaluate returns one output and this check
    // needs both: the additive value must be filled while the plain one keeps its earlier key. The
    // contribution stays 0 although 0.3 is passed in.
    ComputedValue<PhonemeKey> result;
    result.mValue = Key("kept");
    const float c = 0.3f;
    additive.ComputeValue(&result, nullptr, &c, 0.0f);
    EXPECT_EQ(result.mValue.mPhoneme, Symbol("kept"));
    ExpectKey(result.mAdditiveValue, Key("FV", 0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(result.mContribution, 0.0f);

    SingleValue<PhonemeKey> single(Symbol("Phoneme"), Key("SH", 0.05f));
    EXPECT_TRUE(single.IsConstant());
    // A constant track hands the caller's contribution through, so 0.6 goes in and 0.6 comes out,
    // whatever the time.
    ExpectKey(Evaluate(single, 4.0f, &written, 0.6f), Key("SH", 0.05f));
    EXPECT_FLOAT_EQ(written, 0.6f);
}

TEST_F(PhonemeKeyTest, CompressedKeysFollowTheirCodes) {
    TypeDescription* keyType = GetTypeDescription<PhonemeKey>();
    const PhonemeKey keys[3] = {Key("AA", 0.1f), Key("MM"), Key("EE")};
    // Builds the stored form by hand: a 16-bit key count, then each key followed by its float
    // time, then the tangent codes. Three keys at two bits each need 6 bits, so one byte holds
    // them all.
    auto bytesFor = [&](uint8_t codes) {
        return WritePlainStream([&](MetaStream& stream) {
            uint16_t count = 3;
            stream.WriteBytes(&count, 2);
            for (int32_t i = 0; i < 3; ++i) {
                PhonemeKey key = keys[i];
                EXPECT_NE(keyType->GetOperation(eMetaOpSerialize)(&key, keyType, nullptr, &stream), eOpFailed);
                const float time = float(i);
                stream.WriteBytes(&time, 4);
            }
            stream.WriteBytes(&codes, 1);
        });
    };
    struct Case {
        uint8_t mCodes;
        float mTime;
        const char* mExpected;
    };
    // Codes: 0 stepped, 1 knot, 2 smooth, 3 flat; key i at bits 2i.
    const Case cases[] = {{0x15, 0.5f, "AA"},      {0x15, 1.5f, "MM"},      {0x14, 0.5f, "AA"}, {0x16, 0.5f, "Neutral"},
                          {0x11, 0.5f, "Neutral"}, {0x17, 0.5f, "Neutral"}, {0x15, 7.0f, "EE"}};
    for (const Case& c : cases) {
        StreamReader reader(bytesFor(c.mCodes), 1024);
        CompressedKeys<PhonemeKey> track;
        ASSERT_TRUE(track.Serialize(&reader.mContext));
        // A key buffer of 1024 bytes is on offer, yet the track must report that it owns its
        // values.
        EXPECT_EQ(track.GetOwnership(), CompressedKeys<PhonemeKey>::kOwnsValues) << "keys live on the heap";
        EXPECT_EQ(Evaluate(track, c.mTime).mPhoneme, Symbol(c.mExpected)) << int(c.mCodes) << " at " << c.mTime;
    }
}

TEST_F(PhonemeKeyTest, TheTextFormParsesNamesAndUpToFourNumbers) {
    const std::string longName(300, 'Q');
    struct Case {
        std::string mText;
        bool mOk;
        PhonemeKey mExpected;
    };
    // Each parse starts from this key of nines. A failed parse must leave it alone, and a
    // successful one must reset the numbers the text omits: "SH 0.05" gives hold 0, fade out 0 and
    // target 1, not 9.
    const PhonemeKey unchanged = Key("was", 9, 9, 9, 9);
    // Numbers stop at the first token that is not one, so in the text with "x 3" the 3 is not
    // taken as the hold time. Blank text fails, signs and exponents are accepted, and a name of
    // 300 characters is cut to 255.
    const Case cases[] = {
        {"MM", true, Key("MM")},
        {"FV 0.1 0.2 0.1 0.8", true, Key("FV", 0.1f, 0.2f, 0.1f, 0.8f)},
        {"SH 0.05", true, Key("SH", 0.05f)},
        {"  EE\t0.5  x 3", true, Key("EE", 0.5f)},
        {"", false, unchanged},
        {" \t\n ", false, unchanged},
        {longName, true, Key(longName.substr(0, 255).c_str())},
        {"AA -1e-1 +2", true, Key("AA", -0.1f, 2.0f)},
    };
    for (const Case& c : cases) {
        PhonemeKey key = unchanged;
        EXPECT_EQ(key.FromString(c.mText.c_str()), c.mOk) << c.mText;
        ExpectKey(key, c.mExpected, 1e-7f);
    }
    // A name cut after 255 characters: the scan goes on with its rest.
    PhonemeKey cut;
    // No blank separates the name from the first number. The name takes the 255 Z's, and the scan
    // then reads 0.25 as the fade-in and 0.5 as the hold. The 300 Q's above leave more letters at
    // that point, so there the numbers keep their defaults.
    ASSERT_TRUE(cut.FromString((std::string(255, 'Z') + "0.25 0.5").c_str()));
    ExpectKey(cut, Key(std::string(255, 'Z').c_str(), 0.25f, 0.5f));
}

TEST_F(PhonemeKeyTest, EquivalenceComparesEveryFieldAndToStringFails) {
    TypeDescription* type = GetTypeDescription<PhonemeKey>();
    MetaOperation equal = type->GetOperation(eMetaOpEquivalence);
    ASSERT_NE(equal, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        PhonemeKey mA, mB;
        bool mEqual;
    };
    // Phoneme names compare without regard to case, so AA equals aa. The floats compare as floats:
    // a key holding NaN is not equal even to an identical one.
    const Case cases[] = {{Key("AA", 1, 2, 3, 0.5f), Key("AA", 1, 2, 3, 0.5f), true},
                          {Key("AA", 1, 2, 3, 0.5f), Key("AA", 1, 2, 3, 0.6f), false},
                          {Key("AA"), Key("aa"), true},
                          {Key("AA"), Key("MM"), false},
                          {Key("AA", nan), Key("AA", nan), false}};
    for (const Case& c : cases) {
        MetaEquivalenceData data;
        data.mpOther = &c.mB;
        PhonemeKey a = c.mA;
        EXPECT_EQ(equal(&a, type, nullptr, &data), eOpDone);
        EXPECT_EQ(data.mbEqual, c.mEqual);
    }
    String text("untouched");
    PhonemeKey key;
    // A key can be read from text but not turned into it: the operation exists and reports
    // failure.
    EXPECT_EQ(type->GetOperation(eMetaOpToString)(&key, type, nullptr, &text), eOpFailed);
}

TEST_F(PhonemeKeyTest, PackedKeysDecodeForwardAndRestartWhenTimeGoesBack) {
    const float times[4] = {0.0f, 0.27f, 0.77f, 1.02f};
    // Each entry is a phoneme index followed by fade-in, hold, fade-out and target. The indices
    // 12, 0, 5 and 1 name Neutral, AA, MM and EE.
    const PhonemeStreamKey keys[4] = {
        {12, 0, 0, 0, 1}, {0, 0.125f, 0.25f, 0.125f, 0.8f}, {5, 0.1f, 0.1f, 0.1f, 1}, {1, 0.2f, 0, 0.05f, 0.5f}};
    const EncodedKeyTrack encoded = EncodePhonemeKeys(times, keys, 4);
    StreamReader reader(StoredForm(encoded), 1024);
    CompressedPhonemeKeys track;
    ASSERT_TRUE(track.Serialize(&reader.mContext));
    ASSERT_EQ(track.GetNumKeys(), 4);
    const float tolerance = 1e-4f;
    // The order of these calls matters. Time 0.5 lies between 0.27 and 0.77 and gives key 1, and
    // 2.0 runs on to the last key. Time 0.8 then asks for key 2, which the decoder has already
    // passed, so it has to start over.
    ExpectKey(Evaluate(track, 0.5f), Key("AA", 0.125f, 0.25f, 0.125f, 0.8f), tolerance);
    ExpectKey(Evaluate(track, 2.0f), Key("EE", 0.2f, 0.0f, 0.05f, 0.5f), tolerance);
    // Decoded again from key 0.
    ExpectKey(Evaluate(track, 0.8f), Key("MM", 0.1f, 0.1f, 0.1f, 1.0f), tolerance);
    ExpectKey(Evaluate(track, -1.0f), Key("Neutral", 0, 0, 0, 1), tolerance);

    float keyTimes[4];
    int32_t modes[4];
    PhonemeKey values[4];
    // All keys are listed at once, whatever time was evaluated before. A packed track stores no
    // tangent modes and reports each key as flat.
    ASSERT_EQ(track.GetKeyData(keyTimes, modes, values), 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(keyTimes[i], times[i], 1e-4f);
        EXPECT_EQ(modes[i], eTangentFlat);
        EXPECT_EQ(values[i].mPhoneme, GetStreamPhoneme(int32_t(keys[i].mPhonemeIndex)));
    }

    // A copy reads the same bytes with its own decoding state.
    CompressedPhonemeKeys copy(track);
    ExpectKey(Evaluate(copy, 0.3f), Key("AA", 0.125f, 0.25f, 0.125f, 0.8f), tolerance);
}

TEST_F(PhonemeKeyTest, AtAKeysExactTimeThePackedTrackStillGivesThePreviousKey) {
    const float times[2] = {0.0f, 0.5f};
    const PhonemeStreamKey keys[2] = {{0, 0.1f, 0.1f, 0.1f, 1}, {5, 0.1f, 0.1f, 0.1f, 1}};
    const EncodedKeyTrack encoded = EncodePhonemeKeys(times, keys, 2);
    // The encoder may not store 0.5 exactly, so the time of key 1 is read back from the encoded
    // stream. Seeking to 0.25 lands between the two keys and leaves the end of that interval in
    // t1.
    CompressedTimeStream probe;
    probe.SetBytes(encoded.mTimes.data(), uint32_t(encoded.mTimes.size()));
    float t0 = 0.0f, t1 = 0.0f;
    probe.Seek(2, 0.25f, t0, t1);
    CompressedPhonemeKeys track;
    ASSERT_TRUE(track.SetStreams(encoded.mValues.data(), uint32_t(encoded.mValues.size()), encoded.mTimes.data(),
                                 uint32_t(encoded.mTimes.size())));
    EXPECT_EQ(Evaluate(track, 0.25f).mPhoneme, Symbol("AA"));
    EXPECT_EQ(Evaluate(track, t1).mPhoneme, Symbol("AA")) << "the interval that ends at the key";

    KeyframedValue<PhonemeKey> keyed;
    keyed.AddKey(0.0f, Key("AA"), eTangentStepped);
    keyed.AddKey(t1, Key("MM"), eTangentStepped);
    // A keyed track with the same two times switches to the later key at exactly t1, so the two
    // track forms differ at that one instant.
    EXPECT_EQ(Evaluate(keyed, t1).mPhoneme, Symbol("MM"));
}

TEST_F(PhonemeKeyTest, ZeroWidthFieldsGiveScaleZeroScaleAndFullTarget) {
    // Each key gets a block of its own whose component widths are all 0, so no bits are stored for
    // the numbers. Fade-in and fade-out then take the block's scale, hold is 0 and the target is
    // 1: block 1 has scale 0.5 + 1 = 1.5 and gives 1.5, 0, 1.5, 1.
    const uint32_t widthFields[4] = {3, 3, 3, 3};
    const uint32_t none[4] = {0, 0, 0, 0};
    PhonemeStreamWriter writer(3, widthFields, 1, 4);
    for (uint32_t i = 0; i < 3; ++i) {
        writer.Block(none, 1, 0.5f + float(i));
        writer.Key(i + 6, none);
    }
    const float times[3] = {0.0f, 1.0f, 2.0f};
    const Bytes values = writer.GetBytes();
    const Bytes timeBytes = EncodeKeyTimes(times, 3);
    CompressedPhonemeKeys track;
    ASSERT_TRUE(track.SetStreams(values.data(), uint32_t(values.size()), timeBytes.data(), uint32_t(timeBytes.size())));
    ExpectKey(Evaluate(track, 0.1f), Key("FV", 0.5f, 0.0f, 0.5f, 1.0f));
    ExpectKey(Evaluate(track, 1.1f), Key("TH", 1.5f, 0.0f, 1.5f, 1.0f));
    ExpectKey(Evaluate(track, 2.1f), Key("LL", 2.5f, 0.0f, 2.5f, 1.0f));
}

TEST_F(PhonemeKeyTest, DamagedPackedStreamsAreRejected) {
    const float times[2] = {0.0f, 1.0f};
    const Bytes timeBytes = EncodeKeyTimes(times, 2);
    // Six bits per width field are enough to write the bad width 33; the three bits used in the
    // zero-width test end at 7.
    const uint32_t widthFields[4] = {6, 6, 6, 6};
    const uint32_t w8[4] = {8, 8, 8, 8};
    const uint32_t fields[4] = {1, 2, 3, 4};
    struct Case {
        const char* mWhat;
        uint32_t mCount;
        uint32_t mIndex;
        uint32_t mWidth;
        bool mOk;
    };
    // Each bad case changes one thing from the sound one: a phoneme index one past the last, a
    // component width of 33 bits, or a count of 200 with just two keys written.
    const Case cases[] = {{"sound", 2, 12, 8, true},
                          {"index 13", 2, 13, 8, false},
                          {"width 33", 2, 1, 33, false},
                          {"more keys than bits", 200, 1, 8, false}};
    for (const Case& c : cases) {
        const uint32_t widths[4] = {c.mWidth, 8, 8, 8};
        PhonemeStreamWriter writer(c.mCount, widthFields, 8, 4);
        writer.Block(c.mWidth == 8 ? w8 : widths, 2, 1.0f);
        writer.Key(c.mIndex, fields);
        writer.Key(0, fields);
        const Bytes values = writer.GetBytes();
        // The times must match the claimed count, so that a refusal of the 200-key case comes from
        // the value stream and not from a disagreement between the two streams.
        const Bytes times2 = c.mCount == 2 ? timeBytes : EncodeFrameTimes(int32_t(c.mCount));
        EncodedKeyTrack track{values, times2};
        StreamReader reader(StoredForm(track), 1024);
        CompressedPhonemeKeys value;
        EXPECT_EQ(value.Serialize(&reader.mContext), c.mOk) << c.mWhat;
        if (!c.mOk) {
            float written = 1.0f;
            ExpectKey(Evaluate(value, 0.5f, &written), PhonemeKey());
            EXPECT_EQ(written, 0.0f) << "a rejected track is empty";
        }
    }
}

TEST_F(PhonemeKeyTest, WritingAPackedTrackEmitsTheEmptyForm) {
    const float times[1] = {0.0f};
    const PhonemeStreamKey keys[1] = {{5, 0.1f, 0.1f, 0.1f, 1}};
    const EncodedKeyTrack encoded = EncodePhonemeKeys(times, keys, 1);
    CompressedPhonemeKeys track;
    ASSERT_TRUE(track.SetStreams(encoded.mValues.data(), uint32_t(encoded.mValues.size()), encoded.mTimes.data(),
                                 uint32_t(encoded.mTimes.size())));
    // Writing needs no key buffer, so this context carries nothing but the stream.
    AnimationLoadContext writing;
    const Bytes bytes = WritePlainStream([&](MetaStream& stream) {
        writing.mpStream = &stream;
        EXPECT_TRUE(track.Serialize(&writing));
    });
    StreamReader reader(bytes, 1024);
    CompressedPhonemeKeys read;
    ASSERT_TRUE(read.Serialize(&reader.mContext));
    // What was written reads back without error but holds no keys. Saving a packed track therefore
    // loses its data, while the track in memory goes on giving MM.
    EXPECT_EQ(read.GetNumKeys(), 0);
    EXPECT_EQ(Evaluate(track, 0.0f).mPhoneme, Symbol("MM")) << "the live track is unchanged";
}

} // namespace phoneme_key_test
