// Decoding the coded streams of a 50,000-vertex grid (250 × 200, 297,306 indices) into packed CPU
// memory. Normals and tangents include their predictions (normals from positions and indices;
// tangents from positions, normals, coordinates and indices), as a mesh load computes them. The
// plain streams are set against a memcpy of the bytes they decode to. Normals and tangents are set
// against a plain decoder doing the same required work: the same predictions from the same inputs
// (an arc tangent and an arc cosine per vertex) and the same coded values read to the same floats
// (a sine and cosine per vertex), with the same checks; its bytes are compared with the engine's
// before timing (a memcpy skipped that work and put them at 190–240x). Streams and fixtures are made
// by the engine's encoders; every engine run is checked to decode. Aim: 15x for every stream
// (normals and tangents measured 1.02–1.11x against the plain decoder).
#include "EngineVsAnchor.h"

#include "animation/VertexDeltaStream.h"
#include "core/BitBuffer.h"
#include "core/Thread.h"
#include "render/MeshStreamCoding.h"
#include "render/MeshStreamEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 250 × 200 gives 50,000 vertices, which still fit the 16-bit indices built below; a grid of more
// than 65,536 vertices would wrap in the uint16_t casts.
constexpr int32_t kGridColumns = 250;
constexpr int32_t kGridRows = 200;
constexpr int32_t kGridVertices = kGridColumns * kGridRows;

// The order matters: the values index mStreams and kGridCaseNames and travel as the benchmark
// argument, kGridTangents sizes the array and ends the loop in main, and the anchor picks its path
// by which >= kGridNormals.
enum GridStream { kGridIndices, kGridPositions, kGridCoordinates, kGridWeights, kGridNormals, kGridTangents };

// A coded stream: the header (vertex streams but positions), the bit block, and the vertex stride
// and bytes it decodes to.
struct CodedGridStream {
    MeshStreamHeader mHeader;
    uint16_t mFirstIndex = 0;
    std::vector<uint8_t> mBits;
    int32_t mStride = 0;
    // Filled once by Take with the engine's own output; the anchors copy from it or compare
    // against it.
    std::vector<uint8_t> mDecoded;
};

// The constructor makes a wavy height field, encodes it and decodes each stream once through Take.
// The order is fixed by the dependencies: indices and positions before the normals, and decoded
// normals and coordinates before the tangents. Afterwards the object is read through const access,
// so repeated decodes see the same inputs.
struct GridStreams {
    // Positions, coordinates and normals end up holding decoded values; tangents and weights keep
    // the source values.
    std::vector<float> mPositions, mNormals, mTangents, mCoordinates, mWeights;
    std::vector<uint16_t> mIndices;
    MeshTriangleRange mRange;
    CodedGridStream mStreams[kGridTangents + 1];
    // Cleared when a stream fails in Take. Construction carries on, so the engine benchmark has to
    // test it before timing.
    bool mbReady = true;

