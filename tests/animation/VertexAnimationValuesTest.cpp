// Vertex animation values: the compressed vertex tracks over encoded streams, the keyed, compressed
// and single families over vertex samples, and the samples' stored form.
#include "PlainStreamWriter.h"
#include "VertexDeltaEncoder.h"
#include "animation/AnimatedValueRegistration.h"
#include "animation/CompressedKeys.h"
#include "animation/CompressedVertexKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "animation/VertexAnimationValues.h"
#include "core/EngineHeap.h"
#include "core/FileInterface_MemBuffer.h"
#include "meta/MetaOperation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace vertex_animation_values_test {

using Keys = std::vector<std::vector<Vector3>>;
using Bytes = std::vector<uint8_t>;

// Builds vertex keys from a simple wave, encodes them into compressed tracks, reads those through
// Serialize and compares what ComputeValue returns with blends worked out here. The encoder also
// returns the keys as they decode, and the expectations use those, so that loss in the encoding
// does not count as an error. TrackReader owns the bytes, stream and key buffer that a read needs.
// Keyed and single tracks take their samples from MakeSample or MakeNormalSample instead, and the
// last test stores and damages a sample on its own.
std::vector<Vector3> WaveKey(int32_t n, float phase) {
    std::vector<Vector3> v(static_cast<size_t>(n));
    // The elements form a grid six wide: element 7 gets x = 1 and, by integer division, z = 1. The
    // phase moves y alone.
    for (int32_t i = 0; i < n; ++i)
        v[size_t(i)] = Vector3{float(i % 6), std::sin(0.7f * float(i) + phase), float(i / 6)};
    return v;
}

// Successive keys differ by 0.9 in phase, so key 2 has phase 1.8 and just the y values change from
// key to key.
Keys WaveKeys(int32_t keys, int32_t n) {
    Keys k;
    for (int32_t i = 0; i < keys; ++i)
        k.push_back(WaveKey(n, 0.9f * float(i)));
    return k;
}

// Returns a copy, so the elements stay valid when the sample came from a temporary result, as in
// Elements(Evaluate(track, t).mValue).
std::vector<Vector3> Elements(const K3PositionSample& s) {
    return std::vector<Vector3>(s.GetElements(), s.GetElements() + s.GetCount());
}

// Expects b to have at least as many elements as a. A share of 0 gives a, and 1 gives b up to
// rounding.
std::vector<Vector3> Lerp(const std::vector<Vector3>& a, const std::vector<Vector3>& b, float u) {
    std::vector<Vector3> r(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        r[i] = Vector3{a[i].x + (b[i].x - a[i].x) * u, a[i].y + (b[i].y - a[i].y) * u, a[i].z + (b[i].z - a[i].z) * u};
    return r;
}

void ExpectElementsNear(const std::vector<Vector3>& got, const std::vector<Vector3>& want, float tolerance,
                        const char* what) {
    // The loop indexes both vectors by the size of got, so a mismatch has to stop here. The
    // assertion leaves this helper only; the calling test goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, tolerance) << what << " element " << i;
        EXPECT_NEAR(got[i].y, want[i].y, tolerance) << what << " element " << i;
        EXPECT_NEAR(got[i].z, want[i].z, tolerance) << what << " element " << i;
    }
}

// A track read through its own Serialize from a plain stream holding `body`.
struct TrackReader {
    // The bytes are declared first and so are destroyed last, after the file and stream that were
    // opened over them.
    Bytes mBytes;
    FileInterface_MemBuffer mFile;
    MetaStream mStream;
    AnimationLoadContext mContext;

