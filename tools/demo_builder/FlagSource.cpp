/*
 * Generates a waving flag from formulas: a deformable grid mesh at rest, and an animation that
 * moves its vertices and normals. Mesh and animation agree through shared pieces: the row-by-row
 * vertex order, the grid size and the vertex animation's name. Positions are stored as a
 * compressed track and normals as plain keyframes, both sampled at the same key times. AddDemoFlag
 * stages the two files, the mesh first.
 */
#include "tools/demo_builder/FlagSource.h"

#include "animation/AnimatedValueRegistration.h"
#include "animation/Animation.h"
#include "animation/K3VertexSampleData.h"
#include "animation/KeyframedValue.h"
#include "animation/VertexAnimationValues.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "render/K3VertexBuffer.h"
#include "meta/resource/ObjectCache.h"
#include "tools/demo_builder/ArmWaveSource.h"

#include "EncodedAnimationValue.h"
#include "VertexDeltaEncoder.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr float kWidth = 1.5f;
constexpr float kHeight = 0.9f;
constexpr float kAmplitude = 0.2f;
constexpr float kTwoPi = 6.2831853f;
constexpr int32_t kVertices = kDemoFlagColumns * kDemoFlagRows;
constexpr int32_t kSkinStride = 24; // position, normal bytes and a pad, two weights

// The wave's height at a fraction u of the width (0 at the pole) and its slope along x: one
// wavelength across the flag, moving one wavelength a second, swinging wider away from the pole.
float WaveHeight(float u, float time) { return kAmplitude * u * std::sin(kTwoPi * (u - time)); }
// The height divided by the width's scale and differentiated by the product rule, since u appears
// both as a factor and inside the sine. At the free edge, u = 1 and time 0, the sine is 0 and the
// slope is 0.2 / 1.5 * 6.283, about 0.84.
float WaveSlope(float u, float time) {
    const float phase = kTwoPi * (u - time);
    return kAmplitude / kWidth * (std::sin(phase) + u * kTwoPi * std::cos(phase));
}

// Dividing by one less than the column count makes the last column exactly 1. There must be at
// least two columns.
float ColumnFraction(int32_t column) { return float(column) / float(kDemoFlagColumns - 1); }

std::vector<float> Flatten(const std::vector<Vector3>& points) {
    std::vector<float> out;
    out.reserve(points.size() * 3);
    for (const Vector3& p : points)
        out.insert(out.end(), {p.x, p.y, p.z});
    return out;
}

// Two triangles a cell, once in each winding.
std::vector<uint16_t> GridIndices() {
    std::vector<uint16_t> indices;
    for (int32_t row = 0; row + 1 < kDemoFlagRows; ++row)
        for (int32_t column = 0; column + 1 < kDemoFlagColumns; ++column) {
            // Corners of the cell: a and b are neighbours in this row, c and d the same columns
            // one row on. The casts need the whole grid to fit 16-bit indices.
            const uint16_t a = uint16_t(row * kDemoFlagColumns + column), b = uint16_t(a + 1);
            const uint16_t c = uint16_t(a + kDemoFlagColumns), d = uint16_t(c + 1);
            indices.insert(indices.end(), {a, b, d, a, d, c, a, d, b, a, c, d});
        }
    return indices;
}

// Packs the rest positions as full floats with a normal, for the CPU to deform. The component
// offsets below must match the stride and the byte writes in the loop.
MeshFileBuffer MakeSkinStream(const std::vector<Vector3>& positions) {
    MeshFileBuffer skin;
    skin.mbPresent = true;
    skin.mCount = int32_t(positions.size());
    skin.mVertSize = kSkinStride;
    // Tag 13 carries no drawn stream; the data stays in memory, read by the CPU only.
    skin.mType = 13;
    skin.mUsage = K3VertexBuffer::eUsageMemory;
    skin.mComponents[0] = K3VertexComponent{0, 3, K3VertexComponent::eVTypeFloat};
    skin.mComponents[2] = K3VertexComponent{12, 3, K3VertexComponent::eVTypeS8};
    skin.mComponents[3] = K3VertexComponent{16, 2, K3VertexComponent::eVTypeFloat};
    // Zero filling also sets what the loop does not write: the normal's x and y, the pad and both
    // weights.
    skin.mData.assign(positions.size() * size_t(kSkinStride), 0);
    for (size_t v = 0; v < positions.size(); ++v) {
        uint8_t* vertex = skin.mData.data() + v * size_t(kSkinStride);
        // Copies three packed floats, so it relies on Vector3 holding just x, y and z.
        memcpy(vertex, &positions[v], 12);
        // The normal starts at byte 12, so its z is byte 14.
        vertex[14] = uint8_t(int8_t(-127)); // facing -z
    }
    return skin;
}

} // namespace

