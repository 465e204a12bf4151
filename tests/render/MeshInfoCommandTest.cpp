// qvtool mesh-info on meshes the mesh file writer lays in a temporary home folder, run in the test
// process's ES 2 context: what it prints for a skinned and a textured mesh, and how it fails.
#include "GlTestContext.h"
#include "QvToolTestSupport.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "render/K3IndexBuffer.h"
#include "render/K3Texture.h"
#include "meta/resource/ObjectCache.h"
#include "resource/TempTree.h"
#include "tools/demo_builder/MeshSource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// One triangle: plain index, position and coordinate streams, drawing "wall.d3dtx" from slot 0; or,
// with `runs`, a software-skinning stream of its three vertices under those run lengths instead of
// the texture.
std::vector<uint8_t> MakeMeshInfoTriangle(const char* name, const std::vector<uint32_t>& runs = {}) {
    std::unique_ptr<ObjectCache> ownCache;
    if (!ObjectCache::Get())
        ownCache = std::make_unique<ObjectCache>();
    D3DMesh members;
    members.mName = name;
    members.mBoundingBox.mMax = Vector3{1.0f, 1.0f, 0.0f};
    D3DMeshTriangleSet set;
    set.mNumPrimitives = 1;
    set.mMaxVertIndex = 2;
    set.mNumTotalIndices = 3;
    MeshFileBuffers buffers;
    buffers.mIndex = MakePlainIndexBuffer({0, 1, 2});
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    buffers.mStreams[D3DMesh::kSlotPosition] = MakePlainFloatStream(positions, 3, 1);
    if (runs.empty()) {
        set.mTxIndex[eMeshTextureDiffuse] = 0;
        D3DMeshTexture texture;
        texture.mName = Handle<K3Texture>(String("wall.d3dtx"));
        members.mTextures[eMeshTextureDiffuse].Add(texture);
        buffers.mStreams[D3DMesh::kSlotUV1] = MakePlainFloatStream({0, 0, 1, 0, 0, 1}, 2, 3);
    } else {
        for (uint32_t count : runs) {
            D3DMeshSkinningEntry run;
            run.mNumVerts = count;
            run.mBoneCount = 1;
            members.mSkinningData.Add(run);
        }
        D3DMeshBoneEntry bone;
        bone.mBoneName = Symbol("root");
        members.mBoneData.Add(bone);
        MeshFileBuffer& skin = buffers.mStreams[D3DMesh::kSlotSoftwareSkinning];
        skin.mbPresent = true;
        skin.mCount = 3;
        skin.mVertSize = 24;
        skin.mType = 13;
        skin.mUsage = K3VertexBuffer::eUsageMemory;
        skin.mData.assign(3 * 24, 0);
        for (int32_t v = 0; v < 3; ++v)
            memcpy(skin.mData.data() + v * 24, &positions[size_t(v) * 3], 12);
    }
    members.mTriangleSets.Add(set);
    return MakeMeshFileBytes(members, buffers);
}

class MeshInfoCommandTest : public QvToolHomeTest<GlTest> {
protected:
    // The tool's standard output; the engine console lines it shows in mErrors.
    std::string Run(const char* name, int& result) {
        QvToolRunResult run =
            RunQvToolCaptured([&](FILE* out) { return QvToolMeshInfoTo(out, mTree.Root().c_str(), name); });
        result = run.mResult;
        mErrors = run.mErrors;
        return run.mOutput;
    }
};

