// The demo's art as packed into the demo archive: each file reads through its resource's own
// serialiser on the ES 2 test context.
#include "core/FileInterface.h"
#include "common/TypeRegistrationForTests.h"
#include "meta/MetaOperation.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaStream.h"
#include "meta/ValueTypeReflection.h"
#include "meta/PropertySet.h"
#include "render/D3DMesh.h"
#include "render/K3IndexBuffer.h"
#include "render/K3Texture.h"
#include "render/K3VertexBuffer.h"
#include "render/SoftwareSkinning.h"
#include "meta/resource/ObjectCache.h"
#include "meta/resource/QVArchive.h"
#include "GlTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Uses the GL test context, not the null backend, so textures and buffers from the archive are
// created through a real GL implementation.
class DemoArtTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        RegisterTypesForTests();
    }
};

// Reads the archive entry into `object` with `description`; false on any failure.
bool DemoArtRead(QVArchive& archive, const char* name, void* object, TypeDescription* description) {
    // A file opened here must go back through CloseFile. The inner block below ends the stream's
    // life first, so the stream never outlives the file it reads, and the close is reached even
    // when the stream cannot be opened.
    FileInterface* file = archive.OpenFile(String(name), FileInterface::kModeRead);
    if (!file)
        return false;
    bool ok = false;
    {
        MetaStream stream;
        if (stream.OpenFile(file, MetaStream::eModeRead)) {
            // Any result other than eOpFailed is accepted, so the stream's error state is checked
            // as well.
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
    for (const char* name : {"crate.d3dtx", "crate_pvrtc.d3dtx", "crate_nm.d3dtx"}) {
        K3Texture texture;
        ASSERT_TRUE(DemoArtRead(archive, name, &texture, GetK3TextureDescription())) << name;
        // Effects take the normal map from the texture nested in its file.
        const bool nested = std::strcmp(name, "crate_nm.d3dtx") == 0;
        // For the normal map the outer texture is only a container. The pointer leads to a texture
        // obtained from it, so `texture` has to stay alive while `drawn` is used.
        K3Texture* drawn = nested ? texture.GetAttachedTexture() : &texture;
        ASSERT_NE(drawn, nullptr) << name;
        EXPECT_TRUE(drawn->HasTextureData()) << name;
        EXPECT_EQ(drawn->GetWidth(), 64) << name;
    }
    ObjectCache cache;
    D3DMesh mesh;
    ASSERT_TRUE(DemoArtRead(archive, "crate.d3dmesh", &mesh, GetD3DMeshDescription()));
    ASSERT_NE(mesh.GetIndexBuffer(), nullptr);
    // A box has 6 faces of 2 triangles, so 12 * 3 = 36 indices. The 24 vertices expected below are
    // 4 per face: corners are not shared between faces, because each face needs its own normal.
    EXPECT_EQ(mesh.GetIndexBuffer()->GetNumIndices(), 36);
    for (int32_t slot : {D3DMesh::kSlotPosition, D3DMesh::kSlotNormal, D3DMesh::kSlotUV1, D3DMesh::kSlotTangent}) {
        ASSERT_NE(mesh.GetVertexBuffer(slot), nullptr) << slot;
        EXPECT_EQ(mesh.GetVertexBuffer(slot)->GetNumVerts(), 24) << slot;
    }
    // Every decoded normal is its face's axis.
    K3VertexBuffer* normals = mesh.GetVertexBuffer(D3DMesh::kSlotNormal);
    ASSERT_TRUE(normals->Lock());
    for (int32_t v = 0; v < 24; ++v) {
        float n[3];
        memcpy(n, normals->GetData() + v * normals->GetVertSize(), 12);
        // The two sums together pin the normal to an axis. A unit vector such as (0.6, 0.8, 0)
        // passes the sum of squares but has absolute values adding up to 1.4; only one component
        // of size 1 gives 1 in both.
        EXPECT_NEAR(std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]), 1.0f, 0.02f) << v;
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 0.02f) << v;
    }
    // Every decoded tangent is a unit axis at right angles to its normal.
    K3VertexBuffer* tangents = mesh.GetVertexBuffer(D3DMesh::kSlotTangent);
    // The normals are still locked from the loop above because this loop reads them again for the
    // dot product; both buffers are unlocked together afterwards.
    ASSERT_TRUE(tangents->Lock());
    for (int32_t v = 0; v < 24; ++v) {
        float n[3], t[3];
        memcpy(n, normals->GetData() + v * normals->GetVertSize(), 12);
        memcpy(t, tangents->GetData() + v * tangents->GetVertSize(), 12);
        EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1.0f, 0.02f) << v;
        EXPECT_NEAR(n[0] * t[0] + n[1] * t[1] + n[2] * t[2], 0.0f, 0.02f) << v;
    }
    tangents->Unlock();
    normals->Unlock();
    ASSERT_EQ(mesh.mTriangleSets.GetSize(), 1);
    EXPECT_EQ(mesh.mTriangleSets[0].mNumPrimitives, 12);
    EXPECT_EQ(mesh.mTriangleSets[0].mTxIndex[eMeshTextureBump], 0);
    ASSERT_EQ(mesh.mTextures[eMeshTextureDiffuse].GetSize(), 1);
    EXPECT_EQ(mesh.mTextures[eMeshTextureDiffuse][0].mNameSymbol, Symbol::FromCString("crate"));
    ASSERT_EQ(mesh.mTextures[eMeshTextureBump].GetSize(), 1);
    EXPECT_EQ(mesh.mTextures[eMeshTextureBump][0].mNameSymbol, Symbol::FromCString("crate_nm"));
    EXPECT_NE(mesh.GetPropertySet().Get(), nullptr);
}

