/*
 * Makes the demo's three meshes from computed vertices and writes them into the staging folder.
 * The crate and the door share one box builder that differs only in bounds and names, while the
 * arm is built ring by ring with a second, uncoded vertex stream for skinning. Each maker gathers
 * plain arrays first, then fills a D3DMesh with counts, bounds and sets and a MeshFileBuffers with
 * the streams, and hands both to MakeMeshFileBytes. The counts in the first must match the data in
 * the second. AddDemoMeshes runs the makers through a table and stops at the first failure.
 */
#include "tools/demo_builder/MeshSource.h"

#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "render/K3Texture.h"
#include "meta/resource/ObjectCache.h"
#include "tools/demo_builder/TextureSource.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

// Per face: the outward axis (0..2) and its sign.
struct CrateFace {
    int32_t mAxis;
    float mSign;
};
constexpr CrateFace kCrateFaces[6] = {{0, 1.0f}, {0, -1.0f}, {1, 1.0f}, {1, -1.0f}, {2, 1.0f}, {2, -1.0f}};

} // namespace

namespace {

// A textured, normal-mapped box of 24 vertices (four per face, so each face keeps its own normal and
// texture corners) between `min` and `max`, each face showing the whole texture; one triangle set
// draws the texture from slot 0 with the normal map from slot 2.
std::vector<uint8_t> MakeDemoBoxMeshBytes(const char* name, const Vector3& min, const Vector3& max,
                                          const char* textureName, const char* normalMapName) {
    // The bounds are copied to arrays so that a face's axes can be picked by number.
    const float low[3] = {min.x, min.y, min.z};
    const float high[3] = {max.x, max.y, max.z};
    std::vector<float> positions, normals, tangents, uvs;
    std::vector<uint16_t> indices;
    for (const CrateFace& face : kCrateFaces) {
        // The next two axes in cyclic order, so u cross v points along the positive face axis. For
        // the y faces (axis 1) u is z and v is x. The winding chosen below depends on this order.
        const int32_t u = (face.mAxis + 1) % 3;
        const int32_t v = (face.mAxis + 2) % 3;
        // Taken before the face's corners are added, so it is the index of its first vertex: 0, 4,
        // 8 and so on up to 20.
        const uint16_t base = uint16_t(positions.size() / 3);
        for (int32_t corner = 0; corner < 4; ++corner) {
            float p[3] = {};
            float n[3] = {};
            float t[3] = {};
            p[face.mAxis] = face.mSign > 0 ? high[face.mAxis] : low[face.mAxis];
            // Bit 0 of the corner picks the side along u and bit 1 the side along v: corner 2 is
            // low in u and high in v. The texture coordinates below use the same bits, which keeps
            // picture and position in step.
            p[u] = (corner & 1) ? high[u] : low[u];
            p[v] = (corner & 2) ? high[v] : low[v];
            n[face.mAxis] = face.mSign;
            t[u] = 1.0f; // texture u grows along the face's u axis
            positions.insert(positions.end(), p, p + 3);
            normals.insert(normals.end(), n, n + 3);
            tangents.insert(tangents.end(), t, t + 3);
            uvs.push_back(float(corner & 1));
            uvs.push_back(float((corner >> 1) & 1));
        }
        // Counter-clockwise seen from outside.
        if (face.mSign > 0)
            indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 3), base, uint16_t(base + 3),
                                           uint16_t(base + 2)});
        else
            indices.insert(indices.end(), {base, uint16_t(base + 3), uint16_t(base + 1), base, uint16_t(base + 2),
                                           uint16_t(base + 3)});
    }
    // Stands in when no object cache exists yet, and outlives the mesh and its texture handles
    // because it is declared first.
    std::unique_ptr<ObjectCache> ownCache;
    if (!ObjectCache::Get())
        ownCache = std::make_unique<ObjectCache>();

    D3DMesh members;
    members.mName = name;
    members.mBoundingBox.mMin = min;
    members.mBoundingBox.mMax = max;
    // Half the box's size: it gives the sphere's centre, and its length is the radius that just
    // reaches the corners. For the crate that is sqrt(0.75), about 0.866.
    const Vector3 half{0.5f * (max.x - min.x), 0.5f * (max.y - min.y), 0.5f * (max.z - min.z)};
    members.mBoundingSphere.mCenter = Vector3{min.x + half.x, min.y + half.y, min.z + half.z};
    members.mBoundingSphere.mRadius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
    D3DMeshTriangleSet set;
    // A box has 36 indices, so 12 triangles, and 24 vertices, so the highest index is 23.
    set.mNumPrimitives = int32_t(indices.size() / 3);
    set.mMaxVertIndex = int32_t(positions.size() / 3) - 1;
    set.mNumTotalIndices = int32_t(indices.size());
    set.mBoundingBox = members.mBoundingBox;
    set.mBoundingSphere = members.mBoundingSphere;
    // Both indexes are 0 because each texture list below gets exactly one entry.
    set.mTxIndex[eMeshTextureDiffuse] = 0;
    set.mTxIndex[eMeshTextureBump] = 0;
    set.mFlags.Set(D3DMeshTriangleSet::eFlagBumpAsNormalMap);
    // Effects scale the normal map's slopes by 2.6 times the bump height: this keeps them as drawn.
    set.mfBumpHeight = 1.0f / 2.6f;
    members.mTriangleSets.Add(set);
    D3DMeshTexture texture;
    texture.mName = Handle<K3Texture>(String(textureName));
    texture.mFlags.Set(D3DMeshTexture::eFlagHasNonLightmap);
    texture.mBoundingBox = members.mBoundingBox;
    texture.mBoundingSphere = members.mBoundingSphere;
    members.mTextures[eMeshTextureDiffuse].Add(texture);
    // Starts as a copy of the diffuse entry, so flags and bounds agree and only the name differs.
    D3DMeshTexture normalMap = texture;
    normalMap.mName = Handle<K3Texture>(String(normalMapName));
    members.mTextures[eMeshTextureBump].Add(normalMap);

    MeshFileBuffers buffers;
    buffers.mIndex = MakeCodedIndexBuffer(indices);
    buffers.mStreams[D3DMesh::kSlotPosition] = MakeCodedPositionStream(positions);
    // The normal and tangent streams are coded with the help of the uncoded positions and indices,
    // so all arrays must be complete and in the same vertex order by now.
    buffers.mStreams[D3DMesh::kSlotNormal] =
        MakeCodedNormalStream(normals, positions, indices, {0, int32_t(indices.size() / 3)});
    buffers.mStreams[D3DMesh::kSlotUV1] = MakeCodedCoordinateStream(uvs);
    buffers.mStreams[D3DMesh::kSlotTangent] =
        MakeCodedTangentStream(tangents, positions, normals, uvs, indices, {0, int32_t(indices.size() / 3)});
    return MakeMeshFileBytes(members, buffers);
}

} // namespace

