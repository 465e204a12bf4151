// The CPU vertex lighting kernels: the lit-byte rule, both vertex paths against an exact evaluation,
// and the triangle walk over hostile ranges and indices.
#include "render/SoftwareVertexLighting.h"
#include "render/VertexLightingBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// The lighting of one vertex in double precision with an exact square root: the reference both
// paths are held to.
uint8_t VlReferenceByte(double lit, uint8_t input) {
    // NaN counts as zero, and the clamp to ±1e9 keeps infinities within what int64_t can hold,
    // since converting an out-of-range double to an integer is undefined.
    const double scaled = std::isnan(lit) ? 0.0 : std::clamp(255.0 * lit, -1e9, 1e9);
    // The cast truncates toward zero before the input is added: a lit value of 0.5 gives 127.5, so
    // 127.
    const int64_t total = int64_t(scaled) + input;
    // The product can reach about 6.3e10, so it stays in 64 bits until the clamp; narrowing first
    // would wrap.
    return uint8_t(std::clamp<int64_t>(63 * total / 255, 0, 255));
}

void VlReferenceLight(uint8_t out[4], const float p[3], const float n[3], const uint8_t color[4],
                      const VertexLightingBlock& b) {
    double lit[4];
    const Color* c = b.mSH;
    // Transposed so that each row holds one channel's constant and its three linear terms. Of the
    // block's nine coefficients, the first four enter the result.
    const double rgba[4][4] = {{c[0].r, c[1].r, c[2].r, c[3].r},
                               {c[0].g, c[1].g, c[2].g, c[3].g},
                               {c[0].b, c[1].b, c[2].b, c[3].b},
                               {c[0].a, c[1].a, c[2].a, c[3].a}};
    for (int k = 0; k < 4; ++k)
        lit[k] = rgba[k][0] + rgba[k][1] * n[1] + rgba[k][2] * n[2] + rgba[k][3] * n[0];
    for (int i = 0; i < 4; ++i) {
        const double d[3] = {double(b.mPositionX[i]) - p[0], double(b.mPositionY[i]) - p[1],
                             double(b.mPositionZ[i]) - p[2]};
        // The floor keeps a light that sits on the vertex from dividing by zero: d is zero, so
        // facing becomes 0, the falloff is practically 1 and the weight is just the wrap term B.
        const double q = std::max(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1e-20);
        const double s = std::sqrt(q);
        // Falloff is 1 up to the minimum distance, then drops linearly to 0, and the result is
        // squared. With minimum 2 and inverse range 1, distance 2.5 gives 0.5 squared, 0.25. The
        // outer max matters at distance 4, where -1 squared would otherwise light the vertex
        // fully.
        const double a =
            std::pow(std::max(1.0 - b.mInvDistanceRange[i] * std::max(s - b.mMinDistance[i], 0.0), 0.0), 2);
        const double facing = (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) / s;
        // Wrap lets light reach past the side that faces it: with A = 2/3 and B = 1/3 the weight
        // is 1 head-on and falls to 0 only at a cosine of -0.5.
        const double w = a * std::max(double(b.mWrapB[i]) + b.mWrapA[i] * facing, 0.0);
        const Color& sc = b.mSlotColors[i];
        lit[0] += sc.r * w;
        lit[1] += sc.g * w;
        lit[2] += sc.b * w;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = VlReferenceByte(lit[k], color[k]);
    out[3] = color[3];
}

// A small deterministic generator for the input table.
struct VlRandom {
    uint32_t mState;
    float Next(float low, float high) {
        // Unsigned arithmetic wraps by definition, so one seed gives the same states on every
        // platform.
        mState = mState * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, which a float holds exactly, so the fraction runs
        // from 0 to just under 1.
        return low + (high - low) * float(mState >> 8) / float(1u << 24);
    }
};

// Slot lights as the lights interface writes them: min and max distances, wrap w giving A = 1 / (1 + w)
// and B = w / (1 + w).
VertexLightingBlock VlRandomBlock(VlRandom& random) {
    VertexLightingBlock block;
    for (int i = 0; i < 4; ++i) {
        const float minDistance = random.Next(0.0f, 2.0f);
        // A range of at least 0.5 keeps the reciprocal at or below 2.
        const float range = random.Next(0.5f, 10.0f);
        const float wrap = random.Next(0.0f, 1.0f);
        block.mMinDistance[i] = minDistance;
        block.mInvDistanceRange[i] = 1.0f / range;
        // A and B add up to 1, so a light met head-on keeps its full weight at any wrap.
        block.mWrapA[i] = 1.0f / (1.0f + wrap);
        block.mWrapB[i] = wrap / (1.0f + wrap);
        block.mPositionX[i] = random.Next(-5.0f, 5.0f);
        block.mPositionY[i] = random.Next(-5.0f, 5.0f);
        block.mPositionZ[i] = random.Next(-5.0f, 5.0f);
        // A braced list is evaluated left to right, so the channels take their random numbers in a
        // fixed order.
        block.mSlotColors[i] = Color{random.Next(0.0f, 1.5f), random.Next(0.0f, 1.5f), random.Next(0.0f, 1.5f), 1.0f};
    }
    // Negative coefficients can pull a sum below zero and so reach the lower clamp. All nine are
    // filled although the reference reads four, so a path that used the others would differ from
    // it.
    for (int k = 0; k < 9; ++k)
        block.mSH[k] = Color{random.Next(-0.3f, 0.5f), random.Next(-0.3f, 0.5f), random.Next(-0.3f, 0.5f), 0.0f};
    return block;
}

// Redraws vectors shorter than 0.1, whose division would magnify rounding errors. The number of
// draws therefore varies, and with it the generator state the next round starts from.
void VlUnitNormal(VlRandom& random, float n[3]) {
    float length = 0.0f;
    do {
        for (int k = 0; k < 3; ++k)
            n[k] = random.Next(-1.0f, 1.0f);
        length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    } while (length < 0.1f);
    for (int k = 0; k < 3; ++k)
        n[k] /= length;
}

// One light in slot 0 at (0, 0, 1) with full facing and no falloff within distance 2; colour red.
VertexLightingBlock VlRedLightBlock() {
    VertexLightingBlock block;
    block.mMinDistance[0] = 2.0f;
    // The falloff runs from distance 2 to distance 3, where the light ends.
    block.mInvDistanceRange[0] = 1.0f;
    block.mWrapA[0] = 1.0f;
    block.mPositionZ[0] = 1.0f;
    block.mSlotColors[0] = Color{1.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 1; i < 4; ++i)
        block.mSlotColors[i] = Color{0.0f, 0.0f, 0.0f, 0.0f};
    for (Color& c : block.mSH)
        c = Color{0.0f, 0.0f, 0.0f, 0.0f};
    return block;
}

} // namespace

