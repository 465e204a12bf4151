/*
 * Serialises D3DMesh objects into memory and reads them back, checking what a write recomputes,
 * what a read derives and which records a read refuses. Most tests build a quad with DMMakeQuad,
 * alter it, turn it into bytes with DMWrite and load those into a fresh mesh with DMRead. The
 * tests for coded and S16 data have no engine writer to lean on, so they join a mesh holding only
 * members with MeshFileBuffers through MakeMeshFileBytes. Types are registered and the GL backend
 * is chosen in the fixtures before a mesh is touched. Tests that read declare an ObjectCache ahead
 * of the loaded mesh, so the cache is destroyed after it.
 */
#include "GlTestContext.h"
#include "common/TypeRegistrationForTests.h"
#include "common/ConsoleCapture.h"
#include "common/PtrCountChecks.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/RegisterAllTypes.h"
#include "meta/TypeDescription.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "render/GlApi.h"
#include "render/K3IndexBuffer.h"
#include "render/K3VertexBuffer.h"
#include "meta/resource/ObjectCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using DMBytes = std::vector<uint8_t>;

// Runs on the null GL backend, so vertex and index buffers can be created without a graphics
// context. The check that needs a real GL buffer name belongs to D3DMeshGlTest instead.
class D3DMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTypesForTests();
        UseNullGlApi();
    }
};

