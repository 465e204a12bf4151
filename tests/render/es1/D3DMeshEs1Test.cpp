// Mesh loading on an OpenGL ES-CM 1.1 context: 16-bit texture coordinates scale the mesh's
// coordinate scales by 2^-15, as the fixed-function pipeline takes them unnormalised.
#include "render/GlTestContext.h"
#include "common/TypeRegistrationForTests.h"
#include "core/FileInterface_MemBuffer.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "meta/resource/ObjectCache.h"

#include <gtest/gtest.h>

namespace {

class D3DMeshEs1Test : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        RegisterTypesForTests();
    }
};

// Four vertices whose first coordinates are stored as two S16 values in the interleaved stream,
// or as floats in their own stream.
std::vector<uint8_t> MeshEs1File(bool interleaved) {
    D3DMesh members;
    members.mName = "s16.d3dmesh";
    MeshFileBuffers buffers;
    if (interleaved) {
        MeshFileBuffer& stream = buffers.mStreams[D3DMesh::kSlotInterleaved];
        stream.mbPresent = true;
        stream.mCount = 4;
        stream.mVertSize = 4;
        stream.mComponents[1] = K3VertexComponent{0, 2, K3VertexComponent::eVTypeS16};
        stream.mData.assign(16, 0x10);
    } else {
        buffers.mStreams[D3DMesh::kSlotUV1] = MakePlainFloatStream({0, 0, 1, 0, 0, 1, 1, 1}, 2, 3);
    }
    return MakeMeshFileBytes(members, buffers);
}

bool MeshEs1Read(std::vector<uint8_t> bytes, D3DMesh& mesh) {
    FileInterface_MemBuffer file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    MetaStream stream;
    return stream.OpenFile(&file, MetaStream::eModeRead) &&
           PerformMetaOperation(&mesh, GetD3DMeshDescription(), nullptr, eMetaOpSerialize, &stream) == eOpDone;
}

TEST_F(D3DMeshEs1Test, S16CoordinatesScaleTheDiffuseScale) {
    ObjectCache cache;
    const struct {
        bool mbInterleaved;
        float mScale;
    } kCases[] = {{true, 1.0f / 32768.0f}, {false, 1.0f}};
    for (const auto& c : kCases) {
        D3DMesh mesh;
        ASSERT_TRUE(MeshEs1Read(MeshEs1File(c.mbInterleaved), mesh)) << c.mbInterleaved;
        EXPECT_FLOAT_EQ(mesh.mDiffuseScale.x, c.mScale) << c.mbInterleaved;
        EXPECT_FLOAT_EQ(mesh.mDiffuseScale.y, c.mScale) << c.mbInterleaved;
        EXPECT_FLOAT_EQ(mesh.mLightMapScale.x, 1.0f) << c.mbInterleaved;
    }
}

} // namespace