// The arm's tables and software-skinning stream, and one deformation: bone 1 lifted by 1 in y moves
// the tip ring by 1 and the shared middle ring by half of it, the root ring not at all.
TEST_F(DemoArtTest, PackedArmSkinsAlongItsTwoBones) {
    QVArchive archive;
    ASSERT_TRUE(archive.Mount(String(DEMO_ARCHIVE_PATH)));
    ObjectCache cache;
    D3DMesh mesh;
    ASSERT_TRUE(DemoArtRead(archive, "arm.d3dmesh", &mesh, GetD3DMeshDescription()));
    EXPECT_TRUE(mesh.mFlags.Test(D3DMesh::eDeformable));
    EXPECT_TRUE(mesh.mFlags.Test(D3DMesh::eHasSoftwareSkinningStream));
    ASSERT_NE(mesh.GetIndexBuffer(), nullptr);
    EXPECT_EQ(mesh.GetIndexBuffer()->GetNumIndices(), 60);
    ASSERT_EQ(mesh.mTriangleSets.GetSize(), 1);
    EXPECT_EQ(mesh.mTriangleSets[0].mNumPrimitives, 20);
    K3VertexBuffer* source = mesh.GetVertexBuffer(D3DMesh::kSlotSoftwareSkinning);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetNumVerts(), 12);
    // 24 bytes are six floats: a position and a normal with nothing left over, which is why the
    // layout chosen from the buffer is expected to be eNormal.
    EXPECT_EQ(source->GetVertSize(), 24);
    EXPECT_EQ(ChooseSkinLayout(*source, false, true), SkinLayout::eNormal);

    // Three rings of 4 vertices each, 12 in all, matching the stream. The first follows bone 0,
    // the middle one both bones and the last bone 1. For runs with one bone the second entry is
    // just filler and is not compared.
    const struct {
        uint32_t mNumVerts;
        uint32_t mBoneCount;
        unsigned short mBones[2];
    } kRuns[] = {{4, 1, {0}}, {4, 2, {0, 1}}, {4, 1, {1}}};
    ASSERT_EQ(mesh.mSkinningData.GetSize(), 3);
    for (int32_t r = 0; r < 3; ++r) {
        const D3DMeshSkinningEntry& run = mesh.mSkinningData[r];
        EXPECT_EQ(run.mNumVerts, kRuns[r].mNumVerts) << r;
        // Has to stop the test on a mismatch, because the loop below uses the file's count to
        // index kRuns, whose rows hold only two bones.
        ASSERT_EQ(run.mBoneCount, kRuns[r].mBoneCount) << r;
        for (uint32_t b = 0; b < run.mBoneCount; ++b)
            EXPECT_EQ(run.mBoneIndex[int32_t(b)], kRuns[r].mBones[b]) << r;
    }
    ASSERT_EQ(mesh.mBoneData.GetSize(), 2);
    EXPECT_EQ(mesh.mBoneData[0].mBoneName, Symbol("arm_upper"));
    EXPECT_EQ(mesh.mBoneData[1].mBoneName, Symbol("arm_lower"));
    EXPECT_EQ(mesh.mBoneData[1].mTextureIndex, 1u);

    K3VertexBuffer target;
    // The target needs one vertex for each source vertex, with the stride that belongs to the
    // layout checked above.
    ASSERT_TRUE(target.Create(12, GetSkinTargetStride(SkinLayout::eNormal), 13, K3VertexBuffer::eUsageMemory));
    // Serves as both the bone map and the transform map, so bone b uses node b and transform b,
    // and the lift given to transform 1 reaches bone 1 alone.
    const int32_t identity[2] = {0, 1};
    const SkinNodeRecord nodes[2];
    Transform transforms[2];
    transforms[1].mTrans = Vector3{0.0f, 1.0f, 0.0f};
    // The input only points at the mesh's tables, the buffers and the local arrays, so all of them
    // must remain in place until the update has run.
    SoftwareSkinningInput input;
    input.mpSource = source;
    input.mpTarget = &target;
    input.mpRuns = mesh.mSkinningData.begin();
    input.mRunCount = mesh.mSkinningData.GetSize();
    input.mpBones = mesh.mBoneData.begin();
    input.mBoneCount = mesh.mBoneData.GetSize();
    input.mpBoneMap = identity;
    input.mBoneMapCount = 2;
    input.mpNodes = nodes;
    input.mNodeCount = 2;
    input.mpTransformMap = identity;
    input.mTransformMapCount = 2;
    input.mpTransforms = transforms;
    input.mTransformCount = 2;
    SoftwareSkinningInstance instance;
    ASSERT_TRUE(UpdateSoftwareSkinning(input, instance, 1));
    ASSERT_TRUE(source->Lock(false));
    ASSERT_TRUE(target.Lock(false));
    for (int32_t v = 0; v < 12; ++v) {
        float from[3], to[3];
        memcpy(from, source->GetData() + v * source->GetVertSize(), 12);
        memcpy(to, target.GetData() + v * target.GetVertSize(), 12);
        // Integer division turns the vertex number into its ring: 0 to 3 give 0, 4 to 7 give 1 and
        // 8 to 11 give 2, which is also the ring's x along the arm.
        EXPECT_FLOAT_EQ(from[0], float(v / 4)) << v;
        EXPECT_NEAR(to[0], from[0], 1e-6f) << v;
        // The lift grows by half per ring. Vertex 5 is in ring 1, where half the weight is on the
        // raised bone, and rises by 0.5; vertex 9 is in ring 2 and rises by the full 1; ring 0
        // stays put.
        EXPECT_NEAR(to[1], from[1] + 0.5f * float(v / 4), 1e-6f) << v;
        EXPECT_NEAR(to[2], from[2], 1e-6f) << v;
    }
    target.Unlock();
    source->Unlock();
}