// Takes the mesh by non-const reference because a write changes it: buffer flags are recomputed
// and mVersion is set. Bytes come back even when the operation fails, so a caller that cares about
// success must pass `ok`.
DMBytes DMWrite(D3DMesh& mesh, bool* ok = nullptr) {
    FileMemory file;
    MetaStream stream;
    EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    const int32_t result = PerformMetaOperation(&mesh, GetD3DMeshDescription(), nullptr, eMetaOpSerialize, &stream);
    if (ok)
        *ok = result == eOpDone;
    // The stream is closed before the file is measured and rewound, so the size and the bytes read
    // below are those of a finished stream.
    stream.Close();
    DMBytes bytes(size_t(file.GetSize()));
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

// The bytes are taken by value: the memory file works on a pointer into them, so they must stay
// alive and unmoved until the stream is gone, and the caller's copy stays fit for later
// comparison.
bool DMRead(DMBytes bytes, D3DMesh& mesh) {
    FileInterface_MemBuffer file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    file.SetName("box.d3dmesh");
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return false;
    // Both checks are needed: the operation must report eOpDone and the stream must have recorded
    // no error along the way.
    return PerformMetaOperation(&mesh, GetD3DMeshDescription(), nullptr, eMetaOpSerialize, &stream) == eOpDone &&
           !stream.HasError();
}

// A plain mesh: one triangle set over a quad (4 vertices, 6 indices), positions and coordinates.
void DMMakeQuad(D3DMesh& mesh) {
    mesh.mName = "box.d3dmesh";
    // Only numbers for the coordinate range, unrelated to the quad's corners. The lowest of all
    // six is min x, -3, and the highest is max y, 9, so a range taken from a single axis would not
    // match the expected pair. The z values run downwards, from 2 to 1.
    mesh.mBoundingBox.mMin = Vector3{-3.0f, 1.0f, 2.0f};
    mesh.mBoundingBox.mMax = Vector3{4.0f, 9.0f, 1.0f};
    D3DMeshTriangleSet set;
    // Two triangles use 2 * 3 = 6 indices, exactly what the index buffer holds, so one more
    // triangle is already out of range. Likewise texture index 0 is the only valid one, since a
    // single diffuse texture is added below.
    set.mNumPrimitives = 2;
    set.mTxIndex[eMeshTextureDiffuse] = 0;
    mesh.mTriangleSets.Add(set);
    D3DMeshTexture texture;
    texture.mNameSymbol = Symbol::FromCString("crate");
    mesh.mTextures[eMeshTextureDiffuse].Add(texture);
    // The buffers made here are never deleted by this function: each is handed to the mesh by its
    // setter, and the mesh holds it from then on.
    auto* indices = new K3IndexBuffer();
    EXPECT_TRUE(indices->Create(6, K3IndexBuffer::kFormat16, 0));
    EXPECT_TRUE(indices->Lock());
    // The triangles share the edge between vertices 1 and 2 and wind the same way, given the
    // corner positions set below.
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    for (int32_t i = 0; i < 6; ++i)
        indices->SetIndex(i, quad[i]);
    indices->Unlock();
    mesh.SetIndexBuffer(indices);
    auto* positions = new K3VertexBuffer();
    // Four vertices of 12 bytes, three floats each. The third argument is the stream tag, 1 here
    // and 3 for the coordinates; WriterMatchesTheEngineForPlainBuffers has to repeat both tags to
    // get equal bytes.
    EXPECT_TRUE(positions->Create(4, 12, 1, K3VertexBuffer::eUsageMemory));
    EXPECT_TRUE(positions->Lock());
    for (int32_t v = 0; v < 4; ++v) {
        // The low bit of v gives x and the next bit gives y: vertices 0 to 3 land on (0,0), (1,0),
        // (0,1) and (1,1). The texture coordinates below use the same pattern.
        const float p[3] = {float(v & 1), float(v >> 1), 0.0f};
        positions->SetVertex(v, p);
    }
    positions->Unlock();
    positions->SetComponent(0, 0, 3, K3VertexComponent::eVTypeFloat);
    mesh.SetVertexBuffer(D3DMesh::kSlotPosition, positions);
    auto* uvs = new K3VertexBuffer();
    EXPECT_TRUE(uvs->Create(4, 8, 3, K3VertexBuffer::eUsageMemory));
    EXPECT_TRUE(uvs->Lock());
    for (int32_t v = 0; v < 4; ++v) {
        const float uv[2] = {float(v & 1), float(v >> 1)};
        uvs->SetVertex(v, uv);
    }
    uvs->Unlock();
    // Coordinates go in component 1 while positions use component 0; two floats fill the 8-byte
    // vertex. The round-trip test looks for this count of 2 after loading.
    uvs->SetComponent(1, 0, 2, K3VertexComponent::eVTypeFloat);
    mesh.SetVertexBuffer(D3DMesh::kSlotUV1, uvs);
}

// The defaults matter to loading too: a reader starts with eIsManualSort set, so
// FlagsAndCoordinateRangeFollowTheRules clears it in its source to prove that the stored value
// replaces the default.
TEST_F(D3DMeshTest, NewMeshHasItsDefaults) {
    D3DMesh mesh;
    EXPECT_TRUE(mesh.mFlags.Test(D3DMesh::eIsManualSort));
    EXPECT_EQ(mesh.mTriangleStripState, 1);
    EXPECT_FLOAT_EQ(mesh.mDiffuseScale.x, 1.0f);
    TypeDescription* description = GetD3DMeshDescription();
    ASSERT_STREQ(description->mpExtension, "d3dmesh");
    EXPECT_EQ(description->GetMemberDescription("mToolProps") != nullptr, true);
}

TEST_F(D3DMeshTest, PlainMeshRoundTripsByteIdentical) {
    D3DMesh mesh;
    DMMakeQuad(mesh);
    mesh.mFlags.Set(D3DMesh::eHasBlendIdxStream); // claims a buffer it does not hold
    bool ok = false;
    const DMBytes first = DMWrite(mesh, &ok);
    ASSERT_TRUE(ok);
    // The write corrects the flag in the mesh being written, not just in the bytes, because no
    // blend index buffer is held.
    EXPECT_FALSE(mesh.mFlags.Test(D3DMesh::eHasBlendIdxStream));
    EXPECT_EQ(mesh.mVersion, 5);

    ObjectCache cache;
    D3DMesh loaded;
    ASSERT_TRUE(DMRead(first, loaded));
    ASSERT_NE(loaded.GetIndexBuffer(), nullptr);
    EXPECT_EQ(loaded.GetIndexBuffer()->GetNumIndices(), 6);
    ASSERT_NE(loaded.GetVertexBuffer(D3DMesh::kSlotUV1), nullptr);
    EXPECT_EQ(loaded.GetVertexBuffer(D3DMesh::kSlotUV1)->GetComponent(1).mCount, 2u);
    EXPECT_FLOAT_EQ(loaded.GetLowestCoordinate(), -3.0f);
    EXPECT_FLOAT_EQ(loaded.GetHighestCoordinate(), 9.0f);
    // Writing the loaded mesh again must give the same bytes, which catches a member that the read
    // drops or changes even if no check above names it.
    EXPECT_EQ(DMWrite(loaded), first);
}

TEST_F(D3DMeshTest, PropertySetHoldsVisibleAndSlotKeys) {
    ObjectCache cache;
    D3DMesh source;
    DMMakeQuad(source);
    D3DMesh mesh;
    ASSERT_TRUE(DMRead(DMWrite(source), mesh));
    PropertySet* set = mesh.GetPropertySet().Get();
    ASSERT_NE(set, nullptr);
    // The two names differ in form: the property set's name keeps the extension and puts the file
    // name in quotes, while the mesh's symbol drops the extension and becomes "Mesh box", the
    // prefix of the visibility key below.
    EXPECT_EQ(D3DMesh::MakePropertySetName("box.d3dmesh"), String("\"box.d3dmesh\" Mesh Properties"));
    EXPECT_EQ(mesh.GetNameSymbol(), Symbol::FromCString("Mesh box"));
    bool visible = false;
    EXPECT_TRUE(set->GetKeyValue(Symbol::FromCString("Mesh box - Visible"), visible));
    EXPECT_TRUE(visible);
    float alphaRef = 0.0f;
    // The texture reference's name symbol comes from its (empty) handle on reading.
    const Symbol prefix = mesh.mTextures[eMeshTextureDiffuse][0].mNameSymbol;
    // Concat changes the symbol in place, so it works on a copy. It extends an existing symbol,
    // which lets the key be built without knowing the text behind the prefix.
    Symbol key = prefix;
    key.Concat(" - Alpha Ref");
    EXPECT_TRUE(set->GetKeyValue(key, alphaRef));
    EXPECT_FLOAT_EQ(alphaRef, -1.0f);
}

// Each case starts from a loadable quad and spoils one thing, so the refusal can only come from
// that change. The write's own result is not looked at; what counts is that the read fails, leaves
// no index buffer in the mesh and reports exactly one line.
TEST_F(D3DMeshTest, HostileRecordsFailTheLoad) {
    struct Case {
        const char* mpCase;
        std::function<void(D3DMesh&)> mDamage;
    };
    // The values sit just past their limits: 3 triangles need 9 indices where 6 exist, texture 1
    // is asked for where only 0 exists, and 5 animated vertices are claimed out of 4. Palette 0
    // and bone 0 are outside because the quad has no palettes and no bones at all.
    const Case cases[] = {
        {"range past the indices", [](D3DMesh& m) { m.mTriangleSets[0].mNumPrimitives = 3; }},
        {"texture index outside", [](D3DMesh& m) { m.mTriangleSets[0].mTxIndex[eMeshTextureDiffuse] = 1; }},
        {"palette index outside", [](D3DMesh& m) { m.mTriangleSets[0].mBonePaletteIndex = 0; }},
        {"four bones",
         [](D3DMesh& m) {
             D3DMeshSkinningEntry entry;
             entry.mBoneCount = 4;
             m.mSkinningData.Add(entry);
         }},
        {"bone outside",
         [](D3DMesh& m) {
             D3DMeshSkinningEntry entry;
             entry.mBoneCount = 1;
             entry.mBoneIndex[0] = 0;
             m.mSkinningData.Add(entry);
         }},
        {"animated count past the vertices", [](D3DMesh& m) { m.mAnimatedVertexCount = 5; }},
        {"weight vertex below its three weights",
         [](D3DMesh& m) {
             auto* weights = new K3VertexBuffer();
             // Eight bytes hold two floats, but three weights need 12, the size that
             // FlagsAndCoordinateRangeFollowTheRules uses for a stream that loads.
             weights->Create(4, 8, 4, K3VertexBuffer::eUsageMemory);
             m.SetVertexBuffer(D3DMesh::kSlotBlendWeight, weights);
         }},
    };
    ObjectCache cache;
    for (const Case& c : cases) {
        D3DMesh source;
        DMMakeQuad(source);
        c.mDamage(source);
        const DMBytes bytes = DMWrite(source);
        // Capturing starts after the write, so the count of one below covers only lines from the
        // load. A new capture per case keeps earlier lines out.
        ConsoleCapture capture;
        D3DMesh mesh;
        EXPECT_FALSE(DMRead(bytes, mesh)) << c.mpCase;
        EXPECT_EQ(mesh.GetIndexBuffer(), nullptr) << c.mpCase;
        ASSERT_EQ(capture.Count(), 1u) << c.mpCase;
        EXPECT_EQ(capture.Last().Category(), "Render") << c.mpCase;
        EXPECT_TRUE(capture.Contains("mesh \"box.d3dmesh\"")) << c.mpCase;
    }
}

// Counts below 1 are plain numbers meaning none: such a mesh loads as written, the set draws
// nothing and no position or normal is kept for animation.
TEST_F(D3DMeshTest, CountsBelowOneLoadAndMeanNone) {
    // INT32_MIN joins -1 because it is the value for which negating or multiplying by 3 would
    // overflow a 32-bit integer.
    struct Case {
        const char* mpCase;
        int32_t mNumPrimitives;
        int32_t mAnimatedVertexCount;
    };
    const Case cases[] = {
        {"no triangles", -1, 0},
        {"no animated vertices", 2, -1},
        {"both, far below", INT32_MIN, INT32_MIN},
    };
    ObjectCache cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCase);
        D3DMesh source;
        DMMakeQuad(source);
        source.mTriangleSets[0].mNumPrimitives = c.mNumPrimitives;
        source.mAnimatedVertexCount = c.mAnimatedVertexCount;
        bool written = false;
        const DMBytes bytes = DMWrite(source, &written);
        ASSERT_TRUE(written);
        ConsoleCapture capture;
        D3DMesh mesh;
        ASSERT_TRUE(DMRead(bytes, mesh));
        // Levels above kConsoleLevelWarning are allowed; a line at the warning level or a lower
        // value fails the case, since such a count is to load without complaint.
        for (const CapturedLine& line : capture.Lines())
            EXPECT_GT(line.mLevel, kConsoleLevelWarning) << line.mText;
        ASSERT_EQ(mesh.mTriangleSets.GetSize(), 1);
        EXPECT_EQ(mesh.mTriangleSets[0].mNumPrimitives, c.mNumPrimitives);
        EXPECT_EQ(mesh.mAnimatedVertexCount, c.mAnimatedVertexCount);
        // No samples means a null pointer, not an empty array. The position buffer itself is
        // unaffected and still has its 4 vertices.
        EXPECT_EQ(mesh.GetPositionSamples(), nullptr);
        EXPECT_EQ(mesh.GetNormalSamples(), nullptr);
        ASSERT_NE(mesh.GetVertexBuffer(D3DMesh::kSlotPosition), nullptr);
        EXPECT_EQ(mesh.GetVertexBuffer(D3DMesh::kSlotPosition)->GetNumVerts(), 4);
        EXPECT_EQ(DMWrite(mesh), bytes);
    }
}