    GridStreams() {
        for (int32_t y = 0; y < kGridRows; ++y) {
            for (int32_t x = 0; x < kGridColumns; ++x) {
                const float px = 0.1f * float(x), py = 0.1f * float(y);
                const float h = 0.3f * std::sin(px) * std::cos(py);
                // The slopes of h along x and y. The normal is (-sx, -sy, 1) and the tangent (1,
                // 0, sx), both scaled to unit length; their dot product is -sx + sx = 0, so they
                // are perpendicular.
                const float sx = 0.3f * std::cos(px) * std::cos(py), sy = -0.3f * std::sin(px) * std::sin(py);
                mPositions.insert(mPositions.end(), {px, py, h});
                const float n = std::sqrt(sx * sx + sy * sy + 1.0f);
                mNormals.insert(mNormals.end(), {-sx / n, -sy / n, 1.0f / n});
                const float t = std::sqrt(1.0f + sx * sx);
                mTangents.insert(mTangents.end(), {1.0f / t, 0.0f, sx / t});
                mCoordinates.insert(mCoordinates.end(),
                                    {float(x) / float(kGridColumns - 1), float(y) / float(kGridRows - 1)});
                // Integer division makes the runs: columns 0 to 3 give w = 0.5 and a second weight
                // of 0.6 * 0.5 = 0.3, which leaves 0.2 of a total of 1.
                const float w = 0.5f + 0.3f * std::sin(float(x / 4) * 0.1f); // runs of four repeat
                mWeights.insert(mWeights.end(), {w, 0.6f * (1.0f - w)});
            }
        }
        for (int32_t y = 0; y + 1 < kGridRows; ++y) {
            for (int32_t x = 0; x + 1 < kGridColumns; ++x) {
                const uint16_t a = uint16_t(y * kGridColumns + x), b = uint16_t(a + 1);
                const uint16_t c = uint16_t(a + kGridColumns), d = uint16_t(c + 1);
                // Two triangles share the edge b-c. There are 249 × 199 cells of six indices,
                // which gives the 297,306; the last cell's d is 49,999.
                mIndices.insert(mIndices.end(), {a, b, c, c, b, d});
            }
        }
        mRange = {0, int32_t(mIndices.size() / 3)};

        // The indices go first because every prediction walks them, and Take sizes this stream's
        // output by mIndices.size().
        Take(kGridIndices, EncodeMeshIndices(mIndices.data(), int32_t(mIndices.size())), 2);
        Take(kGridPositions, EncodeMeshPositions(mPositions.data(), kGridVertices), 12);
        Take(kGridCoordinates, EncodeMeshCoordinates(mCoordinates.data(), kGridVertices), 8);
        // Two floats per vertex go in, but the decoded stride is 12 bytes, not 8.
        Take(kGridWeights, EncodeMeshWeights(mWeights.data(), kGridVertices), 12);
        // Directions are coded against the predictions of the decoded geometry.
        mPositions = DecodedFloats(kGridPositions, 3);
        mCoordinates = DecodedFloats(kGridCoordinates, 2);
        std::vector<float> angles(size_t(kGridVertices) * 2);
        // Both sides of the coding must start from equal angles: Take's decode, and every later
        // one, predicts again from Geometry(), so the positions have to be the decoded ones by
        // now.
        PredictNormalAngles(Geometry(), angles.data());
        Take(kGridNormals, EncodeMeshDirections(mNormals.data(), angles.data(), kGridVertices), 12);
        // Swapped in after the normals are coded and before the tangents are predicted, because
        // the tangent prediction reads normals. Changing mNormals after the tangents are coded
        // would shift the angles their deltas are added to.
        mNormals = DecodedFloats(kGridNormals, 3);
        PredictTangentAngles(Geometry(), angles.data());
        Take(kGridTangents, EncodeMeshDirections(mTangents.data(), angles.data(), kGridVertices), 12);
    }

    // Holds raw pointers into this object's vectors and mRange. It is built anew for each
    // prediction because the constructor replaces whole vectors, which would leave a kept copy
    // pointing at freed memory.
    MeshGeometry Geometry() const {
        MeshGeometry geometry;
        geometry.mpPositions = mPositions.data();
        geometry.mpNormals = mNormals.data();
        geometry.mpCoordinates = mCoordinates.data();
        geometry.mVertexCount = kGridVertices;
        geometry.mpIndices = mIndices.data();
        geometry.mIndexCount = int32_t(mIndices.size());
        geometry.mpRanges = &mRange;
        geometry.mRangeCount = 1;
        return geometry;
    }

