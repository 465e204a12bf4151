/*
 * Covers keyframed tracks from evaluation through key upkeep and copying to serialisation and type
 * descriptions. Evaluation tests place keys directly and compare what ComputeValue returns. The
 * serialisation tests write a track to memory, split the file into header and body, recombine them
 * with or without a version table and with or without size blocks, and read the result back. Types
 * must be registered before a stream or a lookup by name can use them, so the writing helpers and
 * the description test do that first.
 */
#include "animation/AnimatedValueRegistration.h"
#include "common/TypeRegistrationForTests.h"
#include "animation/Dequantize.h"
#include "animation/KeyframedValue.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using KvBytes = std::vector<uint8_t>;

// Takes the track by non-const reference and returns a fresh result, with the contribution passed
// on by address. The tests that check overwritten or untouched fields call ComputeValue themselves
// with a filled result.
template <class T>
ComputedValue<T> KvEval(KeyframedValue<T>& track, float time, float contribution = 1.0f) {
    ComputedValue<T> out;
    track.ComputeValue(&out, nullptr, &contribution, time);
    return out;
}

// Keys placed as given (no sorting, no tangent resolution), reciprocals derived.
template <class T>
void KvSetKeys(KeyframedValue<T>& track, std::initializer_list<KeyframedValueSample<T>> keys) {
    track.mSamples.ClearElements();
    for (const KeyframedValueSample<T>& key : keys)
        track.mSamples.Add(key);
    // The last key has no successor and takes 1. The others depend on the gap to the next key: 0.5
    // s gives 2, while a gap as small as 0.00005 s gives 0, which makes evaluation hold the
    // earlier key.
    const int32_t n = track.mSamples.GetSize();
    for (int32_t i = 0; i < n; ++i)
        track.mSamples[i].mRecipTimeToNextSample =
            i + 1 < n ? KeyGapReciprocal(track.mSamples[i + 1].mTime - track.mSamples[i].mTime) : 1.0f;
}

template <class T>
KeyframedValueSample<T> KvKey(float time, T value, int32_t mode) {
    // The interpolate flag and the reciprocal keep their defaults, true and 1. KvSetKeys replaces
    // the reciprocal; a test that needs the flag cleared does so on the stored sample.
    KeyframedValueSample<T> key;
    key.mTime = time;
    key.mValue = value;
    key.mTangentMode = mode;
    return key;
}

// ---- Evaluation ----

struct KvFloatCase {
    // Each case is a track of two keys: value 0 at time 0 and value 10 at mSecondTime. mTime is
    // the moment evaluated and may lie outside the keys, where the nearest end is held.
    const char* mpWhat;
    int32_t mFirstMode;
    int32_t mSecondMode;
    float mSecondTime;
    float mTime;
    float mExpected;
};

TEST(KeyframedValueTest, FloatTrackFollowsTheTangentModes) {
    // The eased case follows 3t^2 - 2t^3: at 0.25 that is 0.1875 - 0.03125 = 0.15625, times 10 is
    // 1.5625. In the stepped case the earlier key's mode decides for the segment. In the tiny-gap
    // case linear blending would give 6, but the zero reciprocal keeps the value at 0.
    const KvFloatCase cases[] = {
        {"knots", eTangentKnot, eTangentKnot, 1.0f, 0.25f, 2.5f},
        {"before the first key", eTangentKnot, eTangentKnot, 1.0f, -1.0f, 0.0f},
        {"after the last key", eTangentKnot, eTangentKnot, 1.0f, 2.0f, 10.0f},
        {"at the last key", eTangentKnot, eTangentKnot, 1.0f, 1.0f, 10.0f},
        {"stepped", eTangentStepped, eTangentKnot, 1.0f, 0.999f, 0.0f},
        {"flat middle", eTangentFlat, eTangentFlat, 1.0f, 0.5f, 5.0f},
        {"flat eased", eTangentFlat, eTangentFlat, 1.0f, 0.25f, 1.5625f},
        {"a 0.00005 gap holds the earlier key", eTangentKnot, eTangentKnot, 0.00005f, 0.00003f, 0.0f},
    };
    for (const KvFloatCase& c : cases) {
        KeyframedValue<float> track;
        KvSetKeys(track, {KvKey(0.0f, 0.0f, c.mFirstMode), KvKey(c.mSecondTime, 10.0f, c.mSecondMode)});
        // A contribution other than 1 shows that a plain track passes the weight through and
        // leaves the value unscaled.
        const ComputedValue<float> out = KvEval(track, c.mTime, 0.75f);
        EXPECT_FLOAT_EQ(out.mValue, c.mExpected) << c.mpWhat;
        EXPECT_EQ(out.mContribution, 0.75f) << c.mpWhat;
    }
}