TEST_F(D3DMeshTest, EveryTruncationFailsCleanly) {
    ObjectCache cache;
    D3DMesh source;
    DMMakeQuad(source);
    const DMBytes bytes = DMWrite(source);
    // Runs from the empty file up to one byte short of the whole, so even a missing last byte must
    // make the read fail. The captured lines are not examined.
    for (size_t size = 0; size < bytes.size(); ++size) {
        ConsoleCapture capture;
        D3DMesh mesh;
        EXPECT_FALSE(DMRead(DMBytes(bytes.begin(), bytes.begin() + ptrdiff_t(size)), mesh)) << size;
    }
}

TEST_F(D3DMeshTest, CopySharesSamplesButTakesNoBuffers) {
    ObjectCache cache;
    D3DMesh source;
    DMMakeQuad(source);
    source.mAnimatedVertexCount = 2;
    D3DMesh mesh;
    ASSERT_TRUE(DMRead(DMWrite(source), mesh));
    ASSERT_NE(mesh.GetPositionSamples(), nullptr);
    // Two animated vertices of three floats give 6 values. Element 3 is the x of vertex 1, which
    // the quad places at 1.
    EXPECT_EQ(mesh.GetPositionSamples()->size(), 6u);
    EXPECT_FLOAT_EQ((*mesh.GetPositionSamples())[3], 1.0f);
    D3DMesh copy(mesh);
    // Compares pointers, not contents: the copy must refer to the very same samples. The buffers,
    // by contrast, stay behind, and WriterMatchesTheEngineForPlainBuffers relies on that to get a
    // mesh with members only.
    EXPECT_EQ(copy.GetPositionSamples(), mesh.GetPositionSamples());
    EXPECT_EQ(copy.GetIndexBuffer(), nullptr);
    EXPECT_EQ(copy.GetVertexBuffer(D3DMesh::kSlotPosition), nullptr);
}