TEST_F(MeshInfoCommandTest, PrintsMembersRecordsBuffersKeysAndMemory) {
    Lay("arm.d3dmesh", MakeDemoArmMeshBytes());
    Lay("wall.d3dmesh", MakeMeshInfoTriangle("wall.d3dmesh"));
    const struct {
        const char* mName;
        std::vector<std::string> mLines;
    } kCases[] = {
        {"arm.d3dmesh",
         {"context: OpenGL ES 2.0", "mesh arm.d3dmesh: version 5",
          "eHasIndexBuffer | eHasPosStream | eIsManualSort | eHasSoftwareSkinningStream | eDeformable\n",
          "0: start 0, 20 triangles, vertices 0..11, bone palette -1, textures none\n",
          "skinning runs (3):\n  0: 4 verts, 1 bones: 0\n  1: 4 verts, 2 bones: 0 1\n  2: 4 verts, 1 bones: 1\n",
          "bones (2):\n  0: ", "1: ", ", texture index 1\n", "index: 60 indices of 2 bytes, coded, usage 0 static\n",
          "slot 0 position: kind 1, 12 verts x 12 bytes, coded, usage 0 static\n",
          "slot 12 software skinning: kind 13, 12 verts x 24 bytes, plain, usage 2 memory\n",
          "component 0: offset 0, 3 x float\n    component 2: offset 12, 3 x s8\n    component 3: offset 16, 2 x "
          "float\n",
          "property set \"arm.d3dmesh\" Mesh Properties (1 keys):\n  Mesh arm - Visible",
          "mSkinningData                    DCArray<D3DMesh::SkinningEntry>          count 3\n",
          "memory: video 1 KB, main "}},
        {"wall.d3dmesh",
         {"eHasIndexBuffer | eHasPosStream | eHasUV1Stream | eIsManualSort\n", "textures 0:0\n",
          "texture lists:\n  slot 0, 0: wall.d3dtx, flags 0x0\n", "skinning runs (0):\nbones (0):\n",
          "index: 3 indices of 2 bytes, plain", "slot 4 uv1: kind 3, 3 verts x 8 bytes, plain, usage 0 static\n",
          "component 1: offset 0, 2 x float\n", "wall - Alpha Mode", "wall - Light Color Diffuse",
          "Mesh wall - Visible"}},
    };
    for (const auto& c : kCases) {
        int result = -1;
        const std::string text = Run(c.mName, result);
        EXPECT_EQ(result, 0) << c.mName << "\n" << mErrors;
        ExpectQvToolLines(text, c.mLines, c.mName);
        // Every key the mesh made is named after the mesh or its texture.
        const size_t keys = text.find("property set");
        const size_t end = text.find("memory:", keys);
        ASSERT_NE(end, std::string::npos) << text;
        for (size_t line = text.find('\n', keys) + 1; line < end; line = text.find('\n', line) + 1)
            EXPECT_NE(text.substr(line, text.find('\n', line) - line).find(" - "), std::string::npos)
                << c.mName << ": " << text.substr(line, text.find('\n', line) - line);
    }
}

// Each damaged file fails with the engine's line naming it and the exit code 1, nothing printed;
// the last row, the same triangle with a run over all its vertices, loads.
TEST_F(MeshInfoCommandTest, DamagedOrMissingMeshesFail) {
    std::vector<uint8_t> cut = MakeDemoArmMeshBytes();
    cut.resize(cut.size() - 30); // the software-skinning data ends past the stream
    Lay("cut.d3dmesh", cut);
    Lay("runs.d3dmesh", MakeMeshInfoTriangle("runs.d3dmesh", {2}));
    Lay("whole.d3dmesh", MakeMeshInfoTriangle("whole.d3dmesh", {1, 2}));
    const struct {
        const char* mName;
        const char* mEngineLine; // null: none expected
        int mResult;
    } kCases[] = {
        {"cut.d3dmesh", "mesh \"cut.d3dmesh\": vertex buffer is damaged", 1},
        {"runs.d3dmesh", "mesh \"runs.d3dmesh\": skinning runs do not sum to the software-skinning vertex count", 1},
        {"absent.d3dmesh", nullptr, 1},
        {"whole.d3dmesh", nullptr, 0},
    };
    for (const auto& c : kCases) {
        int result = -1;
        const std::string text = Run(c.mName, result);
        EXPECT_EQ(result, c.mResult) << c.mName << "\n" << mErrors;
        EXPECT_EQ(text.find("members:") != std::string::npos, c.mResult == 0) << c.mName << "\n" << text;
        if (c.mEngineLine)
            EXPECT_NE(mErrors.find(c.mEngineLine), std::string::npos)
                << "the engine's line names the file: " << mErrors;
        else
            EXPECT_EQ(mErrors.find("mesh \""), std::string::npos) << c.mName << ": " << mErrors;
    }
}

} // namespace