TEST(KeyframedValueTest, FlatKeysHaveZeroSlopeAtBothEnds) {
    KeyframedValue<float> track;
    KvSetKeys(track, {KvKey(0.0f, 0.0f, eTangentFlat), KvKey(1.0f, 10.0f, eTangentFlat)});
    // Close to a flat key the curve has moved by about 0.00003, whereas a straight line would have
    // moved by 0.01 and failed the tolerance.
    EXPECT_NEAR(KvEval(track, 0.001f).mValue, 0.0f, 1e-3f);
    EXPECT_NEAR(KvEval(track, 0.999f).mValue, 10.0f, 1e-3f);
}

TEST(KeyframedValueTest, EmptyAndSingleKeyTracks) {
    KeyframedValue<float> empty;
    // The empty range is inverted, with the minimum above the maximum, so code that subtracts the
    // two must check IsEmpty first. IsConstant can't stand in for that check, as it is also true
    // for a single key.
    EXPECT_EQ(empty.GetMinTime(), 1000000.0f);
    EXPECT_EQ(empty.GetMaxTime(), 0.0f);
    EXPECT_TRUE(empty.IsConstant());
    EXPECT_TRUE(empty.IsEmpty());
    ComputedValue<float> out;
    // The sevens make sure that evaluation writes the zeros itself. They are set again before the
    // additive pass because the first call has already cleared them.
    out.mValue = 7.0f;
    out.mContribution = 7.0f;
    const float one = 1.0f;
    empty.ComputeValue(&out, nullptr, &one, 0.5f);
    EXPECT_EQ(out.mValue, 0.0f);
    EXPECT_EQ(out.mContribution, 0.0f);
    empty.mFlags |= kAnimValueAdditive;
    out.mAdditiveValue = 7.0f;
    out.mContribution = 7.0f;
    empty.ComputeValue(&out, nullptr, &one, 0.5f);
    EXPECT_EQ(out.mAdditiveValue, 0.0f);
    EXPECT_EQ(out.mContribution, 0.0f);

    KeyframedValue<float> single;
    KvSetKeys(single, {KvKey(2.0f, 3.0f, eTangentKnot)});
    EXPECT_TRUE(single.IsConstant());
    EXPECT_FALSE(single.IsEmpty());
    for (float time : {-5.0f, 2.0f, 9.0f})
        EXPECT_EQ(KvEval(single, time).mValue, 3.0f) << time;
}

TEST(KeyframedValueTest, BoolTrackSwitchesHalfwayUntilKeysAreResolvedStepped) {
    KeyframedValue<bool> track;
    KvSetKeys(track, {KvKey(0.0f, false, eTangentKnot), KvKey(1.0f, true, eTangentKnot)});
    // With knot keys the blend has to be turned back into a bool, and the switch falls at exactly
    // half: 0.49 is still false and 0.5 is true.
    EXPECT_FALSE(KvEval(track, 0.49f).mValue);
    EXPECT_TRUE(KvEval(track, 0.5f).mValue);
    // For bool tracks OnKeysChanged turns even an explicit knot mode into stepped. From then on
    // the first value holds until the second key's own time, so the same track answers differently
    // at 0.5 before and after the call.
    track.OnKeysChanged();
    for (const KeyframedValueSample<bool>& key : track.mSamples)
        EXPECT_EQ(key.mTangentMode, eTangentStepped);
    for (float time : {0.0f, 0.5f, 0.99f})
        EXPECT_FALSE(KvEval(track, time).mValue) << time;
    EXPECT_TRUE(KvEval(track, 1.0f).mValue);
}