// The writer's plain section equals what the engine writes for the same buffers.
TEST_F(D3DMeshTest, WriterMatchesTheEngineForPlainBuffers) {
    D3DMesh mesh;
    DMMakeQuad(mesh);
    // The engine writes first, so the flags and version it recomputes are already in place when
    // the members are copied on the next line.
    const DMBytes engine = DMWrite(mesh);
    D3DMesh members(mesh);
    MeshFileBuffers buffers;
    buffers.mIndex = MakePlainIndexBuffer({0, 1, 2, 2, 1, 3});
    buffers.mStreams[D3DMesh::kSlotPosition] = MakePlainFloatStream({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, 3, 1);
    buffers.mStreams[D3DMesh::kSlotUV1] = MakePlainFloatStream({0, 0, 1, 0, 0, 1, 1, 1}, 2, 3);
    buffers.mStreams[D3DMesh::kSlotPosition].mUsage = K3VertexBuffer::eUsageMemory;
    buffers.mStreams[D3DMesh::kSlotUV1].mUsage = K3VertexBuffer::eUsageMemory;
    EXPECT_EQ(MakeMeshFileBytes(members, buffers), engine);
}

// A coded tetrahedron-like fan: coded indices, positions, normals and coordinates decode within
// their steps; a vertex in no triangle still decodes.
TEST_F(D3DMeshTest, CodedStreamsDecodeWithinTheirSteps) {
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 2, 2};
    const std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3, 0, 3, 1};
    std::vector<float> normals;
    // The small offset keeps the length above zero for vertex 0, which lies at the origin: it
    // gives (0.3, -0.2, 0.1), of length about 0.37, where the bare position would divide by zero.
    for (size_t v = 0; v < 5; ++v) {
        const float x = positions[3 * v] + 0.3f, y = positions[3 * v + 1] - 0.2f, z = positions[3 * v + 2] + 0.1f;
        const float length = std::sqrt(x * x + y * y + z * z);
        normals.insert(normals.end(), {x / length, y / length, z / length});
    }
    const std::vector<float> uvs = {0, 0, 1, 0, 0, 1, 0.5f, 0.5f, 0.25f, 0.75f};
    D3DMesh members;
    members.mName = "fan.d3dmesh";
    D3DMeshTriangleSet set;
    set.mNumPrimitives = 3;
    members.mTriangleSets.Add(set);
    MeshFileBuffers buffers;
    buffers.mIndex = MakeCodedIndexBuffer(indices);
    buffers.mStreams[D3DMesh::kSlotPosition] = MakeCodedPositionStream(positions);
    buffers.mStreams[D3DMesh::kSlotNormal] = MakeCodedNormalStream(normals, positions, indices, {0, 3});
    buffers.mStreams[D3DMesh::kSlotUV1] = MakeCodedCoordinateStream(uvs);
    const DMBytes bytes = MakeMeshFileBytes(members, buffers);
    ASSERT_FALSE(bytes.empty());

    ObjectCache cache;
    D3DMesh mesh;
    ASSERT_TRUE(DMRead(bytes, mesh));
    struct Stream {
        int32_t mSlot;
        const std::vector<float>* mpValues;
        int32_t mComponents;
        float mTolerance;
    };
    // Coded values come back only approximately, so each stream has its own tolerance, widest for
    // positions and tightest for coordinates.
    const Stream streams[] = {{D3DMesh::kSlotPosition, &positions, 3, 0.02f},
                              {D3DMesh::kSlotNormal, &normals, 3, 0.01f},
                              {D3DMesh::kSlotUV1, &uvs, 2, 1e-4f}};
    for (const Stream& s : streams) {
        K3VertexBuffer* buffer = mesh.GetVertexBuffer(s.mSlot);
        ASSERT_NE(buffer, nullptr) << s.mSlot;
        ASSERT_TRUE(buffer->Lock());
        for (int32_t v = 0; v < 5; ++v)
            for (int32_t c = 0; c < s.mComponents; ++c) {
                float value;
                // Vertices are a stride apart and components 4 bytes apart, while the expected
                // array is packed. For coordinates, vertex 2 and component 1 read at 2 * stride +
                // 4 and compare with element 2 * 2 + 1 = 5, which is 1.
                memcpy(&value, buffer->GetData() + v * buffer->GetVertSize() + 4 * c, 4);
                EXPECT_NEAR(value, (*s.mpValues)[size_t(v * s.mComponents + c)], s.mTolerance)
                    << "slot " << s.mSlot << " vertex " << v;
            }
        buffer->Unlock();
    }
    // A mesh holding coded data is not written back.
    ConsoleCapture capture;
    // Starts as true so that the false expected below has to come from the write.
    bool ok = true;
    DMWrite(mesh, &ok);
    EXPECT_FALSE(ok);
}