    explicit TrackReader(const Bytes& body, int32_t keyBufferSize = 1 << 16) {
        mBytes = WritePlainStream([&](MetaStream& w) { w.WriteBytes(body.data(), uint32_t(body.size())); });
        mFile.Init(mBytes.data(), int32_t(mBytes.size()), 0, false);
        // A fatal assertion cannot be used in a constructor, so a failed open is recorded and
        // construction continues.
        EXPECT_TRUE(mStream.OpenFile(&mFile, MetaStream::eModeRead));
        mContext.mpStream = &mStream;
        mContext.mKeyBufferSize = keyBufferSize;
        // The buffer comes from the engine heap with 32-byte alignment and is given back to the
        // same heap in the destructor.
        mContext.mpKeyBuffer = static_cast<uint8_t*>(EngineHeap::AllocAligned(size_t(keyBufferSize) + 1, 32));
    }
    ~TrackReader() { EngineHeap::Free(mContext.mpKeyBuffer); }
};

const std::vector<float> kTimes = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

// Returns the whole result, not just the value, so callers can also check the contribution, the
// additive value and whether a data block exists.
template <class Sample>
ComputedValue<Sample> EvaluateAs(AnimationValueInterfaceBase& track, float time, float contribution) {
    ComputedValue<Sample> out;
    track.ComputeValue(&out, nullptr, &contribution, time);
    return out;
}
ComputedValue<K3PositionSample> Evaluate(AnimationValueInterfaceBase& track, float time, float contribution = 1.0f) {
    return EvaluateAs<K3PositionSample>(track, time, contribution);
}
ComputedValue<K3NormalSample> EvaluateNormals(AnimationValueInterfaceBase& track, float time,
                                              float contribution = 1.0f) {
    return EvaluateAs<K3NormalSample>(track, time, contribution);
}

TEST(VertexAnimationValuesTest, CompressedPositionsBlendTheDecodedKeysAroundTheTime) {
    const EncodedVertexTrack encoded = EncodeCompressedVertexTrack(WaveKeys(5, 24), kTimes, false);
    ASSERT_FALSE(encoded.mBody.empty());
    TrackReader reader(encoded.mBody);
    CompressedVertexPositionKeys track;
    ASSERT_TRUE(track.Serialize(&reader.mContext));
    EXPECT_EQ(track.GetNumKeys(), 5);
    EXPECT_EQ(track.GetNumVerts(), 24);
    const Keys& k = encoded.mDecoded;
    // The keys are 0.25 apart, so the share is the time since the earlier key divided by 0.25:
    // time 0.3125 lies 0.0625 after key 1 and gives 0.25, and time 0.9 lies 0.15 after key 3 and
    // gives 0.6. Times before the first or after the last key give that key unblended. One track
    // serves the cases in this order, so the last two also test going back in time.
    const struct {
        float mTime;
        std::vector<Vector3> mWant;
    } cases[] = {
        {-1.0f, k[0]},
        {0.0f, k[0]},
        {0.1f, Lerp(k[0], k[1], 0.4f)},
        {0.3125f, Lerp(k[1], k[2], 0.25f)},
        {0.5f, k[2]},
        {0.9f, Lerp(k[3], k[4], 0.6f)},
        {1.0f, k[4]},
        {5.0f, k[4]},
        {0.3125f, Lerp(k[1], k[2], 0.25f)}, // back: decoded again from key 0
        {0.05f, Lerp(k[0], k[1], 0.2f)},
    };
    for (const auto& c : cases) {
        const ComputedValue<K3PositionSample> out = Evaluate(track, c.mTime, 0.7f);
        ExpectElementsNear(Elements(out.mValue), c.mWant, 2e-5f, "time");
        EXPECT_EQ(out.mContribution, 0.7f);
        EXPECT_EQ(out.mValue.GetData()->mRefCount, 1); // a private copy
    }
    // Many evaluations leave the keys intact; a fresh track at the same time agrees.
    for (int32_t i = 0; i < 200; ++i)
        Evaluate(track, float(i % 37) / 30.0f);
    CompressedVertexPositionKeys fresh;
    TrackReader again(encoded.mBody);
    ASSERT_TRUE(fresh.Serialize(&again.mContext));
    // Compared without a tolerance: the result must depend on the time alone, not on which times
    // were evaluated before.
    EXPECT_EQ(Elements(Evaluate(track, 0.6f).mValue), Elements(Evaluate(fresh, 0.6f).mValue));
    EXPECT_FLOAT_EQ(track.GetMinTime(), 0.0f);
    EXPECT_NEAR(track.GetMaxTime(), 1.0f, 1e-5f);
}