TEST(KeyframedValueTest, AdditiveTrackScalesByContributionBelowFull) {
    KeyframedValue<float> track;
    track.mFlags |= kAnimValueAdditive;
    KvSetKeys(track, {KvKey(0.0f, 4.0f, eTangentKnot)});
    // Scaling applies below 0.99999 only. Weights above 1 don't amplify: 1.5 still yields 4, not
    // 6.
    const struct {
        float mContribution;
        float mExpected;
    } cases[] = {{0.25f, 1.0f}, {0.5f, 2.0f}, {0.99999f, 4.0f}, {1.0f, 4.0f}, {1.5f, 4.0f}, {3.0f, 4.0f}};
    for (const auto& c : cases) {
        ComputedValue<float> out;
        out.mValue = -1.0f;
        track.ComputeValue(&out, nullptr, &c.mContribution, 0.0f);
        EXPECT_FLOAT_EQ(out.mAdditiveValue, c.mExpected) << c.mContribution;
        EXPECT_EQ(out.mContribution, 0.0f);
        EXPECT_EQ(out.mValue, -1.0f) << "the plain value is not touched";
    }
}

TEST(KeyframedValueTest, OnKeysChangedSortsStablyAndDerivesTheGaps) {
    KeyframedValue<float> track;
    KvSetKeys(track, {KvKey(1.00005f, 3.0f, eTangentUnknown), KvKey(1.0f, 1.0f, eTangentUnknown),
                      KvKey(0.0f, 0.0f, eTangentSmooth), KvKey(1.0f, 2.0f, eTangentUnknown)});
    // This is the key with value 2. With its mode unknown, the cleared flag makes it resolve to
    // stepped, while the unknown keys that still interpolate become knots. The smooth key has a
    // mode already and keeps it.
    track.mSamples[3].mbInterpolateToNextKey = false;
    track.OnKeysChanged();
    ASSERT_EQ(track.GetNumKeys(), 4);
    const float times[] = {0.0f, 1.0f, 1.0f, 1.00005f};
    const float values[] = {0.0f, 1.0f, 2.0f, 3.0f}; // equal times keep their order
    // The sorted gaps are 1, 0 and 0.00005 seconds. The first gives 1, and the other two are too
    // short to divide by and give 0. The final 1 belongs to the last key.
    const float reciprocals[] = {1.0f, 0.0f, 0.0f, 1.0f};
    const int32_t modes[] = {eTangentSmooth, eTangentKnot, eTangentStepped, eTangentKnot};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(track.mSamples[i].mTime, times[i]) << i;
        EXPECT_EQ(track.mSamples[i].mValue, values[i]) << i;
        EXPECT_EQ(track.mSamples[i].mRecipTimeToNextSample, reciprocals[i]) << i;
        EXPECT_EQ(track.mSamples[i].mTangentMode, modes[i]) << i;
    }
    EXPECT_EQ(track.GetMinTime(), 0.0f);
    EXPECT_EQ(track.GetMaxTime(), 1.00005f);
}

TEST(KeyframedValueTest, KeyAccessStaysInsideTheSamples) {
    KeyframedValue<Vector3> track(Symbol("Offset"));
    // The later key goes in first, so index 1 holds this value only if AddKey keeps the samples in
    // time order.
    track.AddKey(1.0f, Vector3{1, 2, 3});
    track.AddKey(0.0f, Vector3{4, 5, 6}, eTangentFlat);
    EXPECT_EQ(track.GetName(), Symbol("Offset"));
    EXPECT_EQ(track.GetSample(-1), nullptr);
    EXPECT_EQ(track.GetSample(2), nullptr);
    EXPECT_EQ(track.GetKeyValuePtr(2), nullptr);
    // GetKeyValuePtr returns an untyped pointer, so the caller has to cast it to the track's own
    // value type.
    EXPECT_EQ(*static_cast<Vector3*>(track.GetKeyValuePtr(1)), (Vector3{1, 2, 3}));
    EXPECT_EQ(track.GetSampleDescription(), GetTypeDescription<KeyframedValueSample<Vector3>>());
    float times[2];
    int32_t modes[2];
    Vector3 values[2];
    // The arrays need room for every key, as no capacity is passed. Null arrays are skipped and
    // the count is still returned, so a first call with nulls can be used to size them.
    EXPECT_EQ(track.GetKeyData(times, modes, values), 2);
    EXPECT_EQ(times[0], 0.0f);
    EXPECT_EQ(modes[0], eTangentFlat);
    EXPECT_EQ(values[1], (Vector3{1, 2, 3}));
    EXPECT_EQ(track.GetKeyData(nullptr, nullptr, nullptr), 2);

    track.SetFlags(0x10);
    // Only 0x10 is set, yet testing 0x30 succeeds: TestFlags asks whether any of the given bits is
    // set, not whether all are.
    EXPECT_TRUE(track.TestFlags(0x30));
    track.ClearFlags(0x10);
    EXPECT_FALSE(track.TestFlags(0x30));
    track.SetValueKind(5);
    EXPECT_EQ(static_cast<KeyframedValueInterface&>(track).GetValueKind(), 5);
}

