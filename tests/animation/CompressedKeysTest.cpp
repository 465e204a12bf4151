/*
 * Checks keyframe tracks of eight value types from end to end: laying keys, writing, reading back,
 * evaluating, copying and refusing bad input. Hand-laid bytes go through KeysStreamOf into a
 * KeysReader, which owns the bytes, the stream and the key buffer that a read track goes on
 * pointing into, so a reader has to outlive the tracks it fills. MakeKeys skips the stream and
 * sets keys straight from arrays, and EvaluateKeys turns either kind of track into a
 * ComputedValue. Key buffer use is followed through the context's mUsed, which has to come out the
 * same for writing and for reading.
 */
#include "animation/CompressedKeys.h"
#include "animation/Interpolation.h"
#include "animation/PlainStreamWriter.h"
#include "core/EngineHeap.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/ComputedValue.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using KeyBytes = std::vector<uint8_t>;

// A stream whose body is exactly these bytes.
KeyBytes KeysStreamOf(const KeyBytes& body) {
    return WritePlainStream([&](MetaStream& stream) { stream.WriteBytes(body.data(), uint32_t(body.size())); });
}

// Finds the body behind the stream's header: the entry count stands at byte 4 and each entry takes
// 12 bytes, so with two entries the body starts at byte 8 + 24 = 32. Comparing bodies leaves the
// header out of the comparison.
KeyBytes KeysBodyOf(const KeyBytes& stream) {
    uint32_t versions = 0;
    memcpy(&versions, stream.data() + 4, 4);
    return KeyBytes(stream.begin() + 8 + 12 * versions, stream.end());
}

// A track's stream form as its writer produces it (the key-buffer use lands in *used).
template <class T>
KeyBytes WriteTrack(CompressedKeys<T>& track, int32_t* used = nullptr) {
    // No key buffer is set for writing; the context still counts in mUsed what a reader will need.
    AnimationLoadContext context;
    KeyBytes stream = WritePlainStream([&](MetaStream& writer) {
        context.mpStream = &writer;
        EXPECT_TRUE(track.Serialize(&context));
    });
    if (used)
        *used = context.mUsed;
    return stream;
}

// Reads tracks from a stream's bytes into a 32-aligned key buffer of the given size.
struct KeysReader {
    // Declared before the file and the stream, so it is destroyed after them; the file is given a
    // pointer into this storage.
    KeyBytes mBytes;
    FileInterface_MemBuffer mFile;
    MetaStream mStream;
    AnimationLoadContext mContext;

    KeysReader(KeyBytes bytes, int32_t keyBufferSize) : mBytes(std::move(bytes)) {
        mFile.Init(mBytes.data(), int32_t(mBytes.size()), 0, false);
        EXPECT_TRUE(mStream.OpenFile(&mFile, MetaStream::eModeRead));
        mContext.mpStream = &mStream;
        mContext.mKeyBufferSize = keyBufferSize;
        // The spare byte keeps the request above zero for a size of 0. It is not part of
        // mKeyBufferSize, so a track cannot claim it.
        mContext.mpKeyBuffer = static_cast<uint8_t*>(EngineHeap::AllocAligned(size_t(keyBufferSize) + 1, 32));
    }
    // Arrays that a read track does not own lie in this buffer, so such a track must not be
    // evaluated once the reader is gone.
    ~KeysReader() { EngineHeap::Free(mContext.mpKeyBuffer); }

    template <class T>
    bool Read(CompressedKeys<T>& track) {
        // The same call WriteTrack makes; the mode the stream was opened in decides the direction.
        return track.Serialize(&mContext);
    }
};

void AppendKeyBytes(KeyBytes& body, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    body.insert(body.end(), bytes, bytes + size);
}

// The body of a float track: count, (value, time) pairs, the code bytes as given.
KeyBytes FloatTrackBody(const std::vector<std::pair<float, float>>& keys, const KeyBytes& codes) {
    // The codes are copied as given and not derived from the number of keys, which lets the damage
    // tests leave some out.
    KeyBytes body;
    const uint16_t count = uint16_t(keys.size());
    AppendKeyBytes(body, &count, 2);
    // Callers list {time, value}, but the stream holds the value first, so the two are swapped
    // while writing.
    for (const auto& [time, value] : keys) {
        AppendKeyBytes(body, &value, 4);
        AppendKeyBytes(body, &time, 4);
    }
    body.insert(body.end(), codes.begin(), codes.end());
    return body;
}

