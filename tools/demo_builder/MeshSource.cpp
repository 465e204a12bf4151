#include "tools/demo_builder/MeshSource.h"

#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "render/K3Texture.h"
#include "resource/ObjectCache.h"
#include "tools/demo_builder/TextureSource.h"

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

std::vector<uint8_t> MakeDemoCrateMeshBytes() {
    std::vector<float> positions, normals, uvs;
    std::vector<uint16_t> indices;
    for (const CrateFace& face : kCrateFaces) {
        const int32_t u = (face.mAxis + 1) % 3;
        const int32_t v = (face.mAxis + 2) % 3;
        const uint16_t base = uint16_t(positions.size() / 3);
        for (int32_t corner = 0; corner < 4; ++corner) {
            float p[3] = {};
            float n[3] = {};
            p[face.mAxis] = 0.5f * face.mSign;
            p[u] = (corner & 1) ? 0.5f : -0.5f;
            p[v] = (corner & 2) ? 0.5f : -0.5f;
            n[face.mAxis] = face.mSign;
            positions.insert(positions.end(), p, p + 3);
            normals.insert(normals.end(), n, n + 3);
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
    std::unique_ptr<ObjectCache> ownCache;
    if (!ObjectCache::Get())
        ownCache = std::make_unique<ObjectCache>();

    D3DMesh members;
    members.mName = kDemoCrateMeshName;
    members.mBoundingBox.mMin = Vector3{-0.5f, -0.5f, -0.5f};
    members.mBoundingBox.mMax = Vector3{0.5f, 0.5f, 0.5f};
    members.mBoundingSphere.mRadius = 0.8660254f;
    D3DMeshTriangleSet set;
    set.mNumPrimitives = int32_t(indices.size() / 3);
    set.mMaxVertIndex = int32_t(positions.size() / 3) - 1;
    set.mNumTotalIndices = int32_t(indices.size());
    set.mBoundingBox = members.mBoundingBox;
    set.mBoundingSphere = members.mBoundingSphere;
    set.mTxIndex[0] = 0;
    members.mTriangleSets.Add(set);
    D3DMeshTexture texture;
    texture.mName = Handle<K3Texture>(String(kDemoCrateTextureName));
    texture.mFlags.Set(D3DMeshTexture::eFlagHasNonLightmap);
    texture.mBoundingBox = members.mBoundingBox;
    texture.mBoundingSphere = members.mBoundingSphere;
    members.mTextures[0].Add(texture);

    MeshFileBuffers buffers;
    buffers.mIndex = MakeCodedIndexBuffer(indices);
    buffers.mStreams[D3DMesh::kSlotPosition] = MakeCodedPositionStream(positions);
    buffers.mStreams[D3DMesh::kSlotNormal] =
        MakeCodedNormalStream(normals, positions, indices, {0, int32_t(indices.size() / 3)});
    buffers.mStreams[D3DMesh::kSlotUV1] = MakeCodedCoordinateStream(uvs);
    return MakeMeshFileBytes(members, buffers);
}

bool AddDemoMeshes(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error) {
    const std::vector<uint8_t> bytes = MakeDemoCrateMeshBytes();
    if (bytes.empty()) {
        error = std::string("cannot make \"") + kDemoCrateMeshName + "\"";
        return false;
    }
    const std::string path = stagingDir + "/" + kDemoCrateMeshName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        error = "cannot write \"" + path + "\"";
        return false;
    }
    sources[String(path.c_str())] = String(kDemoCrateMeshName);
    return true;
}
