/*
 * Checks how mesh vertex and index streams are coded, decoded and refused when damaged. Most tests
 * start from bytes, made by an encoder or by hand, and write them into a memory file behind the
 * members of a K3IndexBuffer or K3VertexBuffer. A fresh buffer then reads the members first,
 * because count, stride and flags decide how the data after them is taken, and a callback decodes
 * that data from the same open stream. Other tests skip the files and hand a BitBuffer straight to
 * the decoders, comparing them with themselves or with field-by-field reference decoders kept
 * here. The random generators have fixed seeds, so a failure repeats.
 */
#include "animation/Dequantize.h"
#include "common/TypeRegistrationForTests.h"
#include "animation/VertexDeltaStream.h"
#include "common/ConsoleCapture.h"
#include "core/BitBuffer.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "core/Vector3.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/RegisterAllTypes.h"
#include "meta/TypeDescription.h"
#include "render/GlApi.h"
#include "render/K3IndexBuffer.h"
#include "render/K3VertexBuffer.h"
#include "render/MeshStreamCoding.h"
#include "render/MeshStreamEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using MSBytes = std::vector<uint8_t>;

// Runs SetUp before each test. The types have to be registered because the helpers below look up
// type descriptions, and the null GL interface lets the buffers be used without a GL context.
class MeshStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTypesForTests();
        UseNullGlApi();
    }
};

// The members of `object`, then `data`, as a mesh stores a buffer.
template <class T>
MSBytes MSWriteMembersAnd(T& object, const MSBytes& data) {
    // The size is taken after Close, once the stream has finished with the file. The data goes in
    // as raw bytes with no length in front, so a reader learns how much to expect from the members
    // or from the data itself.
    FileMemory file;
    MetaStream stream;
    EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    EXPECT_EQ(PerformMetaOperation(&object, GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &stream), eOpDone);
    stream.WriteBytes(data.data(), uint32_t(data.size()));
    EXPECT_EQ(stream.Close(), 1);
    MSBytes bytes(size_t(file.GetSize()));
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

// Reads the members into `object`, then calls `data` on the stream; its answer and the stream's
// error flag.
template <class T>
bool MSReadMembersAnd(MSBytes& bytes, T& object, const std::function<bool(MetaStream&)>& data,
                      bool* streamError = nullptr) {
    // The buffer reads from `bytes`, so the vector has to stay alive and unchanged for the whole
    // call.
    FileInterface_MemBuffer file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    file.SetName("mesh.d3dmesh");
    MetaStream stream;
    EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeRead));
    PerformMetaOperation(&object, GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &stream);
    // The callback has to run while the stream stands just behind the members, since that is where
    // the data begins.
    const bool ok = data(stream);
    // The flag is copied out here because the stream ends with this function. Tests of damaged
    // data need it besides the returned answer.
    if (streamError)
        *streamError = stream.HasError();
    return ok;
}

// The indices come from `data`, not from `source`, which supplies the members alone. The caller
// must keep `flags` and `data` in agreement: coded bytes with the compressed flag, plain 16-bit or
// 32-bit indices without it.
MSBytes MSIndexFile(int32_t count, int32_t format, uint32_t flags, const MSBytes& data) {
    K3IndexBuffer source;
    EXPECT_TRUE(source.Create(count, format, 0));
    source.SetFlags(flags);
    return MSWriteMembersAnd(source, data);
}

// Works like MSIndexFile for vertices: `size` is the vertex stride in bytes, and `count` and
// `size` reach the file as members ahead of the caller's data.
MSBytes MSVertexFile(int32_t count, int32_t size, uint32_t flags, const MSBytes& data) {
    K3VertexBuffer source;
    EXPECT_TRUE(source.Create(count, size, 0, K3VertexBuffer::eUsageMemory));
    source.SetFlags(flags);
    return MSWriteMembersAnd(source, data);
}

// Copies two bytes per index, so the buffer must hold 16-bit indices. The copy is made between
// Lock and Unlock, and the result no longer depends on the buffer.
std::vector<uint16_t> MSIndicesOf(K3IndexBuffer& buffer) {
    std::vector<uint16_t> out(size_t(buffer.GetNumIndices()));
    EXPECT_TRUE(buffer.Lock());
    memcpy(out.data(), buffer.GetData(), out.size() * 2);
    buffer.Unlock();
    return out;
}

// Float `component` of every vertex's value at `offset`.
std::vector<float> MSFloatsOf(K3VertexBuffer& buffer, int32_t perVertex) {
    // Takes the first `perVertex` floats of each vertex and advances by the vertex size, so other
    // bytes in a wider vertex are skipped. The result is one flat list: with two per vertex,
    // entries 2 and 3 belong to vertex 1.
    std::vector<float> out;
    EXPECT_TRUE(buffer.Lock());
    for (int32_t v = 0; v < buffer.GetNumVerts(); ++v)
        for (int32_t c = 0; c < perVertex; ++c) {
            float value;
            memcpy(&value, buffer.GetData() + v * buffer.GetVertSize() + 4 * c, 4);
            out.push_back(value);
        }
    buffer.Unlock();
    return out;
}

// Writes a member through its registered offset, bypassing Create, so a test can store a count or
// stride such as -1. The member has to be a four-byte integer. On an unknown name the ASSERT
// leaves this helper only, and the calling test goes on.
void MSPokeInt(void* object, TypeDescription* description, const char* name, int32_t value) {
    MemberDescription* member = description->GetMemberDescription(name);
    ASSERT_NE(member, nullptr) << name;
    memcpy(static_cast<uint8_t*>(object) + member->mOffset, &value, 4);
}

template <class T>
void MSPokeInt(T& object, const char* name, int32_t value) {
    MSPokeInt(&object, GetTypeDescription<T>(), name, value);
}