TEST(VertexAnimationValuesTest, CompressedNormalsAreNotRenormalisedAndAdditiveStillWritesTheValue) {
    Keys normals = {std::vector<Vector3>(3, Vector3{1, 0, 0}), std::vector<Vector3>(3, Vector3{0, 1, 0})};
    const EncodedVertexTrack encoded = EncodeCompressedVertexTrack(normals, {0.0f, 1.0f}, true);
    TrackReader reader(encoded.mBody);
    CompressedVertexNormalKeys track;
    ASSERT_TRUE(track.Serialize(&reader.mContext));
    // The flag is set after reading and must make no difference here: the result still arrives in
    // mValue with the full contribution, and mAdditiveValue gets no block.
    track.mFlags |= kAnimValueAdditive;
    const ComputedValue<K3NormalSample> out = EvaluateNormals(track, 0.5f);
    ASSERT_EQ(out.mValue.GetCount(), 3);
    // Halfway between the x and y axes the blend is (0.5, 0.5, 0), about 0.707 long. A
    // renormalised result would have length 1.
    EXPECT_NEAR(Length(out.mValue.GetElements()[0]), std::sqrt(0.5f), 1e-3f);
    EXPECT_EQ(out.mContribution, 1.0f);
    EXPECT_EQ(out.mAdditiveValue.GetData(), nullptr);
}

TEST(VertexAnimationValuesTest, NoKeysGiveTheEmptySampleAndOneKeyIsKeyZeroAlways) {
    CompressedVertexPositionKeys none;
    ASSERT_TRUE(none.SetStreams(nullptr, 0, 0, 4, nullptr, 0));
    ComputedValue<K3PositionSample> out;
    // The output starts with a block, so the null pointer checked below proves that evaluating a
    // track without keys clears it.
    out.mValue.CreateData(GetK3SampleHeapAllocator());
    float one = 1.0f;
    none.ComputeValue(&out, nullptr, &one, 0.5f);
    EXPECT_EQ(out.mValue.GetData(), nullptr);
    EXPECT_EQ(out.mContribution, 0.0f);

    const EncodedVertexTrack single = EncodeCompressedVertexTrack({WaveKey(5, 0.3f)}, {0.2f}, false);
    TrackReader reader(single.mBody);
    CompressedVertexPositionKeys track;
    ASSERT_TRUE(track.Serialize(&reader.mContext));
    // The times lie before, at and after the single key at 0.2. There is nothing to blend with, so
    // the match must be exact.
    for (float t : {-1.0f, 0.2f, 0.5f, 9.0f})
        EXPECT_EQ(Elements(Evaluate(track, t).mValue), single.mDecoded[0]) << t;
}