TEST(KeyframedValueTest, CopyTakesNameFlagsRangeAndSamples) {
    KeyframedValue<float> track(Symbol("Alpha"));
    track.mFlags = 0x05010000;
    track.mMinVal = -1.0f;
    track.mMaxVal = 2.0f;
    track.AddKey(0.0f, 1.0f);
    track.AddKey(1.0f, 2.0f);
    KeyframedValue<float> copy(track);
    // Changing the source after the copy shows that the copy owns its samples; with shared storage
    // it would read 9 below.
    track.mSamples[0].mValue = 9.0f;
    EXPECT_EQ(copy.mName, Symbol("Alpha"));
    EXPECT_EQ(copy.mFlags, 0x05010000);
    EXPECT_EQ(copy.mMinVal, -1.0f);
    EXPECT_EQ(copy.mMaxVal, 2.0f);
    ASSERT_EQ(copy.GetNumKeys(), 2);
    EXPECT_EQ(copy.mSamples[0].mValue, 1.0f);
}

// ---- Serialisation ----

// A memory window whose file says it holds no size blocks.
class KvBlocklessFile : public FileInterface_MemBuffer {
public:
    // KvRead picks this file when the body was built without size blocks, so that the stream
    // doesn't look for block sizes in the data.
    bool HasSizeBlocks() const override { return false; }
};

uint32_t KvWord(const KvBytes& bytes, size_t at) {
    // Copying the bytes avoids a misaligned read, since the offset can be anything. The caller
    // must make sure that four bytes exist at that position.
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + at, 4);
    return word;
}

// The header is a four-byte magic, a four-byte entry count and twelve bytes per entry. Three
// entries take 44 bytes, and none takes 8, which is the size of the bare header KvStream makes.
size_t KvHeaderLength(const KvBytes& file) { return 8 + 12 * size_t(KvWord(file, 4)); }