TEST(VertexLightingTest, LitBytesFollowTheSixtyThreeRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float mLit;
        uint8_t mInput;
        uint8_t mExpected;
    };
    const Case cases[] = {
        {1.0f, 0, 63},                  // full intensity
        {0.0f, 255, 63},                // the input colour alone
        {5.0f, 0, 255},                 // clamped above
        {-0.5f, 0, 0},                  // negative
        {0.5f, 100, 56},                // 127 + 100 = 227, 63 * 227 / 255 = 56.08
        {4.0f, 3, 252},                 // 1020 + 3 = 1023 -> 252.7: about four times full intensity survives
        {nan, 255, 63},                 // NaN counts as 0, the input stays
        {nan, 0, 0},     {inf, 0, 255}, // saturates instead of wrapping
        {-inf, 255, 0},  {1e30f, 0, 255}, {-1e30f, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("lit " + std::to_string(c.mLit) + " input " + std::to_string(c.mInput));
        EXPECT_EQ(LitColorByte(c.mLit, c.mInput), c.mExpected);
    }
}

TEST(VertexLightingTest, BothPathsStayWithinOneOfTheExactValue) {
    using Path = void (*)(uint8_t*, const float*, const float*, const uint8_t*, const VertexLightingBlock&);
    const Path paths[] = {&LightVertex, &LightVertexScalar};
    // The fixed seed makes a reported round number reproducible, as long as the order and number
    // of draws stay the same.
    VlRandom random{12345u};
    int worst = 0;
    for (int round = 0; round < 400; ++round) {
        const VertexLightingBlock block = VlRandomBlock(random);
        float position[3] = {random.Next(-3.0f, 3.0f), random.Next(-3.0f, 3.0f), random.Next(-3.0f, 3.0f)};
        // Taken in rounds 0, 50 and so on up to 350. The random position is drawn first in any
        // case, so the override leaves the sequence unchanged.
        if (round % 50 == 0) // a light exactly at the vertex
            position[0] = block.mPositionX[1], position[1] = block.mPositionY[1], position[2] = block.mPositionZ[1];
        float normal[3];
        VlUnitNormal(random, normal);
        const uint8_t color[4] = {uint8_t(random.Next(0.0f, 255.0f)), uint8_t(random.Next(0.0f, 255.0f)),
                                  uint8_t(random.Next(0.0f, 255.0f)), uint8_t(random.Next(0.0f, 255.0f))};
        uint8_t expected[4];
        VlReferenceLight(expected, position, normal, color, block);
        for (Path path : paths) {
            uint8_t out[4] = {};
            path(out, position, normal, color, block);
            for (int k = 0; k < 3; ++k) {
                worst = std::max(worst, std::abs(int(out[k]) - int(expected[k])));
                // Truncation makes a tolerance of one necessary: a tiny error that turns 255 * lit
                // from 255 into 254 moves the byte from 63 to 62.
                EXPECT_LE(std::abs(int(out[k]) - int(expected[k])), 1) << "round " << round << " channel " << k;
            }
            EXPECT_EQ(out[3], color[3]) << "alpha is the input alpha";
        }
    }
    EXPECT_LE(worst, 1);
}