// Flags a write recomputes and a read derives; the coordinate range from the bounds.
TEST_F(D3DMeshTest, FlagsAndCoordinateRangeFollowTheRules) {
    ObjectCache cache;
    D3DMesh source;
    DMMakeQuad(source);
    source.mBoundingBox.mMin = Vector3{-0.25f, -0.5f, 0.0f};
    source.mBoundingBox.mMax = Vector3{0.5f, 0.25f, 0.1f};
    source.mFlags.Clear(D3DMesh::eIsManualSort);
    auto* blendIndices = new K3VertexBuffer();
    // No component is described for this buffer, yet the loaded one is expected to have U8 in
    // component 4: the read sets up the layout itself.
    ASSERT_TRUE(blendIndices->Create(4, 4, 5, K3VertexBuffer::eUsageMemory));
    source.SetVertexBuffer(D3DMesh::kSlotBlendIndex, blendIndices); // held without its flag
    auto* weights = new K3VertexBuffer();
    ASSERT_TRUE(weights->Create(4, 12, 4, K3VertexBuffer::eUsageMemory));
    source.SetVertexBuffer(D3DMesh::kSlotBlendWeight, weights);
    const DMBytes bytes = DMWrite(source);
    EXPECT_TRUE(source.mFlags.Test(D3DMesh::eHasBlendIdxStream));

    D3DMesh mesh;
    ASSERT_TRUE(DMRead(bytes, mesh));
    EXPECT_TRUE(mesh.mFlags.Test(D3DMesh::eDeformable));
    EXPECT_FALSE(mesh.mFlags.Test(D3DMesh::eIsManualSort));
    EXPECT_FLOAT_EQ(mesh.GetLowestCoordinate(), -0.5f);
    EXPECT_FLOAT_EQ(mesh.GetHighestCoordinate(), 0.5f);
    ASSERT_NE(mesh.GetVertexBuffer(D3DMesh::kSlotBlendIndex), nullptr);
    EXPECT_EQ(mesh.GetVertexBuffer(D3DMesh::kSlotBlendIndex)->GetStreamTag(), 5);
    EXPECT_EQ(mesh.GetVertexBuffer(D3DMesh::kSlotBlendIndex)->GetComponent(4).mType, K3VertexComponent::eVTypeU8);

    // No buffer at all: the stream ends after the members.
    D3DMesh bare;
    bare.mName = "bare.d3dmesh";
    D3DMesh bareRead;
    ASSERT_TRUE(DMRead(DMWrite(bare), bareRead));
    EXPECT_EQ(bareRead.GetIndexBuffer(), nullptr);
    EXPECT_EQ(bareRead.mFlags.mFlags & int32_t(D3DMesh::kBufferFlags), 0);
}