// Vertex v lies in row v / columns and column v % columns. The index buffer and the wave functions
// depend on this order.
std::vector<Vector3> MakeDemoFlagRestPositions() {
    std::vector<Vector3> positions;
    for (int32_t row = 0; row < kDemoFlagRows; ++row)
        for (int32_t column = 0; column < kDemoFlagColumns; ++column)
            positions.push_back(
                Vector3{ColumnFraction(column) * kWidth, float(row) * kHeight / float(kDemoFlagRows - 1), 0.0f});
    return positions;
}

std::vector<Vector3> MakeDemoFlagWavePositions(float time) {
    std::vector<Vector3> positions = MakeDemoFlagRestPositions();
    // Only z moves, and it depends on the column alone, so all rows share one wave profile.
    for (size_t v = 0; v < positions.size(); ++v)
        positions[v].z = WaveHeight(ColumnFraction(int32_t(v) % kDemoFlagColumns), time);
    return positions;
}

std::vector<Vector3> MakeDemoFlagWaveNormals(float time) {
    std::vector<Vector3> normals(static_cast<size_t>(kVertices));
    for (int32_t v = 0; v < kVertices; ++v) {
        const float slope = WaveSlope(ColumnFraction(v % kDemoFlagColumns), time);
        const float length = std::sqrt(slope * slope + 1.0f);
        // The surface z = h(x) has a normal along (slope, 0, -1), which is scaled to length 1. A
        // flat spot gives (0, 0, -1), matching the rest normals; a slope of 0.75 gives length 1.25
        // and (0.6, 0, -0.8).
        normals[size_t(v)] = Vector3{slope / length, 0.0f, -1.0f / length};
    }
    return normals;
}

std::vector<uint8_t> MakeDemoFlagMeshBytes() {
    const std::vector<Vector3> rest = MakeDemoFlagRestPositions();
    const std::vector<uint16_t> indices = GridIndices();
    // A private cache is made only when none exists. It is declared before the mesh, so it is
    // destroyed after it.
    std::unique_ptr<ObjectCache> ownCache;
    if (!ObjectCache::Get())
        ownCache = std::make_unique<ObjectCache>();

    D3DMesh members;
    members.mName = kDemoFlagMeshName;
    members.mFlags.Set(D3DMesh::eDeformable);
    // The bounds cover the whole wave, not just the flat rest shape: u is at most 1, so the height
    // stays within the amplitude on both sides.
    members.mBoundingBox.mMin = Vector3{0.0f, 0.0f, -kAmplitude};
    members.mBoundingBox.mMax = Vector3{kWidth, kHeight, kAmplitude};
    members.mBoundingSphere.mCenter = Vector3{0.5f * kWidth, 0.5f * kHeight, 0.0f};
    // Distance from the centre to a corner of the box: the square root of 0.5625 + 0.2025 + 0.04,
    // about 0.897.
    members.mBoundingSphere.mRadius =
        std::sqrt(0.25f * kWidth * kWidth + 0.25f * kHeight * kHeight + kAmplitude * kAmplitude);
    // One triangle set draws the whole grid, so it takes the mesh's own bounds and the full vertex
    // range.
    D3DMeshTriangleSet set;
    set.mNumPrimitives = int32_t(indices.size() / 3);
    set.mMaxVertIndex = kVertices - 1;
    set.mNumTotalIndices = int32_t(indices.size());
    set.mBoundingBox = members.mBoundingBox;
    set.mBoundingSphere = members.mBoundingSphere;
    members.mTriangleSets.Add(set);
    D3DMeshSkinningEntry run; // no bones: the vertices are copied as they are
    run.mNumVerts = uint32_t(kVertices);
    members.mSkinningData.Add(run);
    members.mAnimatedVertexCount = kVertices;
    D3DMeshVertexAnimation wave;
    // The animation's values carry this same name; changing it on one side alone would part them
    // from the mesh.
    wave.mName = Symbol(kDemoFlagVertexAnimationName);
    wave.mStartIndex = 0;
    wave.mNumVertices = kVertices;
    members.mVertexAnimations.Add(wave);

    MeshFileBuffers buffers;
    buffers.mIndex = MakeCodedIndexBuffer(indices);
    // The rest shape is stored twice, here in the coded stream and below as plain floats for
    // skinning. Both come from the same array, so their vertex orders agree.
    buffers.mStreams[D3DMesh::kSlotPosition] = MakeCodedPositionStream(Flatten(rest));
    buffers.mStreams[D3DMesh::kSlotSoftwareSkinning] = MakeSkinStream(rest);
    return MakeMeshFileBytes(members, buffers);
}