TEST(VertexLightingTest, VertexSumsTheSHTermsAndTheSlots) {
    struct Case {
        const char* mpName;
        float mNormal[3];
        float mPosition[3];
        uint8_t mExpectedRed;
    };
    // The light sits 1 above the origin; within its min distance there is no falloff.
    const Case cases[] = {
        {"facing the light", {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 63},
        {"turned away", {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.0f}, 0},
        {"at half the range past the min distance", {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.5f}, 15}, // 0.25 * 63
        {"beyond the range", {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -3.0f}, 0},
    };
    const VertexLightingBlock block = VlRedLightBlock();
    // Black input leaves the light alone in the colour bytes, and an alpha of 200 shows that this
    // byte is copied rather than lit.
    const uint8_t input[4] = {0, 0, 0, 200};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        uint8_t out[4] = {};
        // From z = -1.5 the light is 2.5 away: the falloff is 0.25, 63.75 truncates to 63, and 63
        // * 63 / 255 gives 15. From z = -3 it is 4 away, past the end at 3.
        LightVertex(out, c.mPosition, c.mNormal, input, block);
        EXPECT_EQ(out[0], c.mExpectedRed);
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[3], 200);
    }

    // The SH terms: c0 + c1 Ny + c2 Nz + c3 Nx.
    VertexLightingBlock sh = VlRedLightBlock();
    sh.mSlotColors[0] = Color{0.0f, 0.0f, 0.0f, 0.0f};
    // Each term gets a channel of its own: red the constant, green the y term, blue the x term.
    // With a normal along y, swapped axes would light blue instead of green.
    sh.mSH[0] = Color{0.5f, 0.0f, 0.0f, 0.0f};
    sh.mSH[1] = Color{0.0f, 1.0f, 0.0f, 0.0f};
    sh.mSH[3] = Color{0.0f, 0.0f, 1.0f, 0.0f};
    const float normal[3] = {0.0f, 1.0f, 0.0f};
    const float origin[3] = {};
    uint8_t out[4] = {};
    LightVertex(out, origin, normal, input, sh);
    EXPECT_EQ(out[0], 31); // 127 * 63 / 255
    EXPECT_EQ(out[1], 63);
    EXPECT_EQ(out[2], 0);
}

namespace {

// Four vertices in a row under the red light; sentinel bytes mark what was not written.
struct VlMesh {
    std::vector<float> mPositions = {0, 0, 0, 0.25f, 0, 0, 0.5f, 0, 0, 0.75f, 0, 0};
    std::vector<float> mNormals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    // The red light on black input gives at most 63 in the first byte, so a written vertex cannot
    // be mistaken for the sentinel.
    std::vector<uint8_t> mLit = std::vector<uint8_t>(16, 0xCD);

    // The streams only point into the index vector and this mesh, so both must outlive the result.
    VertexLightingStreams Streams(const std::vector<uint16_t>& indices) {
        VertexLightingStreams streams;
        streams.mpIndices = indices.data();
        streams.mIndexCount = int32_t(indices.size());
        streams.mVertexCount = 4;
        streams.mpPositions = reinterpret_cast<const uint8_t*>(mPositions.data());
        streams.mPositionStride = 12;
        streams.mpNormals = reinterpret_cast<const uint8_t*>(mNormals.data());
        streams.mNormalStride = 12;
        streams.mpLit = mLit.data();
        return streams;
    }
    // Which vertices got written.
    std::string Written() const {
        std::string marks;
        for (int v = 0; v < 4; ++v)
            marks += mLit[4 * v] == 0xCD ? '.' : 'x';
        return marks;
    }
};

} // namespace