// Skinning runs must cover the software-skinning stream exactly.
TEST_F(D3DMeshTest, SkinningRunsMustSumToTheSkinnedVertices) {
    ObjectCache cache;
    // The first run covers 2 vertices and the stream has 4, so a second run of 1 sums to 3 and
    // must fail, while a second run of 2 sums to 4 and must load.
    for (uint32_t second : {1u, 2u}) {
        D3DMesh source;
        DMMakeQuad(source);
        // One bone is added so that the runs have a bone to name; otherwise the load would already
        // fail on a bone outside the table, whatever the sums.
        source.mBoneData.Add(D3DMeshBoneEntry{});
        for (uint32_t count : {2u, second}) {
            D3DMeshSkinningEntry run;
            run.mNumVerts = count;
            run.mBoneCount = 1;
            source.mSkinningData.Add(run);
        }
        auto* skinned = new K3VertexBuffer();
        ASSERT_TRUE(skinned->Create(4, 16, 0, K3VertexBuffer::eUsageMemory));
        source.SetVertexBuffer(D3DMesh::kSlotSoftwareSkinning, skinned);
        ConsoleCapture capture;
        D3DMesh mesh;
        EXPECT_EQ(DMRead(DMWrite(source), mesh), second == 2u) << second;
        EXPECT_EQ(mesh.GetVertexBuffer(D3DMesh::kSlotSoftwareSkinning) != nullptr, second == 2u) << second;
    }
}

