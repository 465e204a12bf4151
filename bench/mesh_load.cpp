// Mesh loads from memory into main-memory vertex buffers (the index buffer on the null GL backend):
// a 60k-vertex torus with 360k 16-bit indices, each stream written coded and written plain with the
// bytes the coded stream decodes to, both by the mesh file writer.
// - Indices, positions, coordinates, weights: the coded file against the plain one (target <= 4).
// - Normals, tangents: the coded file against a bare loop doing the same prediction and angle
//   arithmetic (atan2, acos, sincos) on the same data (target <= 1.3). Timed 1.12-1.13, up to 1.39x
//   with the shared machine's load, so the instructions of a load judge them, counted under
//   callgrind after the table (InstructionCount.h); the prediction reads the streams in place and
//   converts the angles inline. Both sides first load the plain streams the prediction reads
//   (indices, positions; for tangents also normals and coordinates), the engine from the same file
//   as its coded stream, the anchor from a file of those streams alone.
#include "EngineVsAnchor.h"

#include "core/FileInterface_MemBuffer.h"
#include "core/Thread.h"
#include "core/Vector3.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/RegisterAllTypes.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "render/GlApi.h"
#include "render/K3IndexBuffer.h"
#include "render/K3VertexBuffer.h"
#include "render/MeshStreamCoding.h"
#include "render/MeshStreamEncoder.h"
#include "meta/resource/ObjectCache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kColumns = 300;
constexpr int32_t kRows = 200; // 60,000 vertices, 120,000 triangles, 360,000 indices

enum MeshBenchStream { kIndices, kPositions, kCoordinates, kWeights, kNormals, kTangents, kStreamCount };

const char* const kCaseNames[kStreamCount] = {"MeshLoadIndices", "MeshLoadPositions", "MeshLoadCoordinates",
                                              "MeshLoadWeights", "MeshLoadNormals",   "MeshLoadTangents"};

std::unique_ptr<D3DMesh> LoadMesh(std::vector<uint8_t>& bytes) {
    FileInterface_MemBuffer file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    MetaStream stream;
    auto mesh = std::make_unique<D3DMesh>();
    if (!stream.OpenFile(&file, MetaStream::eModeRead) ||
        PerformMetaOperation(mesh.get(), GetD3DMeshDescription(), nullptr, eMetaOpSerialize, &stream) == eOpFailed ||
        stream.HasError())
        return nullptr;
    return mesh;
}

// `components` floats at offset 0 of every vertex of a loaded buffer.
std::vector<float> BufferFloats(K3VertexBuffer* buffer, int32_t components) {
    std::vector<float> values;
    if (!buffer || !buffer->Lock(false))
        return values;
    values.resize(size_t(buffer->GetNumVerts()) * size_t(components));
    for (int32_t v = 0; v < buffer->GetNumVerts(); ++v)
        memcpy(&values[size_t(v) * size_t(components)], buffer->GetData() + size_t(v) * size_t(buffer->GetVertSize()),
               size_t(components) * 4);
    buffer->Unlock();
    return values;
}

// The coded buffer's members with the bytes it decoded to, as a plain buffer.
MeshFileBuffer PlainLike(const MeshFileBuffer& coded, K3VertexBuffer* decoded) {
    MeshFileBuffer plain = coded;
    plain.mFlags = 0;
    const size_t bytes = size_t(decoded->GetNumVerts()) * size_t(decoded->GetVertSize());
    plain.mData.resize(bytes);
    if (decoded->Lock(false)) {
        memcpy(plain.mData.data(), decoded->GetData(), bytes);
        decoded->Unlock();
    }
    return plain;
}

MeshFileBuffer MemoryStream(MeshFileBuffer buffer) {
    buffer.mUsage = K3VertexBuffer::eUsageMemory;
    return buffer;
}