// The keys sit a quarter second apart; the last repeats the first, so the loop has no seam.
std::vector<float> MakeDemoFlagKeyTimes() {
    std::vector<float> times;
    for (int32_t k = 0; k < kDemoFlagKeys; ++k)
        times.push_back(kDemoFlagLength * float(k) / float(kDemoFlagKeys - 1));
    return times;
}

EncodedVertexTrack MakeDemoFlagPositionTrack() {
    const std::vector<float> times = MakeDemoFlagKeyTimes();
    std::vector<std::vector<Vector3>> positions;
    for (float time : times)
        positions.push_back(MakeDemoFlagWavePositions(time));
    VertexKeyEncoding encoding;
    encoding.mFieldBits = 20;
    return EncodeCompressedVertexTrack(positions, times, false, encoding);
}

std::vector<uint8_t> MakeDemoFlagAnimationBytes() {
    // The writer stores only the classes animation files may hold.
    RegisterAnimatedValueTypes();
    const Symbol name(kDemoFlagVertexAnimationName);
    // The value kind sits in the top byte of the flags. The shift is done unsigned, so a high kind
    // cannot overflow a signed integer.
    EncodedAnimationValue* encoded = MakeCompressedVertexValue(MakeDemoFlagPositionTrack(), false, name,
                                                               int32_t(uint32_t(eValueKindVertexPositions) << 24));
    // An empty result means failure here and in the key loop below.
    if (!encoded)
        return {};
    auto* normals = new KeyframedValue<K3NormalSample>(name);
    normals->SetValueKind(eValueKindVertexNormals);
    for (float time : MakeDemoFlagKeyTimes()) {
        const std::vector<Vector3> key = MakeDemoFlagWaveNormals(time);
        // A new sample for each key gives it its own block to fill.
        K3NormalSample sample;
        K3VertexSampleDataBase* block = sample.GetWritableData();
        if (!block || !K3VertexSampleDataBase::Resize(block, int32_t(key.size()))) {
            // Neither value has been added to the animation yet, so both must be deleted here.
            delete encoded;
            delete normals;
            return {};
        }
        memcpy(block->mpData, key.data(), key.size() * sizeof(Vector3));
        normals->AddKey(time, sample);
    }
    Animation animation;
    animation.mName = Symbol(kDemoFlagAnimationName);
    // Equals the last key time, where the wave is back at its first shape.
    animation.mLength = kDemoFlagLength;
    animation.AddValue(encoded);
    animation.AddValue(normals);
    return animation.WriteFileBytes();
}

// The animation is not built when staging the mesh fails, and error keeps the first reason.
bool AddDemoFlag(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error) {
    return WriteStagedDemoFile(stagingDir, kDemoFlagMeshName, MakeDemoFlagMeshBytes(), sources, error) &&
           WriteStagedDemoFile(stagingDir, kDemoFlagAnimationName, MakeDemoFlagAnimationBytes(), sources, error);
}