// The door the demo asks the player to click is drawn where it can be clicked: its mesh's box is the
// selectable box of "demo_door.prop", every decoded corner on that box, and its textures load.
TEST_F(DemoArtTest, PackedDoorFillsItsSelectableBox) {
    QVArchive archive;
    ASSERT_TRUE(archive.Mount(String(DEMO_ARCHIVE_PATH)));
    ObjectCache cache;
    GetTypeDescription<Vector3>(); // value types are found by name only once described
    GetTypeDescription<Handle<D3DMesh>>();
    PropertySet door;
    ASSERT_TRUE(DemoArtRead(archive, "demo_door.prop", &door, GetTypeDescription<PropertySet>()));
    Vector3 low{}, high{};
    ASSERT_TRUE(door.GetKeyValue(Symbol("Extents Min"), low, false));
    ASSERT_TRUE(door.GetKeyValue(Symbol("Extents Max"), high, false));
    Handle<D3DMesh> named;
    ASSERT_TRUE(door.GetKeyValue(Symbol("D3D Mesh"), named, false));
    // Only the name held by the handle is checked here; the mesh itself is read straight from the
    // archive below.
    EXPECT_EQ(named.GetObjectName(), String("door.d3dmesh"));

    D3DMesh mesh;
    ASSERT_TRUE(DemoArtRead(archive, "door.d3dmesh", &mesh, GetD3DMeshDescription()));
    const float box[2][3] = {{low.x, low.y, low.z}, {high.x, high.y, high.z}};
    const Vector3& meshLow = mesh.mBoundingBox.mMin;
    const Vector3& meshHigh = mesh.mBoundingBox.mMax;
    // The box must match exactly, since both files are meant to give the same numbers. Only the
    // decoded corners further down are allowed a tolerance.
    EXPECT_EQ(meshLow.x, low.x);
    EXPECT_EQ(meshLow.y, low.y);
    EXPECT_EQ(meshLow.z, low.z);
    EXPECT_EQ(meshHigh.x, high.x);
    EXPECT_EQ(meshHigh.y, high.y);
    EXPECT_EQ(meshHigh.z, high.z);
    K3VertexBuffer* positions = mesh.GetVertexBuffer(D3DMesh::kSlotPosition);
    ASSERT_NE(positions, nullptr);
    ASSERT_EQ(positions->GetNumVerts(), 24);
    ASSERT_TRUE(positions->Lock());
    for (int32_t v = 0; v < 24; ++v) {
        float p[3];
        memcpy(p, positions->GetData() + v * positions->GetVertSize(), 12);
        for (int32_t axis = 0; axis < 3; ++axis) {
            // On each axis a corner must lie close to the low or the high side of the box. A
            // vertex between the two, even well inside the box, fails, so the door's surface
            // cannot fall short of the area that can be clicked.
            const float near = std::min(std::fabs(p[axis] - box[0][axis]), std::fabs(p[axis] - box[1][axis]));
            EXPECT_LT(near, 0.025f) << "vertex " << v << " axis " << axis; // the coded stream's steps
        }
    }
    positions->Unlock();
    ASSERT_EQ(mesh.mTextures[eMeshTextureDiffuse].GetSize(), 1);
    EXPECT_EQ(mesh.mTextures[eMeshTextureDiffuse][0].mNameSymbol, Symbol::FromCString("door"));
    ASSERT_EQ(mesh.mTextures[eMeshTextureBump].GetSize(), 1);
    EXPECT_EQ(mesh.mTextures[eMeshTextureBump][0].mNameSymbol, Symbol::FromCString("door_nm"));
    for (const char* name : {"door.d3dtx", "door_nm.d3dtx"}) {
        K3Texture texture;
        ASSERT_TRUE(DemoArtRead(archive, name, &texture, GetK3TextureDescription())) << name;
        // As with the crate, the normal map is nested in its file, so its size and data are
        // checked on the attached texture.
        K3Texture* drawn = std::strcmp(name, "door_nm.d3dtx") == 0 ? texture.GetAttachedTexture() : &texture;
        ASSERT_NE(drawn, nullptr) << name;
        EXPECT_TRUE(drawn->HasTextureData()) << name;
        EXPECT_EQ(drawn->GetWidth(), 32) << name;
        EXPECT_EQ(drawn->GetHeight(), 64) << name;
    }
}