struct MeshBenchData {
    // Files by stream: the coded one and the plain one with the same decoded bytes; for normals and
    // tangents the plain file holds only the streams their prediction reads.
    std::vector<uint8_t> mCoded[kStreamCount];
    std::vector<uint8_t> mPlain[kStreamCount];
    // The anchors' data: decoded values, and per vertex the angles each decoded direction differs
    // from its prediction by (what the coded stream carries).
    std::vector<uint16_t> mIndices;
    std::vector<float> mPositions, mNormals, mCoordinates;
    std::vector<float> mNormalDeltas, mTangentDeltas;
    MeshTriangleRange mRange;
    bool mbReady = false;

    MeshBenchData() {
        std::vector<float> positions, normals, tangents, coordinates, weights;
        constexpr float kTwoPi = 6.2831853f;
        for (int32_t y = 0; y < kRows; ++y) {
            const float b = kTwoPi * float(y) / float(kRows);
            for (int32_t x = 0; x < kColumns; ++x) {
                const float a = kTwoPi * float(x) / float(kColumns);
                const float ring = 3.0f + std::cos(b);
                positions.insert(positions.end(), {ring * std::cos(a), ring * std::sin(a), std::sin(b)});
                normals.insert(normals.end(), {std::cos(b) * std::cos(a), std::cos(b) * std::sin(a), std::sin(b)});
                tangents.insert(tangents.end(), {-std::sin(a), std::cos(a), 0.0f});
                coordinates.insert(coordinates.end(), {float(x) / float(kColumns), float(y) / float(kRows)});
                const float w = 0.5f + 0.3f * std::sin(float(x / 4) * 0.1f); // runs of four repeat
                weights.insert(weights.end(), {w, 0.6f * (1.0f - w)});
            }
        }
        for (int32_t y = 0; y < kRows; ++y) {
            for (int32_t x = 0; x < kColumns; ++x) {
                const uint16_t a = uint16_t(y * kColumns + x);
                const uint16_t b = uint16_t(y * kColumns + (x + 1) % kColumns);
                const uint16_t c = uint16_t(((y + 1) % kRows) * kColumns + x);
                const uint16_t d = uint16_t(((y + 1) % kRows) * kColumns + (x + 1) % kColumns);
                mIndices.insert(mIndices.end(), {a, b, c, c, b, d});
            }
        }
        D3DMesh bare;
        bare.mName = "torus.d3dmesh";
        D3DMesh members(bare);
        D3DMeshTriangleSet set;
        set.mNumPrimitives = int32_t(mIndices.size() / 3);
        set.mNumTotalIndices = int32_t(mIndices.size());
        set.mMaxVertIndex = kColumns * kRows - 1;
        members.mTriangleSets.Add(set);
        const std::vector<int32_t> ranges = {0, set.mNumPrimitives};

        // Lossy streams are decoded once; their plain files hold what the decoder made.
        const MeshFileBuffer index = MakePlainIndexBuffer(mIndices);
        MeshFileBuffer coded[kStreamCount];
        coded[kIndices] = MakeCodedIndexBuffer(mIndices);
        coded[kPositions] = MemoryStream(MakeCodedPositionStream(positions));
        coded[kCoordinates] = MemoryStream(MakeCodedCoordinateStream(coordinates));
        coded[kWeights] = MemoryStream(MakePlainFloatStream(std::vector<float>(weights.size() / 2 * 3), 3, 4));
        coded[kWeights].mFlags = K3VertexBuffer::kFlagCompressed;
        coded[kWeights].mData = EncodeMeshWeights(weights.data(), kColumns * kRows);
        MeshFileBuffers single[kWeights + 1];
        single[kIndices].mIndex = coded[kIndices];
        single[kPositions].mStreams[D3DMesh::kSlotPosition] = coded[kPositions];
        single[kCoordinates].mStreams[D3DMesh::kSlotUV1] = coded[kCoordinates];
        single[kWeights].mStreams[D3DMesh::kSlotBlendWeight] = coded[kWeights];
        const int32_t kSlotOf[] = {-1, D3DMesh::kSlotPosition, D3DMesh::kSlotUV1, D3DMesh::kSlotBlendWeight};
        MeshFileBuffer decodedPositions, decodedCoordinates;
        for (int32_t s = kIndices; s <= kWeights; ++s) {
            mCoded[s] = MakeMeshFileBytes(s == kIndices ? members : bare, single[s]);
            std::unique_ptr<D3DMesh> mesh = LoadMesh(mCoded[s]);
            if (!mesh)
                return;
            MeshFileBuffers plain;
            if (s == kIndices) {
                plain.mIndex = index;
            } else {
                plain.mStreams[kSlotOf[s]] = PlainLike(coded[s], mesh->GetVertexBuffer(kSlotOf[s]));
                if (s == kPositions) {
                    decodedPositions = plain.mStreams[kSlotOf[s]];
                    mPositions = BufferFloats(mesh->GetVertexBuffer(kSlotOf[s]), 3);
                } else if (s == kCoordinates) {
                    decodedCoordinates = plain.mStreams[kSlotOf[s]];
                    mCoordinates = BufferFloats(mesh->GetVertexBuffer(kSlotOf[s]), 2);
                }
            }
            mPlain[s] = MakeMeshFileBytes(s == kIndices ? members : bare, plain);
        }

        // Normals against the decoded positions.
        MeshFileBuffers normalFile;
        normalFile.mIndex = index;
        normalFile.mStreams[D3DMesh::kSlotPosition] = decodedPositions;
        mPlain[kNormals] = MakeMeshFileBytes(members, normalFile);
        normalFile.mStreams[D3DMesh::kSlotNormal] =
            MemoryStream(MakeCodedNormalStream(normals, mPositions, mIndices, ranges));
        mCoded[kNormals] = MakeMeshFileBytes(members, normalFile);
        std::unique_ptr<D3DMesh> withNormals = LoadMesh(mCoded[kNormals]);
        if (!withNormals)
            return;
        K3VertexBuffer* decodedNormals = withNormals->GetVertexBuffer(D3DMesh::kSlotNormal);
        mNormals = BufferFloats(decodedNormals, 3);

        // Tangents against the decoded positions, normals and coordinates.
        MeshFileBuffers tangentFile = normalFile;
        tangentFile.mStreams[D3DMesh::kSlotNormal] =
            PlainLike(normalFile.mStreams[D3DMesh::kSlotNormal], decodedNormals);
        tangentFile.mStreams[D3DMesh::kSlotUV1] = decodedCoordinates;
        mPlain[kTangents] = MakeMeshFileBytes(members, tangentFile);
        MeshGeometry geometry = Geometry(ranges);
        std::vector<float> predicted(size_t(kColumns * kRows) * 2);
        PredictTangentAngles(geometry, predicted.data());
        MeshFileBuffer& codedTangents = tangentFile.mStreams[D3DMesh::kSlotTangent];
        codedTangents = MemoryStream(MakePlainFloatStream(tangents, 3, 2));
        codedTangents.mFlags = K3VertexBuffer::kFlagCompressed;
        codedTangents.mComponents[2] = K3VertexComponent{};
        codedTangents.mComponents[7] = K3VertexComponent{0, 3, K3VertexComponent::eVTypeFloat};
        codedTangents.mData = EncodeMeshDirections(tangents.data(), predicted.data(), kColumns * kRows);
        mCoded[kTangents] = MakeMeshFileBytes(members, tangentFile);
        std::unique_ptr<D3DMesh> withTangents = LoadMesh(mCoded[kTangents]);
        if (!withTangents)
            return;
        mTangentDeltas = Deltas(BufferFloats(withTangents->GetVertexBuffer(D3DMesh::kSlotTangent), 3), predicted);
        PredictNormalAngles(geometry, predicted.data());
        mNormalDeltas = Deltas(mNormals, predicted);
        mbReady = true;
    }