TEST(VertexAnimationValuesTest, DamagedTracksAreRejectedAndWritingEmitsTheEmptyForm) {
    const EncodedVertexTrack encoded = EncodeCompressedVertexTrack(WaveKeys(3, 10), kTimes, false);
    const Bytes& body = encoded.mBody;
    // The body starts with the byte size of the values, low byte first. The key count follows the
    // values, and the vertex count comes two bytes after that; the damage below is placed by these
    // offsets.
    const uint16_t valueBytes = uint16_t(body[0] | (body[1] << 8));
    struct Damage {
        const char* mWhat;
        Bytes mBody;
    };
    std::vector<Damage> damages;
    Bytes more = body; // a vertex count the stream cannot hold
    // This changes the low byte of the vertex count alone; the values and key count stay as
    // encoded.
    more[2 + valueBytes + 2] = 200;
    damages.push_back({"vertex count", more});
    Bytes keys = body; // a key count the stream cannot hold
    keys[2 + valueBytes] = 40;
    damages.push_back({"key count", keys});
    // Announces 65535 bytes of values but supplies three.
    damages.push_back({"size past the end", Bytes{0xFF, 0xFF, 1, 2, 3}});
    // Keeps the true size but only about half of the values, and drops the counts behind them.
    damages.push_back({"cut", Bytes(body.begin(), body.begin() + 2 + valueBytes / 2)});
    for (const Damage& d : damages) {
        TrackReader reader(d.mBody);
        CompressedVertexPositionKeys track;
        EXPECT_FALSE(track.Serialize(&reader.mContext)) << d.mWhat;
        // A refused track must still be usable: it has no keys, and evaluating it gives a
        // contribution of zero.
        EXPECT_EQ(track.GetNumKeys(), 0) << d.mWhat;
        EXPECT_EQ(Evaluate(track, 0.3f).mContribution, 0.0f) << d.mWhat;
    }

    TrackReader reader(body);
    CompressedVertexPositionKeys track;
    ASSERT_TRUE(track.Serialize(&reader.mContext));
    const std::vector<Vector3> before = Elements(Evaluate(track, 0.4f).mValue);
    AnimationLoadContext context;
    const Bytes written = WritePlainStream([&](MetaStream& w) {
        context.mpStream = &w;
        EXPECT_TRUE(track.Serialize(&context));
    });
    // No value bytes, no keys, but the vertex count of 10 is kept.
    const Bytes emptyForm = {0, 0, 0, 0, 10, 0, 0};
    ASSERT_GE(written.size(), emptyForm.size());
    // The written stream has other bytes ahead of the body, so the comparison is made from its
    // end. The size check above keeps that iterator inside the vector.
    EXPECT_TRUE(std::equal(emptyForm.begin(), emptyForm.end(), written.end() - ptrdiff_t(emptyForm.size())));
    EXPECT_EQ(Elements(Evaluate(track, 0.4f).mValue), before); // still evaluates
    TrackReader back(emptyForm);                               // reads back as a track without keys
    CompressedVertexPositionKeys reread;
    EXPECT_TRUE(reread.Serialize(&back.mContext));
    EXPECT_EQ(reread.GetNumKeys(), 0);
    EXPECT_EQ(EvaluateAs<K3PositionSample>(reread, 0.4f, 1.0f).mContribution, 0.0f);
    // Differs from the empty form only in its key count of 3. It is read into a track that has
    // already been read once.
    const Bytes announced = {0, 0, 3, 0, 10, 0, 0}; // keys announced without their bytes
    TrackReader bad(announced);
    EXPECT_FALSE(reread.Serialize(&bad.mContext));
}

TEST(VertexAnimationValuesTest, CopiesShareTheStreamAndDecodeOnTheirOwn) {
    const EncodedVertexTrack encoded = EncodeCompressedVertexTrack(WaveKeys(5, 8), kTimes, false);
    TrackReader reader(encoded.mBody);
    // Allocated by hand so that the source can be deleted while its copy is still in use.
    auto* source = new CompressedVertexPositionKeys;
    ASSERT_TRUE(source->Serialize(&reader.mContext));
    // Evaluated before copying, so the copy is taken from a track that has already decoded keys,
    // not from a fresh one.
    Evaluate(*source, 0.6f);
    CompressedVertexPositionKeys copy(*source);
    const std::vector<Vector3> sourceAt = Elements(Evaluate(*source, 0.9f).mValue);
    delete source;
    EXPECT_EQ(Elements(Evaluate(copy, 0.9f).mValue), sourceAt);
    // The copy must also be able to step back in time once its source is gone; only the element
    // count is checked.
    EXPECT_EQ(Elements(Evaluate(copy, 0.1f).mValue).size(), 8u);
}