    // Splits an encoder's bytes (first index or header, u32 length, bits) and decodes them once.
    void Take(GridStream which, const std::vector<uint8_t>& coded, int32_t stride) {
        CodedGridStream& stream = mStreams[which];
        size_t at = 0;
        if (which == kGridIndices) {
            memcpy(&stream.mFirstIndex, coded.data(), 2);
            at = 2;
        } else if (which != kGridPositions) {
            stream.mHeader.FromBytes(coded.data());
            at = MeshStreamHeader::kByteSize;
        }
        // The four bytes skipped are the u32 length, which is not read: whatever follows counts as
        // bits. That drops 6 bytes for the indices, 4 for the positions, and the header plus 4 for
        // the others.
        stream.mBits.assign(coded.begin() + std::ptrdiff_t(at + 4), coded.end());
        stream.mStride = stride;
        const int32_t count = which == kGridIndices ? int32_t(mIndices.size()) : kGridVertices;
        stream.mDecoded.assign(size_t(count) * size_t(stride), 0);
        // Decode reads the header, first index, bits and stride back from mStreams, so all of them
        // must be set before this call.
        if (!Decode(which, stream.mDecoded.data())) {
            std::fprintf(stderr, "mesh_streams: stream %d does not decode\n", int(which));
            mbReady = false;
        }
    }

    // Takes the leading floats of each vertex and drops the rest of the stride. components * 4
    // must not exceed the stride, or the last vertex would read past mDecoded.
    std::vector<float> DecodedFloats(GridStream which, int32_t components) const {
        const CodedGridStream& stream = mStreams[which];
        std::vector<float> values(size_t(kGridVertices) * size_t(components));
        for (int32_t v = 0; v < kGridVertices; ++v)
            memcpy(&values[size_t(v) * size_t(components)], stream.mDecoded.data() + size_t(v) * size_t(stream.mStride),
                   size_t(components) * 4);
        return values;
    }

    // The engine's work for one stream: predictions where the stream needs them, then the decode.
    bool Decode(GridStream which, uint8_t* out) const {
        const CodedGridStream& stream = mStreams[which];
        // A new reader per call starts at the first bit, which lets the same stream be decoded
        // again and again.
        BitBuffer bits;
        bits.SetBuffer(stream.mBits.data(), uint32_t(stream.mBits.size()));
        switch (which) {
        case kGridIndices:
            return DecodeMeshIndices(bits, stream.mFirstIndex, reinterpret_cast<uint16_t*>(out),
                                     int32_t(mIndices.size()));
        case kGridPositions:
            return DecodeVertexPositionKey(out, kGridVertices, stream.mStride, bits);
        case kGridCoordinates:
            return DecodeMeshCoordinates(stream.mHeader, bits, out, kGridVertices, stream.mStride);
        case kGridWeights:
            return DecodeMeshWeights(stream.mHeader, bits, out, kGridVertices, stream.mStride);
        case kGridNormals:
        case kGridTangents: {
            // Kept between calls so that timed passes after the first reuse its memory; clearing
            // the 100,000 floats still happens in each pass.
            thread_local std::vector<float> angles;
            angles.assign(size_t(kGridVertices) * 2, 0.0f);
            if (which == kGridNormals)
                PredictNormalAngles(Geometry(), angles.data());
            else
                PredictTangentAngles(Geometry(), angles.data());
            return DecodeMeshDirections(stream.mHeader, bits, angles.data(), out, kGridVertices, stream.mStride);
        }
        }
        // Reached just for a value outside the enum.
        return false;
    }
};

// Built on the first call, which comes from a benchmark function ahead of its timed loop, and
// after main has run InitializeMainThread.
const GridStreams& Grid() {
    static const GridStreams sGrid;
    return sGrid;
}