// The light module's template reads back with the keys its source gives.
TEST_F(DemoArtTest, PackedLightTemplateLoads) {
    QVArchive archive;
    ASSERT_TRUE(archive.Mount(String(DEMO_ARCHIVE_PATH)));
    ObjectCache cache;
    GetTypeDescription<bool>(); // value types are found by name only once described
    GetTypeDescription<float>();
    // No color is looked up below; the type is described so that the template's values can be read
    // from the file.
    GetTypeDescription<Color>();
    PropertySet set;
    ASSERT_TRUE(DemoArtRead(archive, "module_light.prop", &set, GetTypeDescription<PropertySet>()));
    // Starts with the opposite of the expected value, as do the zeros below, so a lookup that
    // leaves the variable untouched cannot pass as a match.
    bool on = false;
    float dimmer = 0.0f;
    EXPECT_TRUE(set.GetKeyValue(Symbol("Light Turned On"), on, false));
    EXPECT_TRUE(on);
    EXPECT_TRUE(set.GetKeyValue(Symbol("Light Dimmer"), dimmer, false));
    EXPECT_EQ(dimmer, 1.0f);
    float intensity = 0.0f;
    EXPECT_TRUE(set.GetKeyValue(Symbol("Light Intensity"), intensity, false));
    EXPECT_EQ(intensity, 1.0f);
}

} // namespace