    MeshGeometry Geometry(const std::vector<int32_t>& ranges) {
        mRange = {ranges[0], ranges[1]};
        MeshGeometry geometry;
        geometry.mpPositions = mPositions.data();
        geometry.mpNormals = mNormals.data();
        geometry.mpCoordinates = mCoordinates.data();
        geometry.mVertexCount = kColumns * kRows;
        geometry.mpIndices = mIndices.data();
        geometry.mIndexCount = int32_t(mIndices.size());
        geometry.mpRanges = &mRange;
        geometry.mRangeCount = 1;
        return geometry;
    }

    static std::vector<float> Deltas(const std::vector<float>& directions, const std::vector<float>& predicted) {
        std::vector<float> deltas(predicted.size());
        for (size_t v = 0; v < deltas.size() / 2; ++v) {
            const Vector2 angles =
                AnglesFromDirection({directions[3 * v], directions[3 * v + 1], directions[3 * v + 2]});
            deltas[2 * v] = angles.x - predicted[2 * v];
            deltas[2 * v + 1] = angles.y - predicted[2 * v + 1];
        }
        return deltas;
    }
};

MeshBenchData& BenchData() {
    static MeshBenchData* spData = new MeshBenchData();
    return *spData;
}

struct BenchVec {
    float x, y, z;
};