// Evaluates without a controller. The default contribution of 1 leaves additive tracks unscaled.
template <class T>
ComputedValue<T> EvaluateKeys(CompressedKeys<T>& track, float time, float contribution = 1.0f) {
    ComputedValue<T> result;
    track.ComputeValue(&result, nullptr, &contribution, time);
    return result;
}

// The times decide the number of keys, so modes and values need at least as many entries. A failed
// assertion leaves this helper alone and not the calling test.
template <class T>
void MakeKeys(CompressedKeys<T>& track, const std::vector<float>& times, const std::vector<int32_t>& modes,
              const std::vector<T>& values) {
    // A plain array: std::vector<bool> has no contiguous storage.
    std::unique_ptr<T[]> copied(new T[values.size()]);
    for (size_t i = 0; i < values.size(); ++i)
        copied[i] = values[i];
    ASSERT_TRUE(track.SetKeys(times.data(), modes.data(), copied.get(), int32_t(times.size())));
}

} // namespace

// Count 5: two code bytes, key 4's code in the lowest bits of the second; the key data of 5 float
// keys takes 20 + 20 + 4 bytes.
TEST(CompressedKeysTest, CountFiveCodesAndKeyBufferUse) {
    // Two bits per key, lowest first: 0x55 is 01 four times, four knots, and the low bits 11 of
    // 0x03 make key 4 flat.
    KeysReader reader(KeysStreamOf(FloatTrackBody({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, {0x55, 0x03})), 256);
    CompressedKeys<float> track;
    ASSERT_TRUE(reader.Read(track));
    ASSERT_EQ(track.GetNumKeys(), 5);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(track.GetKeyTangentMode(i), eTangentKnot) << i;
    EXPECT_EQ(track.GetKeyTangentMode(4), eTangentFlat);
    // The whole body of 2 + 40 + 2 bytes was consumed; a wrong number of code bytes would leave
    // some behind or run short.
    EXPECT_EQ(reader.mStream.GetBytesLeft(), 0u);
    // The two code bytes are rounded up to 4, which gives 20 + 20 + 4.
    EXPECT_EQ(reader.mContext.mUsed, 44);
    // No ownership bit is set: values, times and codes all lie in the reader's buffer.
    EXPECT_EQ(track.GetOwnership(), 0);
}

// Three float keys take 12 + 12 + 4 = 28 bytes of the key buffer; count 0 reads the count alone.
TEST(CompressedKeysTest, KeyBufferBytesOfThreeKeysAndOfNone) {
    // 0x15 is 01 three times: three knots in a single code byte, which still takes 4 bytes of the
    // key buffer.
    KeysReader reader(KeysStreamOf(FloatTrackBody({{0, 1}, {1, 2}, {2, 3}}, {0x15})), 64);
    CompressedKeys<float> track;
    ASSERT_TRUE(reader.Read(track));
    EXPECT_EQ(reader.mContext.mUsed, 28);
    EXPECT_EQ(CompressedKeys<float>::GetKeyBufferBytes(3), 28);

    KeysReader empty(KeysStreamOf(FloatTrackBody({}, {})), 64);
    CompressedKeys<float> none;
    ASSERT_TRUE(empty.Read(none));
    EXPECT_EQ(empty.mContext.mUsed, 0);
    EXPECT_EQ(empty.mStream.GetBytesLeft(), 0u);
    ComputedValue<float> result = EvaluateKeys(none, 0.5f);
    EXPECT_EQ(result.mValue, 0.0f);
    EXPECT_EQ(result.mContribution, 0.0f);
    // Without keys the reported range is inverted, its minimum above its maximum, and IsEmpty
    // still answers false. GetNumKeys is what tells this case.
    EXPECT_EQ(none.GetMinTime(), 10000.0f);
    EXPECT_EQ(none.GetMaxTime(), 0.0f);
    EXPECT_FALSE(none.IsConstant());
    EXPECT_FALSE(none.IsEmpty());
}

// Float keys (0 s, 0) and (1 s, 10) under each pair of modes, and a gap below 1e-4.
TEST(CompressedKeysTest, FloatEvaluationByTangentModes) {
    struct Case {
        int32_t mFirst;
        int32_t mSecond;
        float mSecondTime;
        float mTime;
        float mExpected;
    };
    // The first key's mode shapes the interval. Knots blend: 0.25 of the way to 10 is 2.5. A
    // stepped key holds 0 up to 0.999. Two flat keys ease in and out by 3u^2 - 2u^3: at u = 0.25
    // that is 0.1875 - 0.03125 = 0.15625, so 1.5625. In the last case blending would give 4, but a
    // gap that short is not divided by and the first key's value stands.
    const Case cases[] = {
        {eTangentKnot, eTangentKnot, 1.0f, 0.25f, 2.5f},     {eTangentKnot, eTangentKnot, 1.0f, -1.0f, 0.0f},
        {eTangentKnot, eTangentKnot, 1.0f, 2.0f, 10.0f},     {eTangentKnot, eTangentKnot, 1.0f, 1.0f, 10.0f},
        {eTangentStepped, eTangentKnot, 1.0f, 0.0f, 0.0f},   {eTangentStepped, eTangentKnot, 1.0f, 0.5f, 0.0f},
        {eTangentStepped, eTangentKnot, 1.0f, 0.999f, 0.0f}, {eTangentFlat, eTangentFlat, 1.0f, 0.5f, 5.0f},
        {eTangentFlat, eTangentFlat, 1.0f, 0.25f, 1.5625f},  {eTangentKnot, eTangentKnot, 0.00005f, 0.00002f, 0.0f},
    };
    for (const Case& c : cases) {
        CompressedKeys<float> track;
        MakeKeys<float>(track, {0.0f, c.mSecondTime}, {c.mFirst, c.mSecond}, {0.0f, 10.0f});
        ComputedValue<float> result = EvaluateKeys(track, c.mTime, 0.7f);
        EXPECT_FLOAT_EQ(result.mValue, c.mExpected) << c.mFirst << "/" << c.mSecond << " at " << c.mTime;
        // A track that is not additive passes the contribution through unchanged.
        EXPECT_EQ(result.mContribution, 0.7f);
    }
}

// The value rules of the other types reach the compressed tracks.
TEST(CompressedKeysTest, OtherTypesUseTheirValueRules) {
    CompressedKeys<int> number;
    MakeKeys<int>(number, {0.0f, 1.0f}, {eTangentKnot, eTangentKnot}, {0, -10});
    // The blend is -5.5 and comes out as -5, not as the -6 that rounding down would give.
    EXPECT_EQ(EvaluateKeys(number, 0.55f).mValue, -5);

    const Quaternion q = Normalized(Quaternion{0.1f, 0.2f, 0.3f, 0.9f});
    CompressedKeys<Quaternion> rotation;
    // q and -q are the same rotation. Blending their components halfway would give zero; the
    // result stays at q because the second key is taken with the nearer sign.
    MakeKeys<Quaternion>(rotation, {0.0f, 1.0f}, {eTangentKnot, eTangentKnot}, {q, -q});
    const Quaternion mid = EvaluateKeys(rotation, 0.5f).mValue;
    EXPECT_NEAR(mid.x, q.x, 1e-5f);
    EXPECT_NEAR(mid.w, q.w, 1e-5f);

    const Color white{1.0f, 1.0f, 1.0f, 1.0f};
    CompressedKeys<Color> color;
    MakeKeys<Color>(color, {0.0f, 1.0f, 2.0f}, {eTangentSmooth, eTangentSmooth, eTangentSmooth},
                    {white, white, Color{0.0f, 0.0f, 0.0f, 0.0f}});
    // The smooth first key serves as its own P0, so the points are 1, 1, 1, 0 and the cubic at one
    // half is (-1 + 9 + 9 - 0) / 16 = 1.0625. The overshoot above 1 is kept, so colours are not
    // clamped.
    EXPECT_FLOAT_EQ(EvaluateKeys(color, 0.5f).mValue.r, 1.0625f);

    CompressedKeys<Transform> transform;
    MakeKeys<Transform>(transform, {0.0f, 1.0f}, {eTangentKnot, eTangentKnot},
                        {Transform(), Transform{Quaternion(), Vector3{2.0f, 0.0f, 0.0f}}});
    ComputedValue<Transform> moved = EvaluateKeys(transform, 0.5f, 0.7f);
    // Halfway between x = 0 and x = 2. A transform carries a second contribution for its rotation,
    // and both receive the caller's 0.7.
    EXPECT_FLOAT_EQ(moved.mValue.mTrans.x, 1.0f);
    EXPECT_EQ(moved.mContribution, 0.7f);
    EXPECT_EQ(moved.mRotationContribution, 0.7f);

    // A bool whose stored byte is 2 reads as true.
    KeyBytes body = {1, 0, 2, 0, 0, 0, 0, 0x01};
    // The body reads as count 1, the value byte 2, four bytes of time 0 and one knot code.
    KeysReader reader(KeysStreamOf(body), 64);
    CompressedKeys<bool> flag;
    ASSERT_TRUE(reader.Read(flag));
    EXPECT_TRUE(EvaluateKeys(flag, 3.0f).mValue);
}

// Additive tracks scale below 0.99999 and write contribution 0; empty ones write the neutral value.
TEST(CompressedKeysTest, AdditiveAndEmptyTracks) {
    CompressedKeys<float> four;
    MakeKeys<float>(four, {0.0f}, {eTangentKnot}, {4.0f});
    four.mFlags |= kAnimValueAdditive;
    // 4 * 0.25 = 1, written to mAdditiveValue and not to mValue.
    ComputedValue<float> quarter = EvaluateKeys(four, 0.0f, 0.25f);
    EXPECT_FLOAT_EQ(quarter.mAdditiveValue, 1.0f);
    EXPECT_EQ(quarter.mContribution, 0.0f);
    // Above the 0.99999 limit the scaling is skipped, so the result is exactly 4 and can be
    // compared with ==.
    EXPECT_EQ(EvaluateKeys(four, 0.0f, 0.999995f).mAdditiveValue, 4.0f);

    // The neutral value depends on the flag: all zeros for a plain track, the identity for an
    // additive one, since that adds no turn.
    CompressedKeys<Quaternion> empty;
    EXPECT_EQ(EvaluateKeys(empty, 1.0f).mValue, (Quaternion{0.0f, 0.0f, 0.0f, 0.0f}));
    empty.mFlags |= kAnimValueAdditive;
    ComputedValue<Quaternion> additive = EvaluateKeys(empty, 1.0f);
    EXPECT_EQ(additive.mAdditiveValue, (Quaternion{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(additive.mContribution, 0.0f);
}

namespace {

// Write, read, write again: the same keys and the same bytes; the reader takes what the writer
// counted from the key buffer.
template <class T>
void ExpectRoundTrip(const std::vector<T>& values) {
    CompressedKeys<T> track;
    // Three different modes at uneven times, so a code or a time stored under the wrong key shows
    // up.
    MakeKeys<T>(track, {0.0f, 0.5f, 2.0f}, {eTangentStepped, eTangentSmooth, eTangentFlat}, values);
    track.mName = Symbol("ignored");
    int32_t counted = 0;
    const KeyBytes first = WriteTrack(track, &counted);
    // Written before any key buffer exists, the track must still report the room its three keys
    // will take.
    EXPECT_EQ(counted, CompressedKeys<T>::GetKeyBufferBytes(3));

    KeysReader reader(first, 256);
    CompressedKeys<T> read;
    ASSERT_TRUE(reader.Read(read)) << TypeName<T>::Get();
    EXPECT_EQ(reader.mContext.mUsed, counted) << TypeName<T>::Get();
    // Types with kValuesOnHeap keep only their values outside the key buffer, so at most the
    // values bit is set; times and codes stay in the buffer.
    EXPECT_EQ(read.GetOwnership(), CompressedKeys<T>::kValuesOnHeap ? CompressedKeys<T>::kOwnsValues : 0);
    ASSERT_EQ(read.GetNumKeys(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.GetKeyTime(i), track.GetKeyTime(i));
        EXPECT_EQ(read.GetKeyTangentMode(i), track.GetKeyTangentMode(i));
        EXPECT_TRUE(read.GetKeyValue(i) == values[size_t(i)]) << TypeName<T>::Get() << " key " << i;
    }
    // The body is compared as bytes, which also catches differences that the value comparison
    // above would let pass, such as the order of fields.
    EXPECT_EQ(KeysBodyOf(WriteTrack(read)), KeysBodyOf(first)) << TypeName<T>::Get();
}

} // namespace

TEST(CompressedKeysTest, WriteThenReadKeepsEveryTypesKeys) {
    ExpectRoundTrip<float>({1.0f, -2.5f, 1e30f});
    ExpectRoundTrip<bool>({true, false, true});
    // 2147483647 has no exact float form, so it would come back changed if integers were stored as
    // floats.
    ExpectRoundTrip<int>({-7, 0, 2147483647});
    ExpectRoundTrip<Vector3>({{1, 2, 3}, {0, 0, 0}, {-1, -2, -3}});
    ExpectRoundTrip<Quaternion>({{0, 0, 0, 1}, {0, 0.6f, 0, 0.8f}, {1, 0, 0, 0}});
    ExpectRoundTrip<Transform>({Transform(), Transform{{0, 0.6f, 0, 0.8f}, {1, 2, 3}}, Transform{{}, {4, 5, 6}}});
    ExpectRoundTrip<Color>({{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 0}});
    ExpectRoundTrip<Polar>({{1, 0, 0}, {2, 3, -3}, {0.5f, -1, 1}});
}

// A copy owns copies of the three arrays: it outlives the key buffer its source reads from.
TEST(CompressedKeysTest, CopyOwnsItsArrays) {
    // Raw storage of the right size and alignment, because the type description constructs the
    // copy in place.
    alignas(CompressedKeys<float>) unsigned char memory[sizeof(CompressedKeys<float>)];
    CompressedKeys<float>* copy = nullptr;
    {
        // The inner scope destroys the track and then the reader with its key buffer, while the
        // copy lives on outside it.
        KeysReader reader(KeysStreamOf(FloatTrackBody({{0, 0}, {1, 10}}, {0x05})), 64);
        CompressedKeys<float> track;
        track.mName = Symbol("source");
        ASSERT_TRUE(reader.Read(track));
        GetTypeDescription<CompressedKeys<float>>()->CopyConstruct(memory, &track);
        copy = reinterpret_cast<CompressedKeys<float>*>(memory);
    }
    EXPECT_EQ(copy->mName, Symbol("source"));
    // All three ownership bits are set: values, times and codes. The source read from the buffer
    // and owned none.
    EXPECT_EQ(copy->GetOwnership(), 7);
    EXPECT_FLOAT_EQ(EvaluateKeys(*copy, 0.25f).mValue, 2.5f);
    // Destroy and not Delete: the memory is a local array, so only the destructor may run.
    GetTypeDescription<CompressedKeys<float>>()->Destroy(copy);
}

// Damaged input fails the read with an empty track; counts beyond the bytes left fail before
// anything is taken from the key buffer.
TEST(CompressedKeysTest, DamagedTracksAreRefused) {
    struct Case {
        const char* mpWhat;
        KeyBytes mBody;
        int32_t mKeyBuffer;
        int32_t mUsedAfter;
    };
    // Claims 65535 keys with 98 bytes behind the count. The key buffer of 1 << 20 bytes given
    // below could hold them, so the refusal has to come from comparing the count with the bytes
    // left.
    KeyBytes huge = {0xFF, 0xFF};
    huge.resize(100, 0);
    // Five keys need two code bytes and one is given.
    KeyBytes shortCodes = FloatTrackBody({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, {0x55});
    KeyBytes shortPair = FloatTrackBody({{0, 0}, {1, 1}}, {0x05});
    // The body of 2 + 16 + 1 bytes is cut to 15, inside the second key's pair.
    shortPair.resize(shortPair.size() - 4);
    // In the key buffer case the first array of three floats fits into 16 bytes and the second
    // would end at 24, so 12 bytes stay counted. The other four fail before taking anything.
    const Case cases[] = {
        {"count beyond the bytes left", huge, 1 << 20, 0},
        {"code bytes missing", shortCodes, 256, 0},
        {"a key cut short", shortPair, 256, 0},
        {"key buffer too small", FloatTrackBody({{0, 0}, {1, 1}, {2, 2}}, {0x15}), 16, 12},
        {"no count", KeyBytes{0x01}, 256, 0},
    };
    for (const Case& c : cases) {
        KeysReader reader(KeysStreamOf(c.mBody), c.mKeyBuffer);
        CompressedKeys<float> track;
        EXPECT_FALSE(reader.Read(track)) << c.mpWhat;
        EXPECT_EQ(track.GetNumKeys(), 0) << c.mpWhat;
        EXPECT_EQ(reader.mContext.mUsed, c.mUsedAfter) << c.mpWhat;
        // A refused track evaluates like one without keys, with contribution 0, so it adds no
        // weight to a mix.
        EXPECT_EQ(EvaluateKeys(track, 0.5f).mContribution, 0.0f) << c.mpWhat;
    }

    // A Transform track gives its heap values back when the key buffer cannot take its times.
    CompressedKeys<Transform> moving;
    MakeKeys<Transform>(moving, {0.0f, 1.0f}, {eTangentKnot, eTangentKnot}, {Transform(), Transform()});
    // The two times need 8 bytes and the buffer has 4. By then the values are already on the heap,
    // and the failed read has to release them and clear the ownership bit.
    KeysReader reader(WriteTrack(moving), 4);
    CompressedKeys<Transform> read;
    EXPECT_FALSE(reader.Read(read));
    EXPECT_EQ(read.GetOwnership(), 0);
}

// NaN, infinite and unordered times and values evaluate without leaving the arrays.
TEST(CompressedKeysTest, NonFiniteTimesAndValuesStaySafe) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    // In order, then with NaN times, then descending, then with infinite and repeated times: each
    // of the last three breaks the ordering that a search for the interval relies on.
    const std::vector<std::vector<float>> timeSets = {
        {0.0f, 0.5f, 1.0f, 2.0f}, {kNaN, 0.5f, kNaN, 2.0f}, {3.0f, 1.0f, 2.0f, 0.0f}, {-kInf, 0.0f, kInf, kInf}};
    const int32_t modes[] = {eTangentStepped, eTangentKnot, eTangentSmooth, eTangentFlat};
    for (const std::vector<float>& times : timeSets) {
        for (int32_t mode : modes) {
            CompressedKeys<Quaternion> rotation;
            MakeKeys<Quaternion>(rotation, times, {mode, mode, eTangentSmooth, mode},
                                 {Quaternion(), Quaternion{kNaN, 0, 0, 1}, Quaternion{0, 1, 0, 0}, Quaternion()});
            CompressedKeys<int> number;
            // The extremes of int make the span between two keys larger than an int can hold. The
            // lowest is spelled as a subtraction because 2147483648 does not fit the type.
            MakeKeys<int>(number, times, {mode, mode, eTangentSmooth, mode}, {0, 2147483647, -2147483647 - 1, 5});
            for (float t : {kNaN, kInf, -kInf, 1e30f, -1.0f, 0.37f, 1.5f}) {
                // Only the contribution is compared, as the value may itself be NaN; the point is
                // that the evaluation ends and writes its result.
                EXPECT_EQ(EvaluateKeys(rotation, t, 0.5f).mContribution, 0.5f);
                EXPECT_EQ(EvaluateKeys(number, t, 0.5f).mContribution, 0.5f);
            }
        }
    }
}

// Descriptions by canonical name: the base member, no operations, New makes an empty track.
TEST(CompressedKeysTest, DescriptionsByCanonicalName) {
    struct Case {
        TypeDescription* mpDescription;
        const char* mpName;
    };
    const Case cases[] = {
        {GetTypeDescription<CompressedKeys<float>>(), "CompressedKeys<float>"},
        {GetTypeDescription<CompressedKeys<bool>>(), "CompressedKeys<bool>"},
        {GetTypeDescription<CompressedKeys<int>>(), "CompressedKeys<int>"},
        {GetTypeDescription<CompressedKeys<Vector3>>(), "CompressedKeys<Vector3>"},
        {GetTypeDescription<CompressedKeys<Quaternion>>(), "CompressedKeys<Quaternion>"},
        {GetTypeDescription<CompressedKeys<Transform>>(), "CompressedKeys<Transform>"},
        {GetTypeDescription<CompressedKeys<Color>>(), "CompressedKeys<Color>"},
        {GetTypeDescription<CompressedKeys<Polar>>(), "CompressedKeys<Polar>"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.mpDescription, nullptr);
        EXPECT_STREQ(c.mpDescription->mpName, c.mpName);
        EXPECT_NE(c.mpDescription->GetMemberDescription("Baseclass_AnimationValueInterfaceBase"), nullptr);
        // An empty operation list means that no special handling is registered with the type.
        EXPECT_EQ(c.mpDescription->mpFirstOperation, nullptr) << c.mpName;
        void* made = c.mpDescription->New();
        ASSERT_NE(made, nullptr);
        // The void pointer is taken as the base without adjustment, which holds only while the
        // base lies at the start of the object.
        auto* value = static_cast<AnimationValueInterfaceBase*>(made);
        EXPECT_EQ(value->GetTypeDescription(), c.mpDescription);
        EXPECT_EQ(value->mFlags, 0);
        // Made by the description's New, so it goes back through the same description's Delete.
        c.mpDescription->Delete(made);
    }
}