void GridStreams_engine(benchmark::State& state) {
    const GridStreams& grid = Grid();
    const auto which = GridStream(state.range(0));
    std::vector<uint8_t> out(grid.mStreams[which].mDecoded.size());
    // One failed stream skips the engine case of all six, since later streams depend on earlier
    // ones.
    if (!grid.mbReady) {
        state.SkipWithError("the grid's streams do not decode");
        return;
    }
    for (auto _ : state) {
        if (!grid.Decode(which, out.data())) {
            state.SkipWithError("decode failed");
            break;
        }
        // Makes the compiler treat the output as read, so the decode is not removed as dead work.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts decoded bytes, not coded ones: 600,000 a pass for the positions.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

// The anchor of the normal and tangent streams: the same predictions from the same inputs and the
// same decode of the same coded values to the same floats, in plain code with the same scalar maths
// calls (atan2 and acos per predicted vertex, sin and cos per decoded one) and the same checks.
struct PlainDirections {
    // Three floats per vertex in mSums and two in mAngles (azimuth, then inclination). They are
    // members so that repeated runs reuse the memory.
    std::vector<float> mSums, mAngles;
    std::vector<int32_t> mFaces;
    std::vector<uint8_t> mBits; // the stream's bits and eight zero bytes, for 64-bit reads

    // Turns a unit direction into azimuth around z and inclination from +z: (0, 1, 0) gives about
    // 1.571 for both. A NaN component gives two zeros.
    static void Angles(float x, float y, float z, float* angles) {
        if (std::isnan(x) || std::isnan(y) || std::isnan(z)) {
            angles[0] = angles[1] = 0.0f;
            return;
        }
        // The zero case is needed because atan2 gives pi, not 0, for y = 0 and x = -0.
        angles[0] = (x == 0.0f && y == 0.0f) ? 0.0f : std::atan2(y, x);
        // Rounding can leave z just beyond 1 or -1, where acos would return NaN.
        angles[1] = z >= 1.0f ? 0.0f : z <= -1.0f ? 3.1415927f : std::acos(z);
    }

    // Scales (x, y, z) to unit length unless it is (nearly) zero.
    static void Unit(float& x, float& y, float& z) {
        const float len2 = x * x + y * y + z * z;
        // Skips vectors shorter than about 1e-10, which also avoids dividing by zero. A NaN length
        // fails this test, is scaled and stays NaN, which Angles then turns into zeros.
        if (len2 + -1e-20f < 0.0f)
            return;
        const float k = 1.0f / std::sqrt(len2);
        x *= k, y *= k, z *= k;
    }

    template <class Visit>
    static void Triangles(const GridStreams& grid, Visit&& visit) {
        const uint16_t* indices = grid.mIndices.data();
        // mStartIndex is a position in the index array, while mNumPrimitives counts triangles: 0 +
        // 3 × 99,102 = 297,306.
        const size_t end = size_t(grid.mRange.mStartIndex) + 3 * size_t(grid.mRange.mNumPrimitives);
        for (size_t i = size_t(grid.mRange.mStartIndex); i + 3 <= end && i + 3 <= grid.mIndices.size(); i += 3) {
            const int32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
            // Visitors use these numbers to index per-vertex arrays without checks of their own,
            // so a triangle with an index out of range is dropped whole.
            if (a < kGridVertices && b < kGridVertices && c < kGridVertices)
                visit(a, b, c);
        }
    }

    // Averages the unit normals of the triangles around each vertex. Since they are scaled before
    // summing, a large triangle counts no more than a small one.
    void PredictNormals(const GridStreams& grid) {
        const float* p = grid.mPositions.data();
        mSums.assign(size_t(kGridVertices) * 3, 0.0f);
        mFaces.assign(size_t(kGridVertices), 0);
        Triangles(grid, [&](int32_t a, int32_t b, int32_t c) {
            const float* pa = p + 3 * a;
            const float* pb = p + 3 * b;
            const float* pc = p + 3 * c;
            const float ex = pa[0] - pb[0], ey = pa[1] - pb[1], ez = pa[2] - pb[2];
            const float fx = pa[0] - pc[0], fy = pa[1] - pc[1], fz = pa[2] - pc[2];
            // The cross product of a-b and a-c. With a at the origin, b at (0.1, 0, 0) and c at
            // (0, 0.1, 0), nz is 0.01, so the grid's winding points the normals up.
            float nx = ey * fz - ez * fy, ny = ez * fx - ex * fz, nz = ex * fy - ey * fx;
            Unit(nx, ny, nz);
            for (int32_t v : {a, b, c}) {
                float* sum = &mSums[size_t(v) * 3];
                sum[0] += nx, sum[1] += ny, sum[2] += nz;
                ++mFaces[size_t(v)];
            }
        });
        mAngles.resize(size_t(kGridVertices) * 2);
        for (int32_t v = 0; v < kGridVertices; ++v) {
            float* angles = &mAngles[size_t(v) * 2];
            // A vertex in no triangle repeats the angles of the one before it, already final as v
            // ascends; vertex 0 gets zeros. This also keeps the division below from dividing by
            // zero.
            if (mFaces[size_t(v)] == 0) {
                angles[0] = v > 0 ? angles[-2] : 0.0f;
                angles[1] = v > 0 ? angles[-1] : 0.0f;
                continue;
            }
            const float faces = float(mFaces[size_t(v)]);
            const float* sum = &mSums[size_t(v) * 3];
            // Dividing by the count does not turn the vector, but it affects rounding and the
            // cutoff in Unit, and the result is compared byte for byte.
            float x = sum[0] / faces, y = sum[1] / faces, z = sum[2] / faces;
            Unit(x, y, z);
            Angles(x, y, z, angles);
        }
    }

    // Sums each triangle's direction of growing u at its corners, then removes the part along the
    // normal. The sums are not scaled to unit length first, so longer triangle tangents weigh
    // more, unlike in PredictNormals.
    void PredictTangents(const GridStreams& grid) {
        const float* p = grid.mPositions.data();
        const float* uv = grid.mCoordinates.data();
        mSums.assign(size_t(kGridVertices) * 3, 0.0f);
        Triangles(grid, [&](int32_t a, int32_t b, int32_t c) {
            const float du1 = uv[2 * b] - uv[2 * a], dv1 = uv[2 * b + 1] - uv[2 * a + 1];
            const float du2 = uv[2 * c] - uv[2 * a], dv2 = uv[2 * c + 1] - uv[2 * a + 1];
            const float det = du1 * dv2 - du2 * dv1;
            // A triangle with no area in texture space has det 0; a factor of 1 keeps infinities
            // out of the sums.
            const float k = det == 0.0f ? 1.0f : 1.0f / det;
            float t[3];
            // On this grid du1 is about 1/249, dv2 about 1/199, and dv1 and du2 about 0, so k is
            // about 49,551 and t about 249 times the edge a-b: 24.9 along x.
            for (int32_t i = 0; i < 3; ++i)
                t[i] = ((p[3 * b + i] - p[3 * a + i]) * dv2 - (p[3 * c + i] - p[3 * a + i]) * dv1) * k;
            for (int32_t v : {a, b, c}) {
                float* sum = &mSums[size_t(v) * 3];
                sum[0] += t[0], sum[1] += t[1], sum[2] += t[2];
            }
        });
        mAngles.resize(size_t(kGridVertices) * 2);
        const float* normals = grid.mNormals.data();
        for (int32_t v = 0; v < kGridVertices; ++v) {
            const float* n = normals + 3 * v;
            const float* s = &mSums[size_t(v) * 3];
            // With n = (0, 0, 1) and s = (24.9, 0, 5), d is 5 and (24.9, 0, 0) remains. A vertex
            // in no triangle keeps a zero vector, which becomes azimuth 0 and inclination pi/2,
            // not its neighbour's angles.
            const float d = n[0] * s[0] + n[1] * s[1] + n[2] * s[2];
            float x = s[0] - n[0] * d, y = s[1] - n[1] * d, z = s[2] - n[2] * d;
            Unit(x, y, z);
            Angles(x, y, z, &mAngles[size_t(v) * 2]);
        }
    }

    // Symmetric delta of a width-bit field within +-range.
    static float Delta(uint32_t field, uint32_t width, float range) {
        // Zero bits mean no change; the formula below would divide 0 by 0.
        if (width == 0)
            return 0.0f;
        // Shifting a 32-bit value by 32 is undefined, so the full width has its own case.
        const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
        // Field 0 gives -range and a full field +range. With 3 bits and range 0.7, field 5 gives
        // 1.4 * 5 / 7 - 0.7 = 0.3. The fma rounds once; a separate multiply and add could change
        // the last bits of the compared output.
        return std::fma(2.0f * range, float(field & mask) / float(mask), -range);
    }

    // The inverse of Angles: azimuth 0 and inclination pi/2 give about (1, 0, 0). The 12 is the
    // stride both direction streams are taken with.
    static void Store(uint8_t* out, int32_t vertex, float azimuth, float inclination) {
        const float s = std::sin(inclination);
        const float xyz[3] = {std::cos(azimuth) * s, std::sin(azimuth) * s, std::cos(inclination)};
        memcpy(out + size_t(vertex) * 12, xyz, 12);
    }

    // Decodes the stream's groups against mAngles; false on a bad width or a short stream.
    bool Decode(const CodedGridStream& stream, uint8_t* out) const {
        const MeshStreamHeader& h = stream.mHeader;
        // The reader handles at most 32 bits at a time, and a run field of no bits could never
        // advance the vertex count.
        if (h.mRangeBits > 32 || h.mWidthBits1 > 32 || h.mWidthBits2 > 32 || h.mRunBits > 32 || h.mRunBits == 0)
            return false;
        const uint8_t* data = mBits.data();
        // Measured on the stream's own bits, so the eight padding bytes in mBits do not count as
        // data.
        const uint64_t size = uint64_t(stream.mBits.size()) * 8;
        uint64_t at = 0;
        // Loads eight bytes from the byte holding bit at and shifts: at = 13 starts in byte 1 at
        // bit 5, lowest bit first. The load happens even for width 0, and at the very end of the
        // stream it falls wholly in the padding. Limits are checked by the caller, not here.
        const auto read = [&](uint32_t width) {
            uint64_t word;
            memcpy(&word, data + (at >> 3), 8);
            const uint32_t value = width == 0 ? 0u : uint32_t((word >> (at & 7)) & (~uint64_t{0} >> (64 - width)));
            at += width;
            return value;
        };
        // Vertex 0 comes from the header, so the groups start at vertex 1. a0 and a1 then carry
        // the angles from vertex to vertex, across groups too.
        float a0 = h.mFirst[0], a1 = h.mFirst[1];
        Store(out, 0, a0, a1);
        for (int32_t done = 1; done < kGridVertices;) {
            if (at + 1 > size)
                return false;
            const bool quantized = read(1) != 0;
            // One check covers the rest of the group's head: the range (coded, or a raw 32-bit
            // float), two width fields and the run length.
            if (at + (quantized ? h.mRangeBits : 32u) + h.mWidthBits1 + h.mWidthBits2 + h.mRunBits > size)
                return false;
            float range;
            if (quantized) {
                const uint32_t mask = h.mRangeBits >= 32 ? 0xFFFFFFFFu : (1u << h.mRangeBits) - 1u;
                const uint32_t value = read(h.mRangeBits) & mask;
                // The end values map exactly to the limits. With 4 bits, limits 0 and 0.3 and
                // value 5, the range is 0.3 * 5 / 15 = 0.1. Testing the mask first also covers a
                // field of no bits, where the division would be by zero.
                range = value == mask ? h.mRangeMax
                        : value == 0  ? h.mRangeMin
                                      : (h.mRangeMax - h.mRangeMin) * float(value) / float(mask) + h.mRangeMin;
                if (range - h.mRangeMin < 0.0f)
                    range = h.mRangeMin;
                else if (range - h.mRangeMax >= 0.0f)
                    range = h.mRangeMax;
            } else {
                const uint32_t raw = read(32);
                memcpy(&range, &raw, 4);
            }
            const uint32_t w1 = read(h.mWidthBits1), w2 = read(h.mWidthBits2);
            uint32_t run = read(h.mRunBits);
            // A width field of 6 or more bits can hold a value above 32, which neither read nor
            // Delta is made for.
            if (w1 > 32 || w2 > 32)
                return false;
            // Cut to the vertices left before the size check, so an overlong last run neither
            // writes past the output nor asks for bits it does not use.
            run = std::min(run, uint32_t(kGridVertices - done));
            // Each vertex takes one flag bit and two deltas: a run of 10 with widths 5 and 6 needs
            // 120 bits. Checking the whole run here lets the inner loop read without tests.
            if (at + uint64_t(run) * (1 + w1 + w2) > size)
                return false;
            for (uint32_t i = 0; i < run; ++i, ++done) {
                // A clear flag restarts from this vertex's prediction; a set flag continues from
                // the previous vertex's decoded angles. The deltas are added in both cases.
                if (!read(1)) {
                    a0 = mAngles[size_t(done) * 2];
                    a1 = mAngles[size_t(done) * 2 + 1];
                }
                a0 += Delta(read(w1), w1, range);
                a1 += Delta(read(w2), w2, range);
                Store(out, done, a0, a1);
            }
        }
        return true;
    }

    // The predictions fill mAngles, which Decode reads, so they come first. The caller must have
    // set mBits, padding included, and a stream other than the normals is handled as tangents.
    bool Run(const GridStreams& grid, GridStream which, uint8_t* out) {
        if (which == kGridNormals)
            PredictNormals(grid);
        else
            PredictTangents(grid);
        return Decode(grid.mStreams[which], out);
    }
};

// Plain streams: a memcpy of the decoded bytes. Normals and tangents: PlainDirections, checked
// against the engine's bytes before timing.
void GridStreams_anchor(benchmark::State& state) {
    const GridStreams& grid = Grid();
    const auto which = GridStream(state.range(0));
    const std::vector<uint8_t>& decoded = grid.mStreams[which].mDecoded;
    std::vector<uint8_t> out(decoded.size());
    if (which >= kGridNormals) {
        PlainDirections plain;
        plain.mBits = grid.mStreams[which].mBits;
        // Room for the eight-byte loads in Decode, which can begin at the last byte or just past
        // it.
        plain.mBits.resize(plain.mBits.size() + 8, 0);
        // An anchor that does different work would make the ratio meaningless, so a difference of
        // a single byte ends the whole process before timing.
        if (!plain.Run(grid, which, out.data()) || out != decoded) {
            std::fprintf(stderr, "mesh_streams: the plain decode of stream %d differs from the engine's\n", int(which));
            std::abort();
        }
        for (auto _ : state) {
            // Repeats the predictions in each pass, as the engine's Decode does, so both sides are
            // timed over the same work.
            if (!plain.Run(grid, which, out.data())) {
                state.SkipWithError("decode failed");
                break;
            }
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
        return;
    }
    for (auto _ : state) {
        memcpy(out.data(), decoded.data(), decoded.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

// Indexed by GridStream, so the names must stay in the enum's order.
const char* const kGridCaseNames[] = {"MeshStreamIndices", "MeshStreamPositions", "MeshStreamCoordinates",
                                      "MeshStreamWeights", "MeshStreamNormals",   "MeshStreamTangents"};

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    // Registers an engine and an anchor case for each stream under one base name. Arg(s) comes
    // back as state.range(0), and the target is filed under the name without its suffix.
    for (int32_t s = kGridIndices; s <= kGridTangents; ++s) {
        const std::string name = kGridCaseNames[s];
        benchmark::RegisterBenchmark((name + "/engine").c_str(), GridStreams_engine)
            ->Arg(s)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/anchor").c_str(), GridStreams_anchor)
            ->Arg(s)
            ->Unit(benchmark::kMicrosecond);
        EngineVsAnchorReporter::Targets()[name] = "<= 15";
    }
    return RunEngineVsAnchor(argc, argv);
}