inline BenchVec BenchAt(const float* values, int32_t v) {
    return {values[3 * v], values[3 * v + 1], values[3 * v + 2]};
}

inline BenchVec BenchNormalize(BenchVec a) {
    const float squared = a.x * a.x + a.y * a.y + a.z * a.z;
    if (squared < 1e-20f)
        return a;
    const float inverse = 1.0f / std::sqrt(squared);
    return {a.x * inverse, a.y * inverse, a.z * inverse};
}

// Angles of a unit direction, plus the stored delta, back to a direction.
inline void BenchDecode(BenchVec d, const float* delta, float* out) {
    const float azimuth = (d.x == 0.0f && d.y == 0.0f) ? 0.0f : std::atan2(d.y, d.x);
    const float inclination = d.z >= 1.0f ? 0.0f : (d.z <= -1.0f ? 3.1415927f : std::acos(d.z));
    const float a = azimuth + delta[0], b = inclination + delta[1];
    const float s = std::sin(b);
    out[0] = std::cos(a) * s;
    out[1] = std::sin(a) * s;
    out[2] = std::cos(b);
}

// The bare normal loop: averaged face normals, their angles, the deltas, the directions.
void NormalAnchor(const MeshBenchData& data, std::vector<BenchVec>& sums, std::vector<int32_t>& faces,
                  std::vector<float>& out) {
    const float* p = data.mPositions.data();
    std::fill(sums.begin(), sums.end(), BenchVec{0.0f, 0.0f, 0.0f});
    std::fill(faces.begin(), faces.end(), 0);
    for (size_t i = 0; i + 3 <= data.mIndices.size(); i += 3) {
        const int32_t v[3] = {data.mIndices[i], data.mIndices[i + 1], data.mIndices[i + 2]};
        const BenchVec a = BenchAt(p, v[0]), b = BenchAt(p, v[1]), c = BenchAt(p, v[2]);
        const BenchVec e1{a.x - b.x, a.y - b.y, a.z - b.z}, e2{a.x - c.x, a.y - c.y, a.z - c.z};
        const BenchVec n =
            BenchNormalize({e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x});
        for (int32_t k : v) {
            sums[size_t(k)].x += n.x;
            sums[size_t(k)].y += n.y;
            sums[size_t(k)].z += n.z;
            ++faces[size_t(k)];
        }
    }
    for (size_t v = 0; v < sums.size(); ++v) {
        const float f = float(faces[v] > 0 ? faces[v] : 1);
        BenchDecode(BenchNormalize({sums[v].x / f, sums[v].y / f, sums[v].z / f}), &data.mNormalDeltas[2 * v],
                    &out[3 * v]);
    }
}