// Gives the floats in the machine's own byte order, ready to stand in a stream as they are.
MSBytes MSFloatBytes(std::initializer_list<float> values) {
    MSBytes bytes(values.size() * 4);
    memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// Appends the parts in order with nothing between them. A braced list of numbers counts as one
// part, so {2, 2, 2, 2} adds four bytes.
MSBytes MSJoin(std::initializer_list<MSBytes> parts) {
    MSBytes out;
    for (const MSBytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace

// An n-bit field counts from 0 to 2^n - 1, and its two end values must give the ends of the range
// exactly, which is why they are compared with EXPECT_EQ. Inside the range rounding is allowed: 5
// of 15 over 0 to 3 is 1.
TEST_F(MeshStreamTest, DequantizeRulesAtTheEnds) {
    EXPECT_EQ(DequantizeRange(0, 4, -2.0f, 6.0f), -2.0f);
    EXPECT_EQ(DequantizeRange(15, 4, -2.0f, 6.0f), 6.0f);
    EXPECT_EQ(DequantizeRange(123, 0, -2.0f, 6.0f), 6.0f) << "width 0 gives max";
    EXPECT_FLOAT_EQ(DequantizeRange(5, 4, 0.0f, 3.0f), 1.0f);
    // A full 32-bit field is the edge for the mask, because shifting a 32-bit one by 32 places is
    // undefined in C++.
    EXPECT_EQ(DequantizeRange(0xFFFFFFFFu, 32, 1.0f, 2.0f), 2.0f);
    EXPECT_EQ(DequantizeUnsigned(7, 3, 5.0f), 5.0f);
    EXPECT_EQ(DequantizeUnsigned(0, 3, 5.0f), 0.0f);
    // Three bits over -2 to 2 give seven steps of 4/7, and none lands on zero: fields 3 and 4 are
    // about -0.29 and 0.29. A component that should stay put therefore needs width 0, which gives
    // exactly 0.
    EXPECT_EQ(DequantizeSymmetric(0, 3, 2.0f), -2.0f);
    EXPECT_EQ(DequantizeSymmetric(7, 3, 2.0f), 2.0f);
    EXPECT_EQ(DequantizeSymmetric(5, 0, 2.0f), 0.0f);
}

// indices 0A 00 | 04 00 00 00 | 23 D0 02 00, three of them: 10, 15, 13.
TEST_F(MeshStreamTest, HandMadeIndicesDecodeAndEncode) {
    // The first two bytes hold index 10 itself and the next four the block size. The block then
    // carries the steps +5 and -2.
    const MSBytes handMade = {0x0A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x23, 0xD0, 0x02, 0x00};
    const uint16_t values[] = {10, 15, 13};
    EXPECT_EQ(EncodeMeshIndices(values, 3), handMade);

    MSBytes file = MSIndexFile(3, K3IndexBuffer::kFormat16, K3IndexBuffer::kFlagCompressed, handMade);
    K3IndexBuffer buffer;
    ASSERT_TRUE(MSReadMembersAnd<K3IndexBuffer>(file, buffer, [&](MetaStream& s) { return buffer.SerializeData(s); }));
    EXPECT_EQ(MSIndicesOf(buffer), (std::vector<uint16_t>{10, 15, 13}));
}

// Header 02 02 02 02, floats 0, 1, 0.25, 0.5, then 04 00 00 00 | 27 03 00 00: an all-ones range
// field gives the maximum 1, a u width of 0 leaves u, v moves +1 then -1.
TEST_F(MeshStreamTest, HandMadeCoordinatesDecodeAndEncode) {
    // Read from the lowest bit up, 27 03 gives flag 1, range field 3, widths 0 and 1, and run 2.
    // The v fields 1 and 0 follow, so v goes from 0.5 to 1.5 and back to 0.5.
    const MSBytes handMade =
        MSJoin({{2, 2, 2, 2}, MSFloatBytes({0.0f, 1.0f, 0.25f, 0.5f}), {4, 0, 0, 0, 0x27, 0x03, 0, 0}});
    const float uv[] = {0.25f, 0.5f, 0.25f, 1.5f, 0.25f, 0.5f};
    // These settings fix the field sizes in the expected header, so the comparison below can be
    // byte for byte.
    MeshStreamEncoding encoding;
    encoding.mRangeBits = 2;
    encoding.mRunBits = 2;
    encoding.mMaxWidth = 3;
    EXPECT_EQ(EncodeMeshCoordinates(uv, 3, encoding), handMade);

    MSBytes file = MSVertexFile(3, 8, K3VertexBuffer::kFlagCompressed, handMade);
    K3VertexBuffer buffer;
    ASSERT_TRUE(MSReadMembersAnd<K3VertexBuffer>(file, buffer,
                                                 [&](MetaStream& s) { return buffer.SerializeCoordinateData(s); }));
    EXPECT_EQ(MSFloatsOf(buffer, 2), std::vector<float>(std::begin(uv), std::end(uv)));
}

TEST_F(MeshStreamTest, IndicesRoundTripPlainAndCoded) {
    std::mt19937 random(7);
    // The steps between these wrap modulo 65536: 0 to 65535 is -1, and 1 to 40000 is +39999, which
    // fits 15 bits only as -25537. The repeated 40000 adds a step of zero.
    std::vector<uint16_t> indices = {0, 65535, 1, 40000, 40000, 7};
    // One index in three may be as high as 29999 while the others stay below 300, so large and
    // small steps alternate.
    for (int32_t i = 0; i < 500; ++i)
        indices.push_back(uint16_t(random() % (i % 3 ? 300 : 30000)));
    const MSBytes coded = EncodeMeshIndices(indices.data(), int32_t(indices.size()));
    ASSERT_FALSE(coded.empty());
    // The same indices must come out of both layouts. The flag in the members is what tells
    // SerializeData which one follows.
    for (const bool compressed : {false, true}) {
        MSBytes plain(indices.size() * 2);
        memcpy(plain.data(), indices.data(), plain.size());
        MSBytes file = MSIndexFile(int32_t(indices.size()), K3IndexBuffer::kFormat16, compressed ? 1u : 0u,
                                   compressed ? coded : plain);
        K3IndexBuffer buffer;
        ASSERT_TRUE(
            MSReadMembersAnd<K3IndexBuffer>(file, buffer, [&](MetaStream& s) { return buffer.SerializeData(s); }));
        EXPECT_EQ(MSIndicesOf(buffer), indices) << "compressed " << compressed;
    }
    // Half of 65536 is the one step that wrapping cannot shorten: +32768 and -32768 reach the same
    // index, and both need 16 bits. The encoder reports this with an empty result, so callers must
    // check for one.
    const uint16_t halfTurn[] = {0, 32768};
    EXPECT_TRUE(EncodeMeshIndices(halfTurn, 2).empty()) << "no 15-bit magnitude holds 32768";
}

// Encoded streams read back through the buffers within the encoders' error.
TEST_F(MeshStreamTest, VertexStreamsRoundTripWithinTheirError) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> spread(-2.0f, 2.0f);
    constexpr int32_t kCount = 70;
    std::vector<float> positions, coordinates, weights, directions, predicted;
    // The values mix change with repetition. Each fifth position copies the one before, v stays at
    // 0.5 for six vertices in seven, and two weight pairs in three are (0.25, 0.5). Predicted
    // angles lie within about 0.02 of the true ones, so the direction corrections stay small.
    for (int32_t v = 0; v < kCount; ++v) {
        for (int32_t c = 0; c < 3; ++c)
            positions.push_back(v % 5 == 4 ? positions[size_t(3 * (v - 1) + c)] : spread(random));
        coordinates.push_back(spread(random));
        coordinates.push_back(v % 7 ? 0.5f : spread(random));
        const float w0 = v % 3 ? 0.25f : std::fabs(spread(random)) / 4.0f;
        weights.push_back(w0);
        weights.push_back(v % 3 ? 0.5f : w0);
        const Vector3 d = Normalized(Vector3{spread(random), spread(random), spread(random)});
        directions.insert(directions.end(), {d.x, d.y, d.z});
        predicted.push_back(AnglesFromDirection(d).x + 0.01f * spread(random));
        predicted.push_back(AnglesFromDirection(d).y + 0.01f * spread(random));
    }
    // The 1e-5 bounds below need fields this wide: 24 bits over a span of 8 give steps of about
    // 5e-7.
    MeshStreamEncoding fine;
    fine.mMaxWidth = 24;
    // mpExpected points at the vectors above, and the directions reader captures `predicted` by
    // reference, so the cases are valid only inside this test.
    struct Case {
        const char* mpName;
        MSBytes mData;
        int32_t mPerVertex;
        const std::vector<float>* mpExpected;
        float mError;
        std::function<bool(K3VertexBuffer&, MetaStream&)> mRead;
    };
    // Two values in [-2, 2] differ by at most 4, so a seven-bit symmetric field spans 8 in 127
    // steps, and half a step is 4 / 127, about 0.0315. Five percent is added on top. The bound is
    // the same for the last vertex as for the first, so errors must not pile up although the
    // decoder sums its steps.
    const Case cases[] = {
        {"positions", EncodeMeshPositions(positions.data(), kCount), 3, &positions, 4.0f / 127.0f * 1.05f,
         [](K3VertexBuffer& b, MetaStream& s) { return b.SerializePositionData(s); }},
        {"coordinates", EncodeMeshCoordinates(coordinates.data(), kCount, fine), 2, &coordinates, 1e-5f,
         [](K3VertexBuffer& b, MetaStream& s) { return b.SerializeCoordinateData(s); }},
        {"weights", EncodeMeshWeights(weights.data(), kCount, fine), 2, &weights, 1e-5f,
         [](K3VertexBuffer& b, MetaStream& s) { return b.SerializeWeightData(s); }},
        {"directions", EncodeMeshDirections(directions.data(), predicted.data(), kCount), 3, &directions, 1e-4f,
         [&](K3VertexBuffer& b, MetaStream& s) { return b.SerializeDirectionData(s, predicted.data(), kCount); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // A wider vertex than the value: the stride is the vertex size.
        MSBytes file = MSVertexFile(kCount, 4 * c.mPerVertex + 4, K3VertexBuffer::kFlagCompressed, c.mData);
        K3VertexBuffer buffer;
        ASSERT_TRUE(MSReadMembersAnd<K3VertexBuffer>(file, buffer, [&](MetaStream& s) { return c.mRead(buffer, s); }));
        std::vector<float> decoded;
        ASSERT_TRUE(buffer.Lock());
        for (int32_t v = 0; v < kCount; ++v)
            for (int32_t k = 0; k < c.mPerVertex; ++k) {
                float value;
                memcpy(&value, buffer.GetData() + v * buffer.GetVertSize() + 4 * k, 4);
                decoded.push_back(value);
            }
        buffer.Unlock();
        // ASSERT stops at the first value outside the bound, since one wrong step would shift the
        // values summed after it as well.
        for (size_t i = 0; i < decoded.size(); ++i)
            ASSERT_NEAR(decoded[i], (*c.mpExpected)[i], c.mError) << "value " << i;
    }
}

TEST_F(MeshStreamTest, PositionsFeedTheirSamples) {
    const float positions[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Flags of 0 mean plain floats, so the samples have to be filled without any decoding. Two
    // samples of three vertices are the first two, hence the first six floats.
    MSBytes file = MSVertexFile(3, 12, 0, MSFloatBytes({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    K3VertexBuffer buffer;
    float samples[6] = {};
    ASSERT_TRUE(MSReadMembersAnd<K3VertexBuffer>(
        file, buffer, [&](MetaStream& s) { return buffer.SerializePositionData(s, samples, 2); }));
    EXPECT_TRUE(std::equal(samples, samples + 6, positions));
    EXPECT_EQ(MSFloatsOf(buffer, 3), std::vector<float>(std::begin(positions), std::end(positions)));
}

// Each damaged stream fails with one "Render" line, a stream error, and no GL buffer.
TEST_F(MeshStreamTest, HostileStreamsFailCleanly) {
    // Four field sizes and four floats make the 20-byte header. A case that gets past it adds a
    // four-byte block size and then the block.
    const MSBytes header = MSJoin({{2, 2, 2, 2}, MSFloatBytes({0.0f, 1.0f, 0.25f, 0.5f})});
    // Byte 1 is the size of the first width field, and 33 is more than the 32 bits one field may
    // have.
    MSBytes wide = header;
    wide[1] = 33;
    const float predicted[4] = {};
    // mFlags of 1 marks the data as coded and 0 as plain. mCount and mSize are stored unchecked,
    // so they may contradict mData.
    struct Case {
        const char* mpName;
        int32_t mCount;
        int32_t mSize;
        uint32_t mFlags;
        MSBytes mData;
        std::function<bool(K3VertexBuffer&, MetaStream&)> mRead;
    };
    auto coords = [](K3VertexBuffer& b, MetaStream& s) { return b.SerializeCoordinateData(s); };
    auto weights = [](K3VertexBuffer& b, MetaStream& s) { return b.SerializeWeightData(s); };
    auto positions = [](K3VertexBuffer& b, MetaStream& s) { return b.SerializePositionData(s); };
    // Each case breaks one rule. A block size of 200 has 4 bytes behind it; a first vertex and a
    // run of two cannot fill 40 vertices; three plain 12-byte vertices need 36 bytes and get 20;
    // 2^21 vertices of 64 bytes would take 128 MiB. The last case has predictions for two vertices
    // where the buffer holds three.
    const Case cases[] = {
        {"block past the data", 3, 8, 1, MSJoin({header, {200, 0, 0, 0, 0x27, 3, 0, 0}}), coords},
        {"stream ends early", 40, 8, 1, MSJoin({header, {4, 0, 0, 0, 0x27, 3, 0, 0}}), coords},
        {"width above 32 bits", 3, 8, 1, MSJoin({wide, {4, 0, 0, 0, 0x27, 3, 0, 0}}), weights},
        {"run field of no bits", 3, 8, 1, MSJoin({{2, 2, 2, 0}, MSFloatBytes({0, 1, 0, 0}), {4, 0, 0, 0, 1, 0, 0, 0}}),
         coords},
        {"stride below the value", 3, 4, 0, MSBytes(12), coords},
        {"stride below a position", 3, 8, 1, MSBytes(24), positions},
        {"plain past the data", 3, 12, 0, MSBytes(20), positions},
        {"above the buffer limit", 1 << 21, 64, 0, MSBytes(16), positions},
        {"negative count", -1, 12, 0, MSBytes(16), positions},
        {"header cut short", 3, 12, 1, MSBytes(6),
         [](K3VertexBuffer& b, MetaStream& s) { return b.SerializeDirectionData(s, nullptr, 0); }},
        {"directions without predictions", 3, 12, 1, MSJoin({header, {4, 0, 0, 0, 0x27, 3, 0, 0}}),
         [&](K3VertexBuffer& b, MetaStream& s) { return b.SerializeDirectionData(s, predicted, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        K3VertexBuffer source;
        // The counts go in through the member offsets, because some of these buffers, such as one
        // with -1 vertices, are not meant to exist.
        MSPokeInt(source, "mNumVerts", c.mCount);
        MSPokeInt(source, "mVertSize", c.mSize);
        source.SetFlags(c.mFlags);
        MSBytes file = MSWriteMembersAnd(source, c.mData);
        // Capture begins after the file is written, so that only what the read reports is counted.
        ConsoleCapture capture;
        K3VertexBuffer buffer;
        bool streamError = false;
        EXPECT_FALSE(MSReadMembersAnd<K3VertexBuffer>(
            file, buffer, [&](MetaStream& s) { return c.mRead(buffer, s); }, &streamError));
        EXPECT_TRUE(streamError);
        // Has to be an ASSERT, because Last below needs a captured line.
        ASSERT_EQ(capture.Count(), 1u);
        EXPECT_EQ(capture.Last().Category(), "Render");
        // A failed read must leave no vertex data behind, even if decoding had started.
        EXPECT_EQ(buffer.GetData(), nullptr);
    }
}

TEST_F(MeshStreamTest, HostileIndexStreamsFailCleanly) {
    struct Case {
        const char* mpName;
        int32_t mCount;
        int32_t mFormat;
        uint32_t mFlags;
        MSBytes mData;
    };
    // The four block bytes hold the indices 10, 15 and 13, so 300 of them cannot be filled, and a
    // block size of 40 reaches past the end. One byte is half of the first index, four plain bytes
    // are two indices of three, and 2^25 indices of four bytes would take 128 MiB.
    const Case cases[] = {
        {"coded 32-bit indices", 3, K3IndexBuffer::kFormat32, 1, {0x0A, 0, 4, 0, 0, 0, 0x23, 0xD0, 2, 0}},
        {"coded block past the data", 3, K3IndexBuffer::kFormat16, 1, {0x0A, 0, 40, 0, 0, 0, 0x23, 0xD0, 2, 0}},
        {"coded stream ends early", 300, K3IndexBuffer::kFormat16, 1, {0x0A, 0, 4, 0, 0, 0, 0x23, 0xD0, 2, 0}},
        {"first index missing", 3, K3IndexBuffer::kFormat16, 1, {0x0A}},
        {"plain past the data", 3, K3IndexBuffer::kFormat16, 0, {1, 0, 2, 0}},
        {"negative count", -2, K3IndexBuffer::kFormat16, 0, {}},
        {"above the buffer limit", 1 << 25, K3IndexBuffer::kFormat32, 0, MSBytes(64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        K3IndexBuffer source;
        // The name is looked up as text, so it must be spelled the way the member is registered.
        MSPokeInt(source, "mNumIndicies", c.mCount);
        MSPokeInt(source, "mFormat", c.mFormat);
        source.SetFlags(c.mFlags);
        MSBytes file = MSWriteMembersAnd(source, c.mData);
        ConsoleCapture capture;
        K3IndexBuffer buffer;
        bool streamError = false;
        EXPECT_FALSE(MSReadMembersAnd<K3IndexBuffer>(
            file, buffer, [&](MetaStream& s) { return buffer.SerializeData(s); }, &streamError));
        EXPECT_TRUE(streamError);
        ASSERT_EQ(capture.Count(), 1u);
        EXPECT_EQ(capture.Last().Category(), "Render");
        // Zero is the GL name for no buffer.
        EXPECT_EQ(buffer.GetGLBuffer(), 0u);
    }
}

// Serialising in write mode must refuse a buffer whose flag says compressed, with one console line
// for each refused call. A buffer that came from a coded file therefore needs its flag changed
// before its data can be saved.
TEST_F(MeshStreamTest, CodedBuffersAreNotWritten) {
    K3IndexBuffer indices;
    ASSERT_TRUE(indices.Create(3, K3IndexBuffer::kFormat16, 0));
    indices.SetFlags(K3IndexBuffer::kFlagCompressed);
    K3VertexBuffer vertices;
    ASSERT_TRUE(vertices.Create(3, 12, 0, K3VertexBuffer::eUsageMemory));
    vertices.SetFlags(K3VertexBuffer::kFlagCompressed);
    FileMemory file;
    MetaStream stream;
    ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    ConsoleCapture capture;
    EXPECT_FALSE(indices.SerializeData(stream));
    EXPECT_FALSE(vertices.SerializePositionData(stream));
    EXPECT_EQ(capture.Count(), 2u);
    stream.Close();
}

// Two triangles in the z = 0 plane share vertices 1 and 2; vertex 3 is in none (it inherits vertex
// 2's angles); vertex 4 is only in a degenerate triangle (a zero normal that still counts, giving
// the angles of (0, 0, 0)); the last triangle reaches outside the vertices and is skipped.
TEST_F(MeshStreamTest, PredictionsOnASmallTriangleSet) {
    // Six vertices of three floats each. Every normal is +z, and the coordinates of the vertices
    // in the two valid triangles equal their x and y.
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5, 2, 2, 2, 1, 1, 0};
    const float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float coordinates[] = {0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1};
    const uint16_t indices[] = {0, 1, 2, 1, 5, 2, 4, 4, 4, 0, 1, 9};
    // A range is a first index and a number of triangles. {0, 2} covers indices 0 to 5, and {6, 2}
    // covers 6 to 11, which are the degenerate triangle and the one naming vertex 9.
    const MeshTriangleRange ranges[] = {{0, 2}, {6, 2}};
    MeshGeometry geometry;
    geometry.mpPositions = positions;
    geometry.mpNormals = normals;
    geometry.mpCoordinates = coordinates;
    geometry.mVertexCount = 6;
    geometry.mpIndices = indices;
    geometry.mIndexCount = 12;
    geometry.mpRanges = ranges;
    geometry.mRangeCount = 2;

    // Vertex order (A - B) x (A - C) of (0,0,0), (1,0,0), (0,1,0) points along +z: angles (0, 0).
    float angles[12];
    PredictNormalAngles(geometry, angles);
    const float halfPi = 1.5707964f;
    // Each vertex has two angles: the turn around z, then the angle away from +z. So (0, 0) is +z
    // and (0, pi/2) is +x. Vertex 4 owns entries 8 and 9, where the cosine of a zero z gives pi/2.
    const float expected[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, halfPi, 0, 0};
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_NEAR(angles[i], expected[i], 1e-6f) << "angle " << i;

    // Coordinates follow x and y, so the tangent is +x: (0, pi/2); vertex 3 has no tangent sum.
    PredictTangentAngles(geometry, angles);
    // Vertices 3 and 4 are left out, so this loop fixes no tangent for a vertex without a valid
    // triangle.
    for (int32_t v : {0, 1, 2, 5}) {
        EXPECT_NEAR(angles[2 * v], 0.0f, 1e-6f) << v;
        EXPECT_NEAR(angles[2 * v + 1], halfPi, 1e-6f) << v;
    }

    // The predictions are what coded directions start from.
    const float direction[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1};
    // The tangents have overwritten `angles`, so the normals are predicted again. Encoder and
    // decoder must be given the same predictions, because the stream holds only the differences
    // from them. Here each direction equals its prediction, including (1, 0, 0) at vertex 4.
    PredictNormalAngles(geometry, angles);
    const MSBytes coded = EncodeMeshDirections(direction, angles, 6);
    MSBytes file = MSVertexFile(6, 12, K3VertexBuffer::kFlagCompressed, coded);
    K3VertexBuffer buffer;
    float samples[6];
    ASSERT_TRUE(MSReadMembersAnd<K3VertexBuffer>(
        file, buffer, [&](MetaStream& s) { return buffer.SerializeDirectionData(s, angles, 6, samples, 2); }));
    const std::vector<float> decoded = MSFloatsOf(buffer, 3);
    for (int32_t i = 0; i < 18; ++i)
        EXPECT_NEAR(decoded[size_t(i)], direction[i], 1e-4f) << i;
    // Entry 5 is z of the second sample, which is vertex 1 with direction (0, 0, 1).
    EXPECT_NEAR(samples[5], 1.0f, 1e-4f);
}

TEST_F(MeshStreamTest, PositionKeyCutsRunsAtTheCount) {
    // Header: R 0, widths 1, 1, 1, run width 4, ranges 0 and 0; one block: raw range 1, widths
    // 1, 1, 1, run 15 though two elements are wanted.
    MeshBitWriter bits;
    // The fields follow the order in which MSReferencePositions reads them: 4 bits, three times 3
    // bits, 4 bits and two floats. All are packed without padding, so one wrong size shifts
    // everything after it.
    bits.Write(0, 4);
    for (int32_t c = 0; c < 3; ++c)
        bits.Write(1, 3);
    bits.Write(4, 4);
    bits.WriteFloat(0.0f);
    bits.WriteFloat(0.0f);
    // Flag 0 announces the range as a raw float. Flag 1 would announce a field between the two
    // range ends.
    bits.Write(0, 1);
    bits.WriteFloat(1.0f);
    for (int32_t c = 0; c < 3; ++c)
        bits.Write(1, 1);
    bits.Write(15, 4);
    // All fifteen elements are present, so the count ends the run and not the end of the data.
    // Flag 0 means the element moves; 7 sets the three one-bit fields, +1 each, and 0 clears them,
    // -1 each. The first position is thus (1, 1, 1) and the second (0, 0, 0).
    for (int32_t e = 0; e < 15; ++e) {
        bits.Write(0, 1);
        bits.Write(e % 2 ? 0 : 7, 3);
    }
    const MSBytes bytes = bits.GetBytes();
    BitBuffer reader;
    reader.SetBuffer(bytes.data(), uint32_t(bytes.size()));
    // The nines mark the third vertex, which must stay as it was because the count is 2.
    float out[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_TRUE(DecodeVertexPositionKey(out, 2, 12, reader));
    const float expected[] = {1, 1, 1, 0, 0, 0, 9, 9, 9};
    EXPECT_TRUE(std::equal(out, out + 9, expected));
}

// Runs that lie inside the data are read in bulk and the rest field by field, so where the data
// ends must not change a decoded bit: each stream decodes the same with and without slack after it.
TEST_F(MeshStreamTest, DecodersAgreeWhereverTheDataEnds) {
    constexpr int32_t kCount = 700;
    constexpr int32_t kStride = 16;
    std::mt19937 random(7);
    std::vector<float> positions, coordinates, weights, directions, angles;
    std::vector<uint16_t> indices;
    // Smooth curves with some noise give groups of varying width and length, so runs end at many
    // places relative to the end of the data.
    for (int32_t v = 0; v < kCount; ++v) {
        const float t = 0.05f * float(v);
        positions.insert(positions.end(), {std::sin(t) * 4.0f, std::cos(0.7f * t), float(random() % 100) * 0.01f});
        coordinates.insert(coordinates.end(), {std::fmod(t, 1.0f), float(random() % 64) / 64.0f});
        // A new weight comes with each fifth vertex and is repeated for the next four. Vertex 0
        // draws a new one, so there is a previous weight whenever one is copied.
        const float w = v % 5 ? weights.empty() ? 0.5f : weights[weights.size() - 2] : 0.3f + 0.02f * float(v % 17);
        weights.insert(weights.end(), {w, 0.5f * (1.0f - w)});
        const float a = t, b = 0.4f + 0.002f * float(v);
        directions.insert(directions.end(), {std::cos(a) * std::sin(b), std::sin(a) * std::sin(b), std::cos(b)});
        angles.insert(angles.end(), {a + 0.01f * float(int(random() % 9) - 4), b});
        // About three in four indices follow the vertex number in small steps, and the others jump
        // anywhere in 16 bits.
        indices.push_back(uint16_t(random() % 4 ? v : random()));
    }
    MeshStreamEncoding narrow;
    narrow.mRunBits = 3; // many short groups
    narrow.mMaxWidth = 9;
    // mHeaderBytes also selects the decoder below. It is 0 for positions, whose header is part of
    // the bit stream, and 2 for indices, where the bytes are the first index.
    const struct {
        const char* mName;
        MSBytes mBytes;
        size_t mHeaderBytes; // before the u32 block size
    } kStreams[] = {
        {"positions", EncodeMeshPositions(positions.data(), kCount), 0},
        {"coordinates", EncodeMeshCoordinates(coordinates.data(), kCount), MeshStreamHeader::kByteSize},
        {"narrow coordinates", EncodeMeshCoordinates(coordinates.data(), kCount, narrow), MeshStreamHeader::kByteSize},
        {"weights", EncodeMeshWeights(weights.data(), kCount), MeshStreamHeader::kByteSize},
        {"directions", EncodeMeshDirections(directions.data(), angles.data(), kCount), MeshStreamHeader::kByteSize},
        {"indices", EncodeMeshIndices(indices.data(), kCount), 2},
    };
    for (const auto& stream : kStreams) {
        SCOPED_TRACE(stream.mName);
        // An encoder that fails returns nothing, and the iterator arithmetic below would then
        // leave the vector.
        ASSERT_GT(stream.mBytes.size(), stream.mHeaderBytes + 4);
        MeshStreamHeader header;
        if (stream.mHeaderBytes == MeshStreamHeader::kByteSize)
            header.FromBytes(stream.mBytes.data());
        uint16_t first = 0;
        if (stream.mHeaderBytes == 2)
            memcpy(&first, stream.mBytes.data(), 2);
        // The decoders take the bits after the block size, so the header and the four size bytes
        // are cut off.
        const MSBytes block(stream.mBytes.begin() + ptrdiff_t(stream.mHeaderBytes) + 4, stream.mBytes.end());
        MSBytes padded = block;
        padded.resize(block.size() + 64, 0);
        std::vector<uint8_t> decoded[2];
        uint32_t endPositions[2] = {0, 0};
        // The first pass ends exactly with the data, which forces the careful path near the end.
        // The second has 64 zero bytes behind the data, so bulk reads may go on to the last
        // element.
        for (int32_t pass = 0; pass < 2; ++pass) {
            const MSBytes& data = pass == 0 ? block : padded;
            BitBuffer bits;
            bits.SetBuffer(data.data(), uint32_t(data.size()));
            // Both passes start from the same fill, so the comparison also covers the bytes a
            // decoder is not supposed to touch.
            decoded[pass].assign(size_t(kCount) * kStride, 0xAB);
            uint8_t* out = decoded[pass].data();
            bool ok = false;
            // Apart from the header size, the first letter of the name decides: 'w' is weights,
            // 'd' is directions, and the rest, such as "narrow coordinates", are coordinates. A
            // new or renamed stream must fit this scheme.
            if (stream.mHeaderBytes == 0)
                ok = DecodeVertexPositionKey(out, kCount, kStride, bits);
            else if (stream.mHeaderBytes == 2)
                ok = DecodeMeshIndices(bits, first, reinterpret_cast<uint16_t*>(out), kCount);
            else if (stream.mName[0] == 'w')
                ok = DecodeMeshWeights(header, bits, out, kCount, kStride);
            else if (stream.mName[0] == 'd')
                ok = DecodeMeshDirections(header, bits, angles.data(), out, kCount, kStride);
            else
                ok = DecodeMeshCoordinates(header, bits, out, kCount, kStride);
            EXPECT_TRUE(ok) << pass;
            EXPECT_FALSE(bits.HasOverrun()) << pass;
            endPositions[pass] = bits.GetBitPosition();
        }
        // Reading ahead in bulk must not move the position past the last field used, whatever
        // follows the stream.
        EXPECT_EQ(endPositions[0], endPositions[1]);
        EXPECT_TRUE(decoded[0] == decoded[1]);
    }
}

// The fraction of a symmetric field is taken as a double product instead of a float division; it
// must be the float quotient for every field of every width.
TEST_F(MeshStreamTest, SymmetricFieldFractionIsTheFloatQuotient) {
    // Up to 24 bits each field value and the mask are exact as floats, and there are few enough,
    // about 33 million in all, to try every one.
    for (uint32_t width = 1; width <= 24; ++width) {
        const uint32_t mask = DequantizeFieldMask(width);
        const SymmetricDequantizer dequantize(width, 1.0f);
        for (uint32_t value = 0; value <= mask; ++value) {
            const float quotient = float(value) / float(mask);
            if (dequantize.Fraction(value) != quotient) {
                // One report per width is enough; without the break a wrong width could report
                // millions of values.
                ADD_FAILURE() << "width " << width << " value " << value;
                break;
            }
        }
    }
    std::mt19937 random(11);
    for (uint32_t width = 25; width <= 32; ++width) {
        const uint32_t mask = DequantizeFieldMask(width);
        const SymmetricDequantizer dequantize(width, 3.5f);
        for (int32_t i = 0; i < 20000; ++i) {
            // Wider fields are sampled, beginning with the three largest values, where converting
            // to float rounds. Random values may have bits above the width, which Fraction has to
            // ignore as the mask does here.
            const uint32_t value = i < 3 ? mask - uint32_t(i) : uint32_t(random());
            ASSERT_EQ(dequantize.Fraction(value), float(value & mask) / float(mask)) << width << " " << value;
            // 7 and -3.5 are twice the range and minus the range for 3.5. The fma rounds once, so
            // a separate multiply and add could differ in the last bit.
            ASSERT_EQ(dequantize(value), std::fma(7.0f, float(value & mask) / float(mask), -3.5f));
        }
    }
}

namespace {

// Field-by-field decoders of the stream layouts (MeshStreamCoding.h, VertexDeltaStream.h), reading
// every field through BitBuffer::ReadBits and dequantising with the float division, as the reference
// for the decoders' bulk paths. Values go to `out`, `perVertex` floats at each `stride` bytes.
float MSReferenceSymmetric(uint32_t value, uint32_t width, float range) {
    // The mask would be 0 here and the division below 0 / 0, so no width means no change.
    if (width == 0)
        return 0.0f;
    const uint32_t mask = DequantizeFieldMask(width);
    // Maps 0 to -range and the all-ones field to +range. With width 2 and range 3, the fields 0 to
    // 3 give -3, -1, 1 and 3, up to rounding.
    return std::fma(2.0f * range, float(value & mask) / float(mask), -range);
}

// The kinds differ in the flag before each vertex. Coordinates have none; for weights a set flag
// repeats the last pair; for directions a clear flag starts from the prediction and a set one from
// the last pair.
enum MSPairKind { kMSCoordinates, kMSWeights, kMSDirections };

// Decodes two running values in groups, each with its own range, two field widths and a run
// length. The first vertex comes from the header and uses no bits. Returns false on a run of zero
// or on reading past the end.
bool MSReferencePairs(MSPairKind kind, const MeshStreamHeader& header, BitBuffer& bits, const float* predicted,
                      uint8_t* out, int32_t count, int32_t stride) {
    float value[2] = {header.mFirst[0], header.mFirst[1]};
    const auto emit = [&](int32_t vertex) {
        // For directions the pair is two angles, and only the output is turned into a vector, so
        // later steps still add to the angles. Bytes beyond the 12 or 8 written keep their
        // content.
        float xyz[3] = {value[0], value[1], 0.0f};
        if (kind == kMSDirections) {
            const Vector3 d = DirectionFromAngles(value[0], value[1]);
            xyz[0] = d.x, xyz[1] = d.y, xyz[2] = d.z;
        }
        memcpy(out + vertex * stride, xyz, kind == kMSDirections ? 12 : 8);
    };
    emit(0);
    for (int32_t done = 1; done < count;) {
        // The order of these reads is the format: flag, range, both widths, run. A set flag means
        // a short field between the header's range ends, a clear one a full float.
        const float range = bits.ReadBit() ? DequantizeRange(bits.ReadBits(header.mRangeBits), header.mRangeBits,
                                                             header.mRangeMin, header.mRangeMax)
                                           : bits.ReadFloat();
        const uint32_t width1 = bits.ReadBits(header.mWidthBits1), width2 = bits.ReadBits(header.mWidthBits2);
        // The last run may claim more vertices than are left, so it is cut at the count.
        const int32_t run = std::min(int32_t(bits.ReadBits(header.mRunBits)), count - done);
        // Without the test for zero, a run of no vertices would repeat this loop without advancing
        // `done`. A run too large for a signed integer turns negative and fails here too.
        if (bits.HasOverrun() || run <= 0)
            return false;
        for (int32_t i = 0; i < run; ++i, ++done) {
            const uint32_t flag = kind == kMSCoordinates ? 0 : bits.ReadBit();
            // The prediction replaces the pair before the correction is added, so an error in
            // earlier vertices is not carried into this one.
            if (kind == kMSDirections && !flag) {
                value[0] = predicted[2 * done];
                value[1] = predicted[2 * done + 1];
            }
            // A repeated weight pair has no fields in the stream, so reading them anyway would
            // misplace all that follows.
            if (kind != kMSWeights || !flag) {
                value[0] += MSReferenceSymmetric(bits.ReadBits(width1), width1, range);
                value[1] += MSReferenceSymmetric(bits.ReadBits(width2), width2, range);
            }
            emit(done);
        }
    }
    // The elements of a run are not checked one by one, so an overrun in the last group shows up
    // only here.
    return !bits.HasOverrun();
}

// Differs from the pairs in three ways: the header is read from the bits themselves, there are
// three components, and the first vertex is coded like the others, as a step from the origin.
bool MSReferencePositions(BitBuffer& bits, uint8_t* out, int32_t count, int32_t stride) {
    const uint32_t rangeBits = bits.ReadBits(4);
    uint32_t widthBits[3];
    for (uint32_t& w : widthBits)
        w = bits.ReadBits(3);
    const uint32_t runBits = bits.ReadBits(4);
    const float rangeMin = bits.ReadFloat(), rangeMax = bits.ReadFloat();
    float p[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t done = 0; done < count;) {
        const float range = bits.ReadBit() ? DequantizeRange(bits.ReadBits(rangeBits), rangeBits, rangeMin, rangeMax)
                                           : bits.ReadFloat();
        uint32_t widths[3];
        for (int32_t c = 0; c < 3; ++c)
            widths[c] = bits.ReadBits(widthBits[c]);
        // Vertex 0 belongs to the first run, so `done` starts at 0 here, not at 1. The cut and the
        // zero test work as in MSReferencePairs.
        const int32_t run = std::min(int32_t(bits.ReadBits(runBits)), count - done);
        if (bits.HasOverrun() || run <= 0)
            return false;
        for (int32_t i = 0; i < run; ++i, ++done) {
            // A set flag repeats the position and takes one bit in all. A clear one is followed by
            // three fields, x first.
            if (!bits.ReadBit())
                for (int32_t c = 0; c < 3; ++c)
                    p[c] += MSReferenceSymmetric(bits.ReadBits(widths[c]), widths[c], range);
            memcpy(out + done * stride, p, 12);
        }
    }
    return !bits.HasOverrun();
}

} // namespace

// The decoders' bulk paths (whole entries from one load, blocks of indices) give the bytes of the
// field-by-field reference, for streams of many widths, and leave the rest of each vertex alone.
TEST_F(MeshStreamTest, DecodersMatchAFieldByFieldReference) {
    constexpr int32_t kCount = 1500;
    constexpr int32_t kStride = 20;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> positions, coordinates, weights, directions, angles;
    // The scale halves from 1 down to 2^-19 over the first 800 vertices and then starts again at
    // 1.
    for (int32_t v = 0; v < kCount; ++v) {
        // The step size changes every 40 vertices, so the groups take many widths.
        const float scale = std::ldexp(1.0f, -(v / 40) % 20);
        // Both are taken before anything is appended, so they keep pointing at the previous vertex
        // while the new one grows. For vertex 0 the subtraction wraps around, and the v == 0 tests
        // below keep the results from being used.
        const size_t last3 = positions.size() - 3, last2 = coordinates.size() - 2;
        for (int32_t c = 0; c < 3; ++c)
            positions.push_back(v == 0 ? 0.0f : positions[last3 + size_t(c)] + scale * unit(random));
        for (int32_t c = 0; c < 2; ++c)
            coordinates.push_back(v == 0 ? 0.5f : coordinates[last2 + size_t(c)] + scale * unit(random));
        const float w = v % 3 == 1 ? weights[weights.size() - 2] : 0.5f + 0.4f * unit(random);
        weights.insert(weights.end(), {w, 0.3f * (1.0f - w)});
        const float a = 0.01f * float(v) + scale * unit(random), b = 1.2f + 0.3f * std::sin(0.02f * float(v));
        directions.insert(directions.end(), {std::cos(a) * std::sin(b), std::sin(a) * std::sin(b), std::cos(b)});
        angles.insert(angles.end(), {a + scale * unit(random), b + 0.001f * unit(random)});
    }
    // With `exact`, an entry may hold two 32-bit fields, and for directions a flag as well: 65
    // bits, more than a 64-bit load can give.
    MeshStreamEncoding wide, exact, shortRuns;
    wide.mMaxWidth = 24;
    wide.mTolerance = 1e-7f;
    exact.mMaxWidth = 32; // entries wider than one load
    exact.mTolerance = 0.0f;
    shortRuns.mRunBits = 3;
    const struct {
        const char* mName;
        MSBytes mBytes;
        MSPairKind mKind;
    } kStreams[] = {
        {"coordinates", EncodeMeshCoordinates(coordinates.data(), kCount), kMSCoordinates},
        {"wide coordinates", EncodeMeshCoordinates(coordinates.data(), kCount, wide), kMSCoordinates},
        {"exact coordinates", EncodeMeshCoordinates(coordinates.data(), kCount, exact), kMSCoordinates},
        {"weights", EncodeMeshWeights(weights.data(), kCount, wide), kMSWeights},
        {"short-run weights", EncodeMeshWeights(weights.data(), kCount, shortRuns), kMSWeights},
        {"directions", EncodeMeshDirections(directions.data(), angles.data(), kCount), kMSDirections},
        {"exact directions", EncodeMeshDirections(directions.data(), angles.data(), kCount, exact), kMSDirections},
    };
    // Gives both decoders the same bytes, each with its own BitBuffer and the same fill in the
    // output. The reference writes 12 bytes per vertex at most, so equality also shows that the
    // engine leaves the rest of every vertex untouched.
    const auto compare = [&](const MSBytes& block, const std::function<bool(BitBuffer&, uint8_t*)>& engine,
                             const std::function<bool(BitBuffer&, uint8_t*)>& reference) {
        MSBytes decoded[2];
        for (int32_t pass = 0; pass < 2; ++pass) {
            BitBuffer bits;
            bits.SetBuffer(block.data(), uint32_t(block.size()));
            decoded[pass].assign(size_t(kCount) * kStride, 0xAB);
            EXPECT_TRUE((pass == 0 ? engine : reference)(bits, decoded[pass].data())) << pass;
        }
        EXPECT_TRUE(decoded[0] == decoded[1]);
        // Byte 19 of vertex 0 lies beyond the widest value, so it must still hold the fill. This
        // catches both decoders writing too far in the same way.
        EXPECT_EQ(decoded[0][kStride - 1], 0xAB) << "past the value";
    };
    for (const auto& stream : kStreams) {
        SCOPED_TRACE(stream.mName);
        ASSERT_GT(stream.mBytes.size(), MeshStreamHeader::kByteSize + 4);
        MeshStreamHeader header;
        header.FromBytes(stream.mBytes.data());
        const MSBytes block(stream.mBytes.begin() + MeshStreamHeader::kByteSize + 4, stream.mBytes.end());
        compare(
            block,
            [&](BitBuffer& bits, uint8_t* out) {
                if (stream.mKind == kMSCoordinates)
                    return DecodeMeshCoordinates(header, bits, out, kCount, kStride);
                if (stream.mKind == kMSWeights)
                    return DecodeMeshWeights(header, bits, out, kCount, kStride);
                return DecodeMeshDirections(header, bits, angles.data(), out, kCount, kStride);
            },
            [&](BitBuffer& bits, uint8_t* out) {
                return MSReferencePairs(stream.mKind, header, bits, angles.data(), out, kCount, kStride);
            });
    }
    // Runs the position coder with each setting from 0 to 7, and compares every resulting stream
    // with the reference.
    for (uint32_t width = 0; width <= 7; ++width) {
        SCOPED_TRACE(width);
        const MSBytes bytes = EncodeMeshPositions(positions.data(), kCount, width);
        // Position streams have no header bytes, only the four-byte block size, before the bits.
        const MSBytes block(bytes.begin() + 4, bytes.end());
        compare(
            block, [&](BitBuffer& bits, uint8_t* out) { return DecodeVertexPositionKey(out, kCount, kStride, bits); },
            [&](BitBuffer& bits, uint8_t* out) { return MSReferencePositions(bits, out, kCount, kStride); });
    }
}

// Index steps of every magnitude width, in runs that start at every bit offset, decode to the
// indices they were made from, however the data ends.
TEST_F(MeshStreamTest, IndicesOfEveryStepWidthDecode) {
    std::mt19937 random(9);
    std::vector<uint16_t> indices = {0};
    // The 64 segments go through the widths 0 to 15 four times. Their random lengths, 100 to 299,
    // move each following run to a different bit offset.
    for (int32_t segment = 0; segment < 64; ++segment) {
        const uint32_t width = uint32_t(segment) % 16; // magnitudes below 2^width
        const int32_t length = 100 + int32_t(random() % 200);
        for (int32_t i = 0; i < length; ++i) {
            // Width 15 allows at most 32767, so no step reaches 32768, which the encoder would
            // refuse.
            const uint32_t magnitude = width == 0 ? 0 : uint32_t(random()) & ((1u << width) - 1);
            // Unsigned negation and the cast to 16 bits make the step wrap: from index 2, a step
            // of -5 leads to 65533.
            const uint32_t step = random() % 2 ? magnitude : 0u - magnitude;
            indices.push_back(uint16_t(indices.back() + step));
        }
    }
    const MSBytes bytes = EncodeMeshIndices(indices.data(), int32_t(indices.size()));
    // Two bytes of first index and four of block size precede the bits, so a stream with steps is
    // longer than six.
    ASSERT_GT(bytes.size(), 6u);
    uint16_t first = 0;
    memcpy(&first, bytes.data(), 2);
    for (size_t slack : {size_t(0), size_t(3), size_t(17)}) { // bytes after the stream
        MSBytes block(bytes.begin() + 6, bytes.end());
        block.resize(block.size() + slack, 0);
        BitBuffer bits;
        bits.SetBuffer(block.data(), uint32_t(block.size()));
        // The extra element catches a bulk write running past the count. It is checked, then
        // removed so that the sizes match for the comparison.
        std::vector<uint16_t> decoded(indices.size() + 1, 0xABCD);
        EXPECT_TRUE(DecodeMeshIndices(bits, first, decoded.data(), int32_t(indices.size()))) << slack;
        EXPECT_EQ(decoded.back(), 0xABCD) << slack;
        decoded.pop_back();
        EXPECT_TRUE(decoded == indices) << slack;
    }
}