// Hostile ranges and indices are skipped triangle by triangle; nothing outside the arrays is read.
TEST(VertexLightingTest, TriangleWalkSkipsRangesPastTheBufferAndBadIndices) {
    struct Case {
        const char* mpName;
        std::vector<uint16_t> mIndices;
        // The start counts single indices while the count is in triangles: start 3 with count 2
        // covers indices 3 to 5, which exist, and 6 to 8, which do not.
        int32_t mStart;
        int32_t mCount;
        int32_t mSkipped;
        const char* mpWritten;
    };
    const Case cases[] = {
        {"two good triangles", {0, 1, 2, 1, 2, 3}, 0, 2, 0, "xxxx"},
        {"second triangle runs past the end", {0, 1, 2, 1, 2, 3}, 3, 2, 1, ".xxx"},
        {"range starts past the end", {0, 1, 2}, 3, 1, 1, "...."},
        {"huge count stops at the end", {0, 1, 2, 1, 2, 3}, 0, 0x7FFFFFFF, 0x7FFFFFFF - 2, "xxxx"},
        {"negative start skips what lies before the buffer", {0, 1, 2, 1, 2, 3}, -3, 2, 1, "xxx."},
        {"index equal to the vertex count", {0, 1, 4, 1, 2, 3}, 0, 2, 1, ".xxx"},
        {"index far past the vertex count", {0xFFFF, 0, 1, 0, 1, 2}, 0, 2, 1, "xxx."},
        {"no primitives", {0, 1, 2}, 0, 0, 0, "...."},
    };
    const VertexLightingBlock block = VlRedLightBlock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        VlMesh mesh;
        // For the huge count, three times 0x7FFFFFFF does not fit in 32 bits, yet the skipped
        // triangles must still be counted exactly.
        EXPECT_EQ(RelightTriangleSet(mesh.Streams(c.mIndices), c.mStart, c.mCount, block), c.mSkipped);
        // A bad index drops its whole triangle: with {0, 1, 4} vertex 0 stays unwritten although
        // its own index is good, and vertex 1 is lit only by the second triangle.
        EXPECT_EQ(mesh.Written(), c.mpWritten);
    }

    VlMesh mesh;
    const std::vector<uint16_t> indices = {0, 1, 2};
    VertexLightingStreams streams = mesh.Streams(indices);
    streams.mpNormals = nullptr;
    EXPECT_EQ(RelightTriangleSet(streams, 0, 1, block), 1) << "no normals: every triangle skipped";
    EXPECT_EQ(mesh.Written(), "....");
}

TEST(VertexLightingTest, TriangleWalkReadsColoursAndByteNormals) {
    const VertexLightingBlock block = VlRedLightBlock();
    const std::vector<uint16_t> indices = {0, 1, 2, 1, 2, 3};

    // Without a colour stream the input is (0, 0, 0, 255).
    VlMesh plain;
    EXPECT_EQ(RelightTriangleSet(plain.Streams(indices), 0, 2, block), 0);
    EXPECT_EQ(plain.mLit[0], 63) << "right under the light";
    for (int v = 0; v < 4; ++v) {
        // Vertex 3 is the dimmest: it lies 1.25 from the light, within the minimum distance, with
        // a cosine of 0.8. That gives 204, and 63 * 204 / 255 is 50.
        EXPECT_GE(plain.mLit[4 * v + 0], 50) << v;
        EXPECT_EQ(plain.mLit[4 * v + 1], 0) << v;
        EXPECT_EQ(plain.mLit[4 * v + 3], 255) << v;
    }

    // Colours at their own stride (a padded 8-byte vertex); normals as signed bytes, 127 being 1.
    VlMesh coloured;
    const uint8_t colors[4 * 8] = {0, 255, 0, 10, 0, 0, 0, 0, 0, 255, 0, 20, 0, 0, 0, 0,
                                   0, 255, 0, 30, 0, 0, 0, 0, 0, 255, 0, 40, 0, 0, 0, 0};
    // The scale must be 1/127: with 1/128 vertex 0 would get 253 instead of 255 and end at 62, not
    // 63.
    const int8_t byteNormals[4 * 4] = {0, 0, 127, 0, 0, 0, 127, 0, 0, 0, 127, 0, 0, 0, 127, 0};
    VertexLightingStreams streams = coloured.Streams(indices);
    streams.mpColors = colors;
    // Read at stride 4, vertex 1 would land on the zero padding and fail the green and alpha
    // checks below.
    streams.mColorStride = 8;
    streams.mpNormals = reinterpret_cast<const uint8_t*>(byteNormals);
    streams.mNormalStride = 4;
    streams.mbNormalsS8 = true;
    EXPECT_EQ(RelightTriangleSet(streams, 0, 2, block), 0);
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(coloured.mLit[4 * v + 0], plain.mLit[4 * v + 0]) << "byte normal 127 reads as 1.0, vertex " << v;
        EXPECT_EQ(coloured.mLit[4 * v + 1], 63) << v;
        EXPECT_EQ(coloured.mLit[4 * v + 3], 10 * (v + 1)) << v;
    }
}
