// The demo's art as packed into the demo archive: each file reads through its resource's own
// serialiser on the ES 2 test context.
#include "core/FileInterface.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "render/D3DMesh.h"
#include "render/K3IndexBuffer.h"
#include "render/K3Texture.h"
#include "render/K3VertexBuffer.h"
#include "resource/ObjectCache.h"
#include "resource/QVArchive.h"
#include "GlTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

class DemoArtTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        InstallIntrinsicOperations();
    }
};

// Reads the archive entry into `object` with `description`; false on any failure.
bool DemoArtRead(QVArchive& archive, const char* name, void* object, TypeDescription* description) {
    FileInterface* file = archive.OpenFile(String(name), FileInterface::kModeRead);
    if (!file)
        return false;
    bool ok = false;
    {
        MetaStream stream;
        if (stream.OpenFile(file, MetaStream::eModeRead)) {
            ok = PerformMetaOperation(object, description, nullptr, eMetaOpSerialize, &stream) != eOpFailed &&
                 !stream.HasError();
            stream.Close();
        }
    }
    archive.CloseFile(file);
    return ok;
}

TEST_F(DemoArtTest, PackedCratesLoad) {
    QVArchive archive;
    ASSERT_TRUE(archive.Mount(String(DEMO_ARCHIVE_PATH)));
    for (const char* name : {"crate.d3dtx", "crate_pvrtc.d3dtx"}) {
        K3Texture texture;
        ASSERT_TRUE(DemoArtRead(archive, name, &texture, GetK3TextureDescription())) << name;
        EXPECT_TRUE(texture.HasTextureData()) << name;
        EXPECT_EQ(texture.GetWidth(), 64) << name;
    }
    ObjectCache cache;
    D3DMesh mesh;
    ASSERT_TRUE(DemoArtRead(archive, "crate.d3dmesh", &mesh, GetD3DMeshDescription()));
    ASSERT_NE(mesh.GetIndexBuffer(), nullptr);
    EXPECT_EQ(mesh.GetIndexBuffer()->GetNumIndices(), 36);
    for (int32_t slot : {D3DMesh::kSlotPosition, D3DMesh::kSlotNormal, D3DMesh::kSlotUV1}) {
        ASSERT_NE(mesh.GetVertexBuffer(slot), nullptr) << slot;
        EXPECT_EQ(mesh.GetVertexBuffer(slot)->GetNumVerts(), 24) << slot;
    }
    // Every decoded normal is its face's axis.
    K3VertexBuffer* normals = mesh.GetVertexBuffer(D3DMesh::kSlotNormal);
    ASSERT_TRUE(normals->Lock());
    for (int32_t v = 0; v < 24; ++v) {
        float n[3];
        memcpy(n, normals->GetData() + v * normals->GetVertSize(), 12);
        EXPECT_NEAR(std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]), 1.0f, 0.02f) << v;
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 0.02f) << v;
    }
    normals->Unlock();
    ASSERT_EQ(mesh.mTriangleSets.GetSize(), 1);
    EXPECT_EQ(mesh.mTriangleSets[0].mNumPrimitives, 12);
    ASSERT_EQ(mesh.mTextures[0].GetSize(), 1);
    EXPECT_EQ(mesh.mTextures[0][0].mNameSymbol, Symbol::FromCString("crate"));
    EXPECT_NE(mesh.GetPropertySet().Get(), nullptr);
}

} // namespace