KvBytes KvFileBytes(FileMemory& file) {
    KvBytes bytes(size_t(file.GetSize()));
    // Writing leaves the file position elsewhere, so reading has to go back to the start first.
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

// The stream file the engine's writer makes of a track (version table, then the body).
template <class T>
KvBytes KvWrite(KeyframedValue<T>& track) {
    RegisterTypesForTests();
    FileMemory file;
    {
        // The inner scope ends the stream's life before the file is read back, and Close must
        // succeed before the bytes count as complete. The file is declared outside because it has
        // to outlive the stream.
        MetaStream stream;
        EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
        EXPECT_TRUE(stream.SetWriteMagic(kMetaMagicSymbolPlain));
        EXPECT_EQ(
            PerformMetaOperation(&track, GetTypeDescription<KeyframedValue<T>>(), nullptr, eMetaOpSerialize, &stream),
            eOpDone);
        EXPECT_EQ(stream.Close(), 1);
    }
    return KvFileBytes(file);
}

struct KvBuildOptions {
    bool mbLegacyFlags = false;  // interpolate flags in the older four-byte form
    int64_t mCountOverride = -1; // a stored count other than the real one
};

// A blockless body of the track's layout, built field by field.
template <class T>
KvBytes KvBuildBlocklessBody(KeyframedValue<T>& track, const KvBuildOptions& options = {}) {
    RegisterTypesForTests();
    FileMemory file;
    {
        MetaStream stream;
        EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
        EXPECT_TRUE(stream.SetWriteMagic(kMetaMagicSymbolPlain));
        TypeDescription* symbolType = GetTypeDescription<Symbol>();
        TypeDescription* valueType = GetTypeDescription<T>();
        TypeDescription* boolType = GetTypeDescription<bool>();
        FindMetaOperation(symbolType, eMetaOpSerialize)(&track.mName, symbolType, nullptr, &stream);
        // The order of these writes is the stored layout: name, flags, minimum, maximum, count,
        // then time, interpolate flag, tangent mode and value for each key. Any change here must
        // match the readers. The reciprocal is left out because reading derives it.
        stream.WriteBytes(&track.mFlags, 4);
        MetaOperation writeValue = FindMetaOperation(valueType, eMetaOpSerialize);
        writeValue(&track.mMinVal, valueType, nullptr, &stream);
        writeValue(&track.mMaxVal, valueType, nullptr, &stream);
        // The override changes just the stored number. The loop still writes the real keys, so the
        // count and the data can be made to disagree.
        uint32_t count = options.mCountOverride >= 0 ? uint32_t(options.mCountOverride) : uint32_t(track.GetNumKeys());
        stream.WriteBytes(&count, 4);
        for (KeyframedValueSample<T>& sample : track.mSamples) {
            stream.WriteBytes(&sample.mTime, 4);
            if (options.mbLegacyFlags) {
                const uint8_t legacy[4] = {uint8_t(sample.mbInterpolateToNextKey ? 1 : 0), 0, 0, 0};
                stream.WriteBytes(legacy, 4);
            } else {
                FindMetaOperation(boolType, eMetaOpSerialize)(&sample.mbInterpolateToNextKey, boolType, nullptr,
                                                              &stream);
            }
            stream.WriteBytes(&sample.mTangentMode, 4);
            writeValue(&sample.mValue, valueType, nullptr, &stream);
        }
        EXPECT_EQ(stream.Close(), 1);
    }
    KvBytes bytes = KvFileBytes(file);
    // The stream also wrote its own header. It is cut off here because KvStream puts the wanted
    // one in front.
    return KvBytes(bytes.begin() + long(KvHeaderLength(bytes)), bytes.end());
}

// A stream file around a body: with the version table of the engine's file (the fast reader
// applies) or with none (the member-wise reader applies).
KvBytes KvStream(const KvBytes& engineFile, const KvBytes& body, bool withVersions) {
    // Only the header of engineFile is used. The body comes separately, so a shortened or altered
    // body can sit behind a genuine version table.
    KvBytes bytes;
    if (withVersions)
        bytes.assign(engineFile.begin(), engineFile.begin() + long(KvHeaderLength(engineFile)));
    else
        bytes = {0x45, 0x52, 0x54, 0x4D, 0, 0, 0, 0}; // "MTRE", no version entries
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

template <class T>
int32_t KvRead(KvBytes& bytes, KeyframedValue<T>& track, bool blocks) {
    // Both files are declared before the stream and therefore destroyed after it. The reference
    // below picks one without copying, so the override of HasSizeBlocks stays in effect. A stream
    // that fails to open returns -1 and leaves the track as it was.
    FileInterface_MemBuffer plainFile;
    KvBlocklessFile blocklessFile;
    FileInterface_MemBuffer& file = blocks ? plainFile : blocklessFile;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    file.SetName("track.bin");
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return -1;
    const int32_t result =
        PerformMetaOperation(&track, GetTypeDescription<KeyframedValue<T>>(), nullptr, eMetaOpSerialize, &stream);
    stream.Close();
    return result;
}

// Declared without a general body, so a value type needs its own specialisation before these tests
// can link. KvSampleTrack asks for indices 0 to 4 for the keys and -2 and 9 for the range.
template <class T>
T KvValue(int32_t i);
template <>
float KvValue<float>(int32_t i) {
    return 0.5f * float(i) - 1.0f;
}
template <>
bool KvValue<bool>(int32_t i) {
    // For the two range calls this gives false at -2 and true at 9, so minimum and maximum differ
    // and a swap would show.
    return i % 2 == 1;
}
template <>
int KvValue<int>(int32_t i) {
    return -7 * i + 3;
}
template <>
Vector3 KvValue<Vector3>(int32_t i) {
    return {float(i), -float(i), 0.25f};
}
template <>
Quaternion KvValue<Quaternion>(int32_t i) {
    // Beyond index 0 these are not unit quaternions, so a reader that normalised what it loads
    // would change the components and fail the comparison.
    return {0.1f * float(i), 0.0f, 0.0f, 1.0f};
}
template <>
Transform KvValue<Transform>(int32_t i) {
    return {{0.0f, 0.2f * float(i), 0.0f, 1.0f}, {1.0f, 2.0f, float(i)}};
}
template <>
Color KvValue<Color>(int32_t i) {
    return {0.1f * float(i), 0.5f, 1.0f, 0.75f};
}
template <>
Polar KvValue<Polar>(int32_t i) {
    return {1.0f + float(i), -0.5f * float(i), 0.125f};
}

// Times out of order on purpose: the reader keeps the stored order.
template <class T>
KeyframedValue<T> KvSampleTrack() {
    KeyframedValue<T> track(Symbol("track"));
    track.mFlags = 0x05010000;
    track.mMinVal = KvValue<T>(-2);
    track.mMaxVal = KvValue<T>(9);
    const float times[] = {0.0f, 0.5f, 0.50004f, 0.25f, 2.0f};
    // Five different modes, one per key. The last stays eTangentUnknown after reading, which shows
    // that loading doesn't resolve modes the way OnKeysChanged does.
    const int32_t modes[] = {eTangentKnot, eTangentSmooth, eTangentFlat, eTangentStepped, eTangentUnknown};
    for (int32_t i = 0; i < 5; ++i) {
        KeyframedValueSample<T> sample = KvKey(times[i], KvValue<T>(i), modes[i]);
        // Just one key has the flag cleared, so reading the flags shifted by a key would be
        // noticed.
        sample.mbInterpolateToNextKey = i != 2;
        sample.mRecipTimeToNextSample = 123.0f; // derived data: never stored
        track.mSamples.Add(sample);
    }
    return track;
}

template <class T>
void KvExpectSameTrack(const KeyframedValue<T>& read, const KeyframedValue<T>& written, const char* what) {
    EXPECT_EQ(read.mName, written.mName) << what;
    EXPECT_EQ(read.mFlags, written.mFlags) << what;
    EXPECT_TRUE(read.mMinVal == written.mMinVal) << what;
    EXPECT_TRUE(read.mMaxVal == written.mMaxVal) << what;
    // A fatal check, because the loop below indexes both tracks and the five reciprocals by the
    // count that was read.
    ASSERT_EQ(read.GetNumKeys(), written.GetNumKeys()) << what;
    // These numbers belong to the times in KvSampleTrack: gaps of 0.5, 0.00004, -0.25004 and 1.75
    // seconds, then the last key. Changing those times means changing this table.
    const float reciprocals[] = {2.0f, 0.0f, 0.0f, 1.0f / 1.75f, 1.0f}; // a backward gap gives 0 too
    for (int32_t i = 0; i < read.GetNumKeys(); ++i) {
        const KeyframedValueSample<T>& a = read.mSamples[i];
        const KeyframedValueSample<T>& b = written.mSamples[i];
        EXPECT_EQ(a.mTime, b.mTime) << what << " " << i;
        EXPECT_EQ(a.mbInterpolateToNextKey, b.mbInterpolateToNextKey) << what << " " << i;
        EXPECT_EQ(a.mTangentMode, b.mTangentMode) << what << " " << i;
        EXPECT_TRUE(a.mValue == b.mValue) << what << " " << i;
        EXPECT_FLOAT_EQ(a.mRecipTimeToNextSample, reciprocals[i]) << what << " " << i;
    }
}

template <class T>
void KvExpectReadersAgree(const char* typeName) {
    KeyframedValue<T> track = KvSampleTrack<T>();
    const KvBytes engineFile = KvWrite(track);
    const KvBytes blockedBody(engineFile.begin() + long(KvHeaderLength(engineFile)), engineFile.end());
    const KvBytes blocklessBody = KvBuildBlocklessBody(track);
    // Four combinations run per type, crossing the two body forms with the two readers. All must
    // give the same track, so a layout change made in one reader alone fails here.
    for (bool blocks : {true, false}) {
        for (bool withVersions : {true, false}) {
            KvBytes bytes = KvStream(engineFile, blocks ? blockedBody : blocklessBody, withVersions);
            KeyframedValue<T> read;
            const std::string what =
                std::string(typeName) + (blocks ? " blocks" : " no blocks") + (withVersions ? " fast" : " member-wise");
            EXPECT_EQ(KvRead(bytes, read, blocks), eOpDone) << what;
            KvExpectSameTrack(read, track, what.c_str());
        }
    }
}

TEST(KeyframedValueTest, FastAndMemberWiseReadersAgreeForEveryType) {
    KvExpectReadersAgree<float>("float");
    KvExpectReadersAgree<bool>("bool");
    KvExpectReadersAgree<int>("int");
    KvExpectReadersAgree<Vector3>("Vector3");
    KvExpectReadersAgree<Quaternion>("Quaternion");
    KvExpectReadersAgree<Transform>("Transform");
    KvExpectReadersAgree<Color>("Color");
    KvExpectReadersAgree<Polar>("Polar");
}

TEST(KeyframedValueTest, WriteReadWriteIsByteIdentical) {
    KeyframedValue<Transform> track = KvSampleTrack<Transform>();
    KvBytes first = KvWrite(track);
    KeyframedValue<Transform> read;
    ASSERT_EQ(KvRead(first, read, true), eOpDone);
    // Equal bytes also mean that reading neither sorts the keys nor resolves their modes, as this
    // track has keys out of order and one unknown mode.
    EXPECT_EQ(KvWrite(read), first);
}

TEST(KeyframedValueTest, ReaderDerivesGapsAndAcceptsTheOlderFlagForm) {
    KeyframedValue<float> track(Symbol("gaps"));
    KvSetKeys(track, {KvKey(0.0f, 1.0f, eTangentKnot), KvKey(0.00005f, 2.0f, eTangentKnot)});
    track.mSamples[1].mbInterpolateToNextKey = true;
    track.mSamples[0].mbInterpolateToNextKey = false;
    const KvBytes engineFile = KvWrite(track);
    // In the older form the flag takes four bytes. If the reader consumed one byte only, the other
    // three would shift the tangent mode, the value and everything after them.
    KvBuildOptions legacy;
    legacy.mbLegacyFlags = true;
    KvBytes bytes = KvStream(engineFile, KvBuildBlocklessBody(track, legacy), true);
    KeyframedValue<float> read;
    ASSERT_EQ(KvRead(bytes, read, false), eOpDone);
    ASSERT_EQ(read.GetNumKeys(), 2);
    EXPECT_FALSE(read.mSamples[0].mbInterpolateToNextKey);
    EXPECT_TRUE(read.mSamples[1].mbInterpolateToNextKey) << "01 00 00 00 reads as true";
    EXPECT_EQ(read.mSamples[0].mRecipTimeToNextSample, 0.0f) << "a 0.00005 s gap";
    EXPECT_EQ(read.mSamples[1].mRecipTimeToNextSample, 1.0f);

    KeyframedValue<float> one;
    KvSetKeys(one, {KvKey(3.0f, 1.0f, eTangentKnot)});
    // The stale 5 would survive if the reciprocal were stored or if a lone key were skipped when
    // the gaps are derived.
    one.mSamples[0].mRecipTimeToNextSample = 5.0f;
    KvBytes oneFile = KvWrite(one);
    KeyframedValue<float> oneRead;
    ASSERT_EQ(KvRead(oneFile, oneRead, true), eOpDone);
    EXPECT_EQ(oneRead.mSamples[0].mRecipTimeToNextSample, 1.0f);
}

// A count the bytes left cannot hold fails before the sample array grows; a short stream answers 0.
TEST(KeyframedValueTest, ReaderRefusesImpossibleCountsAndShortStreams) {
    KeyframedValue<float> track = KvSampleTrack<float>();
    const KvBytes engineFile = KvWrite(track);
    // The body holds five keys, so 1000 is plainly too many. The other two are the largest signed
    // count and one that turns into -1 when taken as a signed 32-bit number, which could slip past
    // a simple upper limit.
    for (int64_t count : {int64_t(1000), int64_t(0x7FFFFFFF), int64_t(0xFFFFFFFF)}) {
        KvBuildOptions options;
        options.mCountOverride = count;
        KvBytes bytes = KvStream(engineFile, KvBuildBlocklessBody(track, options), true);
        KeyframedValue<float> read;
        EXPECT_EQ(KvRead(bytes, read, false), eOpFailed) << count;
        // Zero capacity shows that the count was rejected before any memory was reserved for it.
        EXPECT_EQ(read.mSamples.GetCapacity(), 0) << count;
    }
    for (bool withVersions : {true, false}) {
        // Dropping three bytes cuts into the last key's data while the count stays correct. The
        // failure must therefore come from the read itself, in both readers.
        KvBytes body(engineFile.begin() + long(KvHeaderLength(engineFile)), engineFile.end() - 3);
        KvBytes bytes = KvStream(engineFile, body, withVersions);
        KeyframedValue<float> read;
        EXPECT_EQ(KvRead(bytes, read, true), eOpFailed) << withVersions;
    }
}

TEST(KeyframedValueTest, DequantizeUnsignedEnds) {
    // The result is value * scale / (2^bits - 1), so the largest code gives the scale exactly:
    // 0xFFFF at 16 bits returns 3.7. Dividing by 65536 instead would fall just short.
    EXPECT_EQ(DequantizeUnsigned(0xFFFF, 16, 3.7f), 3.7f);
    EXPECT_EQ(DequantizeUnsigned(0x8000, 16, 3.0f), float(0x8000) * 3.0f / float(0xFFFF));
    EXPECT_EQ(DequantizeUnsigned(0, 16, 3.0f), 0.0f);
    EXPECT_EQ(DequantizeUnsigned(0xFFFFFFFFu, 32, 2.0f), 2.0f);
    // Widths of 0 or above 32 answer 0. Without that rule, 0 bits would divide by zero and large
    // widths would shift by more than the type allows.
    for (uint32_t bits : {0u, 33u, 64u, 0xFFFFFFFFu})
        EXPECT_EQ(DequantizeUnsigned(0xFFFFFFFFu, bits, 2.0f), 0.0f) << bits;
}

// ---- Descriptions ----

TEST(KeyframedValueTest, DescriptionsCarryTheCanonicalNamesAndMembers) {
    RegisterAnimatedValueTypes();
    const char* const names[] = {"KeyframedValue<float>",   "KeyframedValue<bool>",       "KeyframedValue<int>",
                                 "KeyframedValue<Vector3>", "KeyframedValue<Quaternion>", "KeyframedValue<Transform>",
                                 "KeyframedValue<Color>",   "KeyframedValue<Polar>"};
    for (const char* name : names) {
        TypeDescription* found = FindTypeDescriptionBySymbol(Symbol(name));
        ASSERT_NE(found, nullptr) << name;
        ASSERT_NE(found->mpFirstMember, nullptr) << name;
        // The base member's name has a literal T for every value type, so code that looks it up by
        // name must not insert the concrete type.
        EXPECT_STREQ(found->mpFirstMember->mpName, "Baseclass_AnimatedValueInterface<T>") << name;
        EXPECT_NE(found->GetMemberDescription("mSamples"), nullptr) << name;
    }
    // Repeated calls return the same object, which is what lets descriptions be compared by
    // pointer, as is done further down.
    EXPECT_EQ(GetTypeDescription<KeyframedValue<float>>(), GetTypeDescription<KeyframedValue<float>>());
    EXPECT_EQ(GetTypeDescription<KeyframedValueSample<Polar>>()->GetTypeName(), "KeyframedValue<Polar>::Sample");
    EXPECT_EQ(GetTypeDescription<AnimatedValueInterface<int>>()->GetTypeName(), "AnimatedValueInterface<int>");

    // New through the description, then the concrete object back from its typed interface.
    TypeDescription* description = GetTypeDescription<KeyframedValue<Color>>();
    void* object = description->New();
    ASSERT_NE(object, nullptr);
    auto* track = static_cast<KeyframedValue<Color>*>(object);
    // The conversion to the base has to happen while the pointer is still typed, because a void
    // pointer carries no information for adjusting the address.
    void* asBase = static_cast<AnimationValueInterfaceBase*>(track);
    TypeDescription* baseDescription = GetTypeDescription<AnimationValueInterfaceBase>();
    // Both arguments are changed in place: the pointer becomes the address of the whole object and
    // the description becomes that of its concrete type. Keep a copy of either if the base view is
    // still needed.
    TypeDescription::CastToConcrete(asBase, baseDescription);
    EXPECT_EQ(asBase, object);
    EXPECT_EQ(baseDescription, description);
    // The object came from New on this description, so it goes back through Delete on the same
    // one.
    description->Delete(object);
}

} // namespace