std::vector<uint8_t> MakeDemoCrateMeshBytes() {
    return MakeDemoBoxMeshBytes(kDemoCrateMeshName, Vector3{-0.5f, -0.5f, -0.5f}, Vector3{0.5f, 0.5f, 0.5f},
                                kDemoCrateTextureName, kDemoCrateNormalMapName);
}

std::vector<uint8_t> MakeDemoDoorMeshBytes() {
    // The lowest y is 0, so the door stands on its origin. Its sphere is therefore centred at (0,
    // 1, 0), with a radius of about 1.122.
    return MakeDemoBoxMeshBytes(kDemoDoorMeshName, Vector3{-0.5f, 0.0f, -0.1f}, Vector3{0.5f, 2.0f, 0.1f},
                                kDemoDoorTextureName, kDemoDoorNormalMapName);
}

std::vector<uint8_t> MakeDemoArmMeshBytes() {
    constexpr int32_t kRings = 3;
    constexpr float kHalf = 0.25f;
    constexpr int32_t kStride = 24;
    constexpr int8_t kDiagonal = 90; // 127 / sqrt(2)
    std::vector<float> positions;
    std::vector<uint8_t> skinned;
    for (int32_t ring = 0; ring < kRings; ++ring) {
        // Root and tip follow one bone; the middle ring is shared half and half.
        const float w0 = ring == 1 ? 0.5f : 1.0f;
        // The two weights add up to 1. The tip ring also has 1 and 0: its first weight means bone
        // 1 because its run below names that bone first.
        const float w1 = 1.0f - w0;
        for (int32_t corner = 0; corner < 4; ++corner) {
            const float sy = (corner & 1) ? 1.0f : -1.0f;
            const float sz = (corner & 2) ? 1.0f : -1.0f;
            const float p[3] = {float(ring), kHalf * sy, kHalf * sz};
            positions.insert(positions.end(), p, p + 3);
            // Zeroed first, so byte 12 (the normal's x) and the pad at byte 15 stay 0 without
            // being written.
            uint8_t vertex[kStride] = {};
            memcpy(vertex, p, 12);
            vertex[13] = uint8_t(int8_t(sy > 0 ? kDiagonal : -kDiagonal));
            vertex[14] = uint8_t(int8_t(sz > 0 ? kDiagonal : -kDiagonal));
            memcpy(vertex + 16, &w0, 4);
            memcpy(vertex + 20, &w1, 4);
            skinned.insert(skinned.end(), vertex, vertex + kStride);
        }
    }
    // Corners in turn around +x, so each side's quad winds counter-clockwise seen from outside.
    constexpr uint16_t kAround[4] = {0, 1, 3, 2};
    std::vector<uint16_t> indices;
    // Two gaps between rings with four sides of two triangles make 16 triangles; the two end caps
    // add 4, so 60 indices in all.
    for (uint16_t ring = 0; ring + 1 < kRings; ++ring)
        for (int32_t side = 0; side < 4; ++side) {
            // The corner after the last wraps back to the first. On ring 0, side 1 runs from
            // vertex 1 to vertex 3 and gives the triangles 1, 3, 7 and 1, 7, 5; adding 4 reaches
            // the same corner on the next ring.
            const uint16_t a = uint16_t(ring * 4 + kAround[side]), b = uint16_t(ring * 4 + kAround[(side + 1) % 4]);
            indices.insert(indices.end(), {a, b, uint16_t(b + 4), a, uint16_t(b + 4), uint16_t(a + 4)});
        }
    const uint16_t tip = uint16_t((kRings - 1) * 4);
    // The root cap faces -x, so its corners run the other way round from the tip cap's.
    indices.insert(indices.end(), {0, 3, 1, 0, 2, 3});
    indices.insert(indices.end(),
                   {tip, uint16_t(tip + 1), uint16_t(tip + 3), tip, uint16_t(tip + 3), uint16_t(tip + 2)});

    std::unique_ptr<ObjectCache> ownCache;
    if (!ObjectCache::Get())
        ownCache = std::make_unique<ObjectCache>();
    D3DMesh members;
    members.mName = kDemoArmMeshName;
    members.mFlags.Set(D3DMesh::eDeformable);
    members.mBoundingBox.mMin = Vector3{0.0f, -kHalf, -kHalf};
    members.mBoundingBox.mMax = Vector3{float(kRings - 1), kHalf, kHalf};
    members.mBoundingSphere.mCenter = Vector3{1.0f, 0.0f, 0.0f};
    // The distance from the centre to a corner at either end, sqrt(1 + 0.0625 + 0.0625). It is a
    // fixed number, so it must be worked out again if kHalf or kRings changes.
    members.mBoundingSphere.mRadius = 1.0606602f;
    D3DMeshTriangleSet set;
    set.mNumPrimitives = int32_t(indices.size() / 3);
    set.mMaxVertIndex = kRings * 4 - 1;
    set.mNumTotalIndices = int32_t(indices.size());
    set.mBoundingBox = members.mBoundingBox;
    set.mBoundingSphere = members.mBoundingSphere;
    members.mTriangleSets.Add(set);
    // One row per ring. Rows for a single bone repeat it in the second place, where the weight is
    // 0.
    const uint16_t kRunBones[kRings][2] = {{0, 0}, {0, 1}, {1, 1}};
    for (int32_t ring = 0; ring < kRings; ++ring) {
        D3DMeshSkinningEntry run;
        // Runs cover the vertices in order, so three runs of 4 must add up to the 12 vertices
        // written above.
        run.mNumVerts = 4;
        run.mBoneCount = ring == 1 ? 2 : 1;
        run.mBoneIndex[0] = kRunBones[ring][0];
        run.mBoneIndex[1] = kRunBones[ring][1];
        members.mSkinningData.Add(run);
    }
    for (const char* bone : kDemoArmJointNames) {
        D3DMeshBoneEntry entry;
        entry.mBoneName = Symbol(bone);
        // The size is read before the entry is added, so each bone gets its own position: 0, then
        // 1. The runs' bone indexes count in this order.
        entry.mTextureIndex = uint32_t(members.mBoneData.GetSize());
        members.mBoneData.Add(entry);
    }

    MeshFileBuffers buffers;
    buffers.mIndex = MakeCodedIndexBuffer(indices);
    buffers.mStreams[D3DMesh::kSlotPosition] = MakeCodedPositionStream(positions);
    MeshFileBuffer& skin = buffers.mStreams[D3DMesh::kSlotSoftwareSkinning];
    skin.mbPresent = true;
    // Count times vertex size, 12 * 24 = 288, is the number of bytes gathered in the skinned
    // array.
    skin.mCount = kRings * 4;
    skin.mVertSize = kStride;
    // Tag 13 carries no drawn stream; the data stays in memory, read by the CPU only.
    skin.mType = 13;
    skin.mUsage = K3VertexBuffer::eUsageMemory;
    // Each component gives offset, element count and type. The offsets 0, 12 and 16 must stay the
    // ones the vertex bytes were copied to above.
    skin.mComponents[0] = K3VertexComponent{0, 3, K3VertexComponent::eVTypeFloat};
    skin.mComponents[2] = K3VertexComponent{12, 3, K3VertexComponent::eVTypeS8};
    skin.mComponents[3] = K3VertexComponent{16, 2, K3VertexComponent::eVTypeFloat};
    skin.mData = std::move(skinned);
    return MakeMeshFileBytes(members, buffers);
}

bool AddDemoMeshes(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error) {
    const struct {
        const char* mpName;
        std::vector<uint8_t> (*mpMake)();
    } kMeshes[] = {{kDemoCrateMeshName, &MakeDemoCrateMeshBytes},
                   {kDemoArmMeshName, &MakeDemoArmMeshBytes},
                   {kDemoDoorMeshName, &MakeDemoDoorMeshBytes}};
    for (const auto& mesh : kMeshes) {
        const std::vector<uint8_t> bytes = mesh.mpMake();
        // Tested before the file is opened, so a mesh that could not be made does not truncate a
        // file already staged under that name.
        if (bytes.empty()) {
            error = std::string("cannot make \"") + mesh.mpName + "\"";
            return false;
        }
        const std::string path = stagingDir + "/" + mesh.mpName;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            error = "cannot write \"" + path + "\"";
            return false;
        }
        // Meshes staged before a later failure stay in the map.
        sources[String(path.c_str())] = String(mesh.mpName);
    }
    return true;
}