K3PositionSample MakeSample(const std::vector<Vector3>& v) {
    K3PositionSample s;
    K3VertexSampleDataBase* block = s.GetWritableData();
    // Resized before the copy so that mpData has room for the elements.
    K3VertexSampleDataBase::Resize(block, int32_t(v.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!v.empty())
        memcpy(block->mpData, v.data(), v.size() * sizeof(Vector3));
    return s;
}
// The vectors are stored as given, without normalising, so tests pass unit vectors.
K3NormalSample MakeNormalSample(const std::vector<Vector3>& v) {
    K3NormalSample s;
    K3VertexSampleDataBase* block = s.GetWritableData();
    K3VertexSampleDataBase::Resize(block, int32_t(v.size()));
    if (!v.empty())
        memcpy(block->mpData, v.data(), v.size() * sizeof(Vector3));
    return s;
}

TEST(VertexAnimationValuesTest, KeyedTracksShareKeysBlendLinearlyAndTakeTheElementCubic) {
    KeyframedValue<K3PositionSample> track;
    const std::vector<Vector3> v0 = {{0, 0, 0}, {1, 1, 1}}, v1 = {{2, 0, 0}, {1, 3, 1}}, v2 = {{4, 4, 0}, {1, 1, 5}};
    track.AddKey(0.0f, MakeSample(v0));
    track.AddKey(1.0f, MakeSample(v1));
    // Only this key is smooth, so the first interval stays linear and the second becomes cubic.
    track.AddKey(2.0f, MakeSample(v2), eTangentSmooth);
    ComputedValue<K3PositionSample> out = Evaluate(track, -1.0f);
    // Equal block pointers show that a time before the first key hands out the key's own data
    // instead of a copy.
    EXPECT_EQ(out.mValue.GetData(), track.mSamples[0].mValue.GetData()); // a key is shared
    // Halfway, element 0 moves from x = 0 to 2 and gives 1, and element 1 moves from y = 1 to 3
    // and gives 2.
    EXPECT_EQ(Elements(Evaluate(track, 0.5f).mValue), (std::vector<Vector3>{{1, 0, 0}, {1, 2, 1}}));
    // Knot to smooth: the per-element Catmull-Rom with key 2 mirrored across key 1 before, and key 2
    // itself after (the last key).
    const std::vector<Vector3> mirror = {{0, -4, 0}, {1, 5, -3}};
    std::vector<Vector3> want(2);
    for (size_t i = 0; i < 2; ++i)
        want[i] = Vector3{CatmullRom(mirror[i].x, v1[i].x, v2[i].x, v2[i].x, 0.5f),
                          CatmullRom(mirror[i].y, v1[i].y, v2[i].y, v2[i].y, 0.5f),
                          CatmullRom(mirror[i].z, v1[i].z, v2[i].z, v2[i].z, 0.5f)};
    ExpectElementsNear(Elements(Evaluate(track, 1.5f).mValue), want, 1e-5f, "cubic");
    // The keys are untouched by any of it.
    EXPECT_EQ(Elements(track.mSamples[1].mValue), v1);

    KeyframedValue<K3NormalSample> normals;
    normals.AddKey(0.0f, MakeNormalSample({{1, 0, 0}}), eTangentSmooth);
    normals.AddKey(1.0f, MakeNormalSample({{0, 1, 0}}), eTangentSmooth);
    // Unlike the compressed normals, keyed normals come out at unit length between the keys.
    EXPECT_NEAR(Length(EvaluateNormals(normals, 0.5f).mValue.GetElements()[0]), 1.0f, 1e-6f);
    EXPECT_NEAR(Length(EvaluateNormals(normals, 0.5f, 1.0f).mValue.GetElements()[0]), 1.0f, 1e-6f);

    KeyframedValue<K3PositionSample> empty;
    EXPECT_EQ(Evaluate(empty, 0.0f).mValue.GetData(), nullptr);
    SingleValue<K3PositionSample> single(Symbol("s"), MakeSample(v1));
    // A single value has nothing to blend, so its own block is handed out whatever the time.
    EXPECT_EQ(Evaluate(single, 3.0f).mValue.GetData(), single.mValue.GetData());
}

TEST(VertexAnimationValuesTest, EmptyBlendedTowardFullShareAndTheMirrorOfAnEmptyKey) {
    const K3PositionSample full = MakeSample({{1, 2, 3}});
    K3PositionSample result;
    // A share this close to 1 counts as full: the result takes over the block of the target
    // instead of building a blended one.
    InterpolateVertexPositions(result, full, 0.9999995f);
    EXPECT_EQ(result.GetData(), full.GetData());
    // A share of 2 is how a key is mirrored across its neighbour. The empty first sample has no
    // elements to mirror, so the second is returned as it is.
    const K3PositionSample mirror = AnimatedValueTraits<K3PositionSample>::Blend(K3PositionSample(), full, 2.0f);
    EXPECT_EQ(mirror.GetData(), full.GetData());
    const K3PositionSample partial = AnimatedValueTraits<K3PositionSample>::Blend(K3PositionSample(), full, 0.5f);
    // For a partial share the empty sample counts as zeros, so half of (1, 2, 3) is (0.5, 1, 1.5).
    EXPECT_EQ(Elements(partial), (std::vector<Vector3>{{0.5f, 1, 1.5f}}));
}

TEST(VertexAnimationValuesTest, SamplesRoundTripAndRefuseBadBlocks) {
    // Must come before the lookup below, which needs the sample type's serialize operation to be
    // registered.
    RegisterAnimatedValueTypes();
    TypeDescription* type = GetTypeDescription<K3PositionSample>();
    MetaOperation serialize = FindMetaOperation(type, eMetaOpSerialize);
    ASSERT_NE(serialize, nullptr);
    K3PositionSample sample = MakeSample({{1, 2, 3}, {4, 5, 6}});
    const K3PositionSample other = sample; // shared: writing must not disturb it
    const Bytes bytes =
        WritePlainStream([&](MetaStream& w) { EXPECT_NE(serialize(&sample, type, nullptr, &w), eOpFailed); });
    // A read counts as good only if the operation succeeds and the stream has no error. The
    // const_cast is there because Init takes a non-const pointer; the stream is opened for
    // reading.
    const auto readBack = [&](const Bytes& stored, K3PositionSample& into) {
        FileInterface_MemBuffer file;
        file.Init(const_cast<uint8_t*>(stored.data()), int32_t(stored.size()), 0, false);
        MetaStream stream;
        EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeRead));
        return serialize(&into, type, nullptr, &stream) != eOpFailed && !stream.HasError();
    };
    K3PositionSample back;
    ASSERT_TRUE(readBack(bytes, back));
    EXPECT_EQ(Elements(back), Elements(other));

    // The file ends with two 4-byte fields, the element count and the element size, and then two
    // elements of 12 bytes, 24 in all.
    const size_t body = bytes.size() - 8 - 24; // where mNumVerts starts
    // The 24 stored bytes hold two elements, so a count of 3 is already too many. The huge count
    // times 12 would overflow 32 bits, so it must be refused without trusting such a product.
    const struct {
        const char* mWhat;
        size_t mOffset;
        int32_t mValue;
    } bad[] = {{"negative count", body, -1},
               {"count past the bytes", body, 3},
               {"element size", body + 4, 16},
               {"huge count", body, 0x7FFFFFFF}};
    for (const auto& b : bad) {
        Bytes damaged = bytes;
        memcpy(&damaged[b.mOffset], &b.mValue, 4);
        // Starts with one element, so a count of zero afterwards shows that a refused read empties
        // the sample instead of leaving its old content.
        K3PositionSample into = MakeSample({{9, 9, 9}});
        EXPECT_FALSE(readBack(damaged, into)) << b.mWhat;
        EXPECT_EQ(into.GetCount(), 0) << b.mWhat;
    }
}

} // namespace vertex_animation_values_test
