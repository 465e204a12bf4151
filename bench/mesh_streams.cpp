// Decoding the coded streams of a 50,000-vertex grid (250 × 200, 297,306 indices) into packed CPU
// memory, each stream against a memcpy of the bytes it decodes to. Normals and tangents include
// their predictions (normals from positions and indices; tangents from positions, normals,
// coordinates and indices), as a mesh load computes them. Streams and fixtures are made by the
// engine's encoders; every engine run is checked to decode. Aims: 15x for the plain streams; 330x
// for normals and tangents, whose time is half in the C library's arc tangent, arc cosine and sine
// and cosine (two angles out per vertex for the prediction, a direction back per vertex for the
// decode), which must stay the same calls for the same bytes (measured 235–320x).
#include "EngineVsAnchor.h"

#include "animation/VertexDeltaStream.h"
#include "core/BitBuffer.h"
#include "core/Thread.h"
#include "render/MeshStreamCoding.h"
#include "render/MeshStreamEncoder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kGridColumns = 250;
constexpr int32_t kGridRows = 200;
constexpr int32_t kGridVertices = kGridColumns * kGridRows;

enum GridStream { kGridIndices, kGridPositions, kGridCoordinates, kGridWeights, kGridNormals, kGridTangents };

// A coded stream: the header (vertex streams but positions), the bit block, and the vertex stride
// and bytes it decodes to.
struct CodedGridStream {
    MeshStreamHeader mHeader;
    uint16_t mFirstIndex = 0;
    std::vector<uint8_t> mBits;
    int32_t mStride = 0;
    std::vector<uint8_t> mDecoded;
};

struct GridStreams {
    std::vector<float> mPositions, mNormals, mTangents, mCoordinates, mWeights;
    std::vector<uint16_t> mIndices;
    MeshTriangleRange mRange;
    CodedGridStream mStreams[kGridTangents + 1];
    bool mbReady = true;

    GridStreams() {
        for (int32_t y = 0; y < kGridRows; ++y) {
            for (int32_t x = 0; x < kGridColumns; ++x) {
                const float px = 0.1f * float(x), py = 0.1f * float(y);
                const float h = 0.3f * std::sin(px) * std::cos(py);
                const float sx = 0.3f * std::cos(px) * std::cos(py), sy = -0.3f * std::sin(px) * std::sin(py);
                mPositions.insert(mPositions.end(), {px, py, h});
                const float n = std::sqrt(sx * sx + sy * sy + 1.0f);
                mNormals.insert(mNormals.end(), {-sx / n, -sy / n, 1.0f / n});
                const float t = std::sqrt(1.0f + sx * sx);
                mTangents.insert(mTangents.end(), {1.0f / t, 0.0f, sx / t});
                mCoordinates.insert(mCoordinates.end(),
                                    {float(x) / float(kGridColumns - 1), float(y) / float(kGridRows - 1)});
                const float w = 0.5f + 0.3f * std::sin(float(x / 4) * 0.1f); // runs of four repeat
                mWeights.insert(mWeights.end(), {w, 0.6f * (1.0f - w)});
            }
        }
        for (int32_t y = 0; y + 1 < kGridRows; ++y) {
            for (int32_t x = 0; x + 1 < kGridColumns; ++x) {
                const uint16_t a = uint16_t(y * kGridColumns + x), b = uint16_t(a + 1);
                const uint16_t c = uint16_t(a + kGridColumns), d = uint16_t(c + 1);
                mIndices.insert(mIndices.end(), {a, b, c, c, b, d});
            }
        }
        mRange = {0, int32_t(mIndices.size() / 3)};

        Take(kGridIndices, EncodeMeshIndices(mIndices.data(), int32_t(mIndices.size())), 2);
        Take(kGridPositions, EncodeMeshPositions(mPositions.data(), kGridVertices), 12);
        Take(kGridCoordinates, EncodeMeshCoordinates(mCoordinates.data(), kGridVertices), 8);
        Take(kGridWeights, EncodeMeshWeights(mWeights.data(), kGridVertices), 12);
        // Directions are coded against the predictions of the decoded geometry.
        mPositions = DecodedFloats(kGridPositions, 3);
        mCoordinates = DecodedFloats(kGridCoordinates, 2);
        std::vector<float> angles(size_t(kGridVertices) * 2);
        PredictNormalAngles(Geometry(), angles.data());
        Take(kGridNormals, EncodeMeshDirections(mNormals.data(), angles.data(), kGridVertices), 12);
        mNormals = DecodedFloats(kGridNormals, 3);
        PredictTangentAngles(Geometry(), angles.data());
        Take(kGridTangents, EncodeMeshDirections(mTangents.data(), angles.data(), kGridVertices), 12);
    }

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
        stream.mBits.assign(coded.begin() + std::ptrdiff_t(at + 4), coded.end());
        stream.mStride = stride;
        const int32_t count = which == kGridIndices ? int32_t(mIndices.size()) : kGridVertices;
        stream.mDecoded.assign(size_t(count) * size_t(stride), 0);
        if (!Decode(which, stream.mDecoded.data())) {
            std::fprintf(stderr, "mesh_streams: stream %d does not decode\n", int(which));
            mbReady = false;
        }
    }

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
            thread_local std::vector<float> angles;
            angles.assign(size_t(kGridVertices) * 2, 0.0f);
            if (which == kGridNormals)
                PredictNormalAngles(Geometry(), angles.data());
            else
                PredictTangentAngles(Geometry(), angles.data());
            return DecodeMeshDirections(stream.mHeader, bits, angles.data(), out, kGridVertices, stream.mStride);
        }
        }
        return false;
    }
};

const GridStreams& Grid() {
    static const GridStreams sGrid;
    return sGrid;
}

void GridStreams_engine(benchmark::State& state) {
    const GridStreams& grid = Grid();
    const auto which = GridStream(state.range(0));
    std::vector<uint8_t> out(grid.mStreams[which].mDecoded.size());
    if (!grid.mbReady) {
        state.SkipWithError("the grid's streams do not decode");
        return;
    }
    for (auto _ : state) {
        if (!grid.Decode(which, out.data())) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void GridStreams_anchor(benchmark::State& state) {
    const GridStreams& grid = Grid();
    const std::vector<uint8_t>& decoded = grid.mStreams[state.range(0)].mDecoded;
    std::vector<uint8_t> out(decoded.size());
    for (auto _ : state) {
        memcpy(out.data(), decoded.data(), decoded.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

const char* const kGridCaseNames[] = {"MeshStreamIndices", "MeshStreamPositions", "MeshStreamCoordinates",
                                      "MeshStreamWeights", "MeshStreamNormals",   "MeshStreamTangents"};

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    for (int32_t s = kGridIndices; s <= kGridTangents; ++s) {
        const std::string name = kGridCaseNames[s];
        benchmark::RegisterBenchmark((name + "/engine").c_str(), GridStreams_engine)
            ->Arg(s)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/anchor").c_str(), GridStreams_anchor)
            ->Arg(s)
            ->Unit(benchmark::kMicrosecond);
        EngineVsAnchorReporter::Targets()[name] = s >= kGridNormals ? "<= 330" : "<= 15";
    }
    return RunEngineVsAnchor(argc, argv);
}