// On OpenGL ES 2.0 16-bit coordinates are normalised by the attribute setup: the scale stays.
class D3DMeshGlTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        RegisterTypesForTests();
    }
};

TEST_F(D3DMeshGlTest, S16CoordinatesKeepTheScaleOnEs2) {
    D3DMesh members;
    members.mName = "s16.d3dmesh";
    MeshFileBuffers buffers;
    // Two 16-bit values make the 4-byte vertex, and 4 such vertices need the 16 bytes assigned
    // below.
    MeshFileBuffer& stream = buffers.mStreams[D3DMesh::kSlotInterleaved];
    stream.mbPresent = true;
    stream.mCount = 4;
    stream.mVertSize = 4;
    stream.mComponents[1] = K3VertexComponent{0, 2, K3VertexComponent::eVTypeS16};
    stream.mData.assign(16, 0x10);
    ObjectCache cache;
    D3DMesh mesh;
    ASSERT_TRUE(DMRead(MakeMeshFileBytes(members, buffers), mesh));
    EXPECT_FLOAT_EQ(mesh.mDiffuseScale.x, 1.0f);
    ASSERT_NE(mesh.GetVertexBuffer(D3DMesh::kSlotInterleaved), nullptr);
    EXPECT_NE(mesh.GetVertexBuffer(D3DMesh::kSlotInterleaved)->GetGLBuffer(), 0u);
}

// The vertex samples a mesh shares with its copies are counted by their Ptrs and deleted with the last.
TEST(D3DMeshVertexSamplesTest, PtrCountsAndDeletesWithTheLastHolder) {
    bool deleted = false;
    // The helper receives the raw pointer and the flag that the watched object sets on deletion.
    // Nothing here deletes the samples; that is left to the last Ptr.
    auto* samples = new DeletionWatched<D3DMeshVertexSamples>(&deleted, std::vector<float>{1.0f, 2.0f, 3.0f});
    ExpectPtrCountsAndDeletesWithTheLastHolder<D3DMeshVertexSamples>(samples, deleted);
}

} // namespace