// The bare tangent loop: summed texture-space tangents made orthogonal to the normals, their
// angles, the deltas, the directions.
void TangentAnchor(const MeshBenchData& data, std::vector<BenchVec>& sums, std::vector<float>& out) {
    const float* p = data.mPositions.data();
    const float* uv = data.mCoordinates.data();
    std::fill(sums.begin(), sums.end(), BenchVec{0.0f, 0.0f, 0.0f});
    for (size_t i = 0; i + 3 <= data.mIndices.size(); i += 3) {
        const int32_t a = data.mIndices[i], b = data.mIndices[i + 1], c = data.mIndices[i + 2];
        const float du1 = uv[2 * b] - uv[2 * a], dv1 = uv[2 * b + 1] - uv[2 * a + 1];
        const float du2 = uv[2 * c] - uv[2 * a], dv2 = uv[2 * c + 1] - uv[2 * a + 1];
        const float det = du1 * dv2 - du2 * dv1;
        const float k = det == 0.0f ? 1.0f : 1.0f / det;
        const BenchVec pa = BenchAt(p, a), pb = BenchAt(p, b), pc = BenchAt(p, c);
        const BenchVec t{((pb.x - pa.x) * dv2 - (pc.x - pa.x) * dv1) * k,
                         ((pb.y - pa.y) * dv2 - (pc.y - pa.y) * dv1) * k,
                         ((pb.z - pa.z) * dv2 - (pc.z - pa.z) * dv1) * k};
        for (int32_t v : {a, b, c}) {
            sums[size_t(v)].x += t.x;
            sums[size_t(v)].y += t.y;
            sums[size_t(v)].z += t.z;
        }
    }
    for (size_t v = 0; v < sums.size(); ++v) {
        const BenchVec n = BenchAt(data.mNormals.data(), int32_t(v));
        const BenchVec& s = sums[v];
        const float d = n.x * s.x + n.y * s.y + n.z * s.z;
        BenchDecode(BenchNormalize({s.x - n.x * d, s.y - n.y * d, s.z - n.z * d}), &data.mTangentDeltas[2 * v],
                    &out[3 * v]);
    }
}

void MeshLoad_engine(benchmark::State& state, int32_t stream) {
    MeshBenchData& data = BenchData();
    if (!data.mbReady) {
        state.SkipWithError("the benchmark mesh did not load");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<D3DMesh> mesh = LoadMesh(data.mCoded[stream]);
        benchmark::DoNotOptimize(mesh.get());
    }
}

void MeshLoad_anchor(benchmark::State& state, int32_t stream) {
    MeshBenchData& data = BenchData();
    if (!data.mbReady) {
        state.SkipWithError("the benchmark mesh did not load");
        return;
    }
    const size_t count = size_t(kColumns * kRows);
    std::vector<BenchVec> sums(count);
    std::vector<int32_t> faces(count);
    std::vector<float> out(count * 3);
    for (auto _ : state) {
        std::unique_ptr<D3DMesh> mesh = LoadMesh(data.mPlain[stream]);
        benchmark::DoNotOptimize(mesh.get());
        if (stream == kNormals)
            NormalAnchor(data, sums, faces, out);
        else if (stream == kTangents)
            TangentAnchor(data, sums, out);
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

int main(int argc, char** argv) {
    InitializeMainThread();
    RegisterAllTypes();
    InstallIntrinsicOperations();
    UseNullGlApi(); // index buffers are GL buffers; the null backend maps them to memory
    ObjectCache cache;
    for (int32_t s = 0; s < kStreamCount; ++s) {
        const std::string name = kCaseNames[s];
        benchmark::RegisterBenchmark((name + "/engine").c_str(), MeshLoad_engine, s)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/anchor").c_str(), MeshLoad_anchor, s)->Unit(benchmark::kMicrosecond);
        EngineVsAnchorReporter::Targets()[name] =
            s < kNormals ? "<= 4 (plain load)" : "instructions <= 1.3x (callgrind, bare loop; wall time not judged)";
    }
    return RunEngineVsAnchor(argc, argv);
}
